// What every program does first and last, around its run.
#pragma once

#include "formats/console_code_page.h"
#include "formats/platform.h"

namespace quarn {

// First thing in main: standard handles that no file can take the place of,
// a closed pipe that fails a write instead of ending the run, and on Windows a console that shows UTF-8. Gives what endProgram needs.
inline unsigned startProgram() {
    ensureStandardHandles();
    ignoreBrokenPipes();
    return useUtf8ConsoleOutput();
}

// Last thing in main: the console as it was; gives status back.
inline int endProgram(unsigned console, int status) {
    restoreConsoleOutput(console);
    return status;
}

}  // namespace quarn
