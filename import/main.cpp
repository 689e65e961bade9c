// Quarnimport: converts a TMX map saved by Tiled back into a Q16 area file.
#include "formats/console_code_page.h"
#include "import/import_run.h"
#include "formats/platform.h"

int main(int argc, char** argv) {


int main(int argc, char** argv) {
    quarn::ensureStandardHandles();
    const quarn::Utf8ConsoleOutput console;
    return quarn::runQuarnimport(argc, argv);
}
