// Quarnexport: converts a Q16 area file into a TMX map for the Tiled editor.
#include "export/export_run.h"
#include "formats/console_code_page.h"
#include "formats/platform.h"

int main(int argc, char** argv) {
    quarn::ensureStandardHandles();
    const unsigned codePage = quarn::useUtf8ConsoleOutput();
    const int status = quarn::runQuarnexport(argc, argv);
    quarn::restoreConsoleOutput(codePage);
    return status;
}
