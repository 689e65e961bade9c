// Quarnimport: one TMX map document back to one Q16 area file.
#pragma once

namespace quarn {

// Runs Quarnimport; returns the exit status, 1 after a written Q16 file and
// 0 otherwise. The output is opened only once all 1024 cells are accepted.
int runQuarnimport(int argc, char** argv);

}  // namespace quarn
