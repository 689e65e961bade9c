// Quarnexport: converts a Q16 area file into a TMX map for the Tiled editor.
#include "export/export_run.h"
#include "system/program.h"

int main(int argc, char** argv) {
    const unsigned console = quarn::startProgram();
    return quarn::endProgram(console, quarn::runProgram(argc, argv, "Quarnexport", quarn::runQuarnexport));
}
