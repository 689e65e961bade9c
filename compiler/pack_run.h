// One Quarnpack run: command line, compiler log, ROM file, the 160 areas,
// packing and insertion, in that fixed order.
#pragma once

namespace quarn {

// Runs Quarnpack over the current directory; returns the exit status,
// 1 after a complete run and 0 after any failure or the usage text.
int runQuarnpack(int argc, char** argv);

}  // namespace quarn
