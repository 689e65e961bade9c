// Quarnexport: one Q16 area file to one TMX map document.
#pragma once

namespace quarn {

// Runs Quarnexport; returns the exit status, 1 after a written document and
// 0 otherwise. The output is created only once the whole input has passed.
int runQuarnexport(int argc, char** argv);

}  // namespace quarn
