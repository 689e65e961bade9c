// Quarnworld: the 160 overworld areas at once, to TMX maps and back, and the
// block budget before packing.
#include "system/program.h"
#include "world/world_run.h"

int main(int argc, char** argv) {
    const unsigned console = quarn::startProgram();
    return quarn::endProgram(console, quarn::runProgram(argc, argv, "Quarnworld", quarn::runQuarnworld));
}
