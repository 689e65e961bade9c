// What every program does first and last, around its run.
#pragma once

#include <cstdio>
#include <cstring>

#include "system/console_code_page.h"
#include "system/platform.h"
#include "system/version.h"
#include "system/workspace.h"

namespace quarn {

// First thing in main: standard handles that no file can take the place of,
// a closed pipe that fails a write instead of ending the run, and on Windows a console that shows UTF-8. Gives what endProgram needs.
inline unsigned startProgram() {
    ensureStandardHandles();
    ignoreBrokenPipes();
    return useUtf8ConsoleOutput();
}

// Last thing in main: the console as it was, the lock files without this
// run's line, everything written to standard output; then a signal that
// came during a batch's renames ends the program, else status is given back.
inline int endProgram(unsigned console, int status) {
    restoreConsoleOutput(console);
    releaseFolders();
    std::fflush(stdout);
    deferSignals(false);
    return status;
}

// The run of a program, or an answer about it. With one argument only:
// "--version" prints "NAME VERSION"; "--help", "-h" or "/?" prints the usage
// text, which is what run prints when it has no arguments, and touches no
// file. Both end with status 0. Any other arguments go to run. (A file of
// one of these names is still reachable as ./--help.)
inline int runProgram(int argc, char** argv, const char* name, int (*run)(int, char**)) {
    if (argc == 2 && argv[1] != nullptr) {
        const char* argument = argv[1];
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("%s %s\n", name, quarnVersion);
            return 0;
        }
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
            std::strcmp(argument, "/?") == 0) {
            char* alone[] = {argv[0], nullptr};
            run(1, alone);
            return 0;
        }
    }
    return run(argc, argv);
}

}  // namespace quarn
