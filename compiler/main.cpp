// Quarnpack: packs the 160 area maps of the current directory into one block
// set, writes the Q32 index files and the ROM's four quadrant tables.
#include "compiler/run.h"
#include "formats/console_code_page.h"
#include "formats/platform.h"

int main(int argc, char** argv) {
    quarn::ensureStandardHandles();
    const unsigned codePage = quarn::useUtf8ConsoleOutput();
    const int status = quarn::runQuarnpack(argc, argv);
    quarn::restoreConsoleOutput(codePage);
    return status;
}
