#include "system/console_code_page.h"

#ifdef _WIN32

#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace quarn {

unsigned useUtf8ConsoleOutput() {
    if (GetACP() != CP_UTF8) return 0;  // no manifest in force: the bytes are in another code page
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) return 0;  // not a console
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8) return 0;
    return SetConsoleOutputCP(CP_UTF8) != 0 ? current : 0;
}

void restoreConsoleOutput(unsigned previous) {
    if (previous == 0) return;
    // Whatever the C runtime still holds goes out in UTF-8 first.
    std::fflush(stdout);
    SetConsoleOutputCP(previous);
}

}  // namespace quarn

#else

namespace quarn {

unsigned useUtf8ConsoleOutput() {
    return 0;
}

void restoreConsoleOutput(unsigned) {}

}  // namespace quarn

#endif
