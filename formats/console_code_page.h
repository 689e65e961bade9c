// The console's output code page for one run of a program.
//
// A program's text, file names included, is UTF-8 on Windows when its
// manifest makes UTF-8 the process code page (Windows 10 1903 and later). A
// console shows bytes in its own output code page, which is usually another
// one (437, 850, 1252...), so while a program runs with standard output on a
// console, that console's output code page is UTF-8; the old one comes back
// when the program ends. Output redirected to a file or a pipe is not
// touched: it gets the same bytes as on any other system. With any other
// process code page (older Windows) nothing changes either. Elsewhere this
// does nothing.
#pragma once

namespace quarn {

// Declared first in main: sets the console up for the run and puts it back
// at the end of main.
class Utf8ConsoleOutput {
public:
    Utf8ConsoleOutput();
    ~Utf8ConsoleOutput();
    Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
    Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;

private:
    unsigned previous_ = 0;  // the code page to restore; 0: none
};

}  // namespace quarn
