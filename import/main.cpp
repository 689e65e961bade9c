// Quarnimport: converts a TMX map saved by Tiled back into a Q16 area file.
#include "import/import_run.h"
#include "system/program.h"

int main(int argc, char** argv) {
    const unsigned console = quarn::startProgram();
    return quarn::endProgram(console, quarn::runProgram(argc, argv, "Quarnimport", quarn::runQuarnimport));
}
