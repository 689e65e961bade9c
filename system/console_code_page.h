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

// Called first in main: sets the console up for the run. Gives the code
// page to put back at the end, 0 when nothing was changed.
unsigned useUtf8ConsoleOutput();

// Called last in main with what useUtf8ConsoleOutput gave: flushes standard
// output and puts the console's code page back. Plain calls rather than an
// object whose destructor does this: a destructor in main would make every
// program load the C++ runtime's exception support at start, for nothing.
void restoreConsoleOutput(unsigned previous);

}  // namespace quarn
