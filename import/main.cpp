// Quarnimport: converts a TMX map saved by Tiled back into a Q16 area file.
#include "import/import_run.h"
#include "formats/platform.h"

int main(int argc, char** argv) {
    quarn::ensureStandardHandles();
    return quarn::runQuarnimport(argc, argv);
}
