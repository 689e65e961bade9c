// Quarnworld: the 160 overworld areas at once, to TMX maps and back, and the
// block budget before packing.
#include "formats/console_code_page.h"
#include "formats/platform.h"
#include "world/world_run.h"

int main(int argc, char** argv) {
    quarn::ensureStandardHandles();
    const unsigned codePage = quarn::useUtf8ConsoleOutput();
    const int status = quarn::runQuarnworld(argc, argv);
    quarn::restoreConsoleOutput(codePage);
    return status;
}
