// Quarnpack: packs the 160 area maps of the current directory into one block
// set, writes the Q32 index files and the ROM's four quadrant tables.
#include "compiler/pack_run.h"
#include "system/program.h"

int main(int argc, char** argv) {
    const unsigned console = quarn::startProgram();
    return quarn::endProgram(console, quarn::runProgram(argc, argv, "Quarnpack", quarn::runQuarnpack));
}
