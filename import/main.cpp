// Quarnimport: converts a TMX map saved by Tiled back into a Q16 area file.
#include "formats/console_code_page.h"
#include "formats/platform.h"
#include "import/import_run.h"

int main(int argc, char** argv) {
    quarn::ensureStandardHandles();
    const unsigned codePage = quarn::useUtf8ConsoleOutput();
    const int status = quarn::runQuarnimport(argc, argv);
    quarn::restoreConsoleOutput(codePage);
    return status;
}
