// Quarnworld: all 160 areas in one run.
//
//   Quarnworld export DIR   OW000.q16 .. OW159.q16 to DIR/OW000.tmx ..
//                           DIR/OW159.tmx, DIR/overworld.world, and
//                           DIR/QUAR16.tsx when DIR has none
//   Quarnworld import DIR   DIR/OW000.tmx .. DIR/OW159.tmx to OW000.q16 ..
//                           OW159.q16
//   Quarnworld blocks       the distinct blocks of the 160 areas against
//                           Quarnpack's limit
//
// Every input is read and checked before any output is opened; the outputs
// are then all written to temporary files before the first one replaces its
// target. Unlike the other three programs it ends with status 0 after
// success and 1 after a failure (the usage text included).
#pragma once

namespace quarn {

// Runs Quarnworld; returns the exit status.
int runQuarnworld(int argc, char** argv);

// What the commands share.
// DIR must name a folder, with room for the file names in it; false after
// a message.
bool checkFolder(const char* dir);

// unpack's outputs, dir/OW000.q16 .. dir/OW159.q16 as unpackedArea gives
// them, written as export and import write theirs: only those that change,
// all to temporary files before the first replaces its target; false after
// a message with the system's reason.
bool writeUnpackedAreas(const char* dir);

// "N files replaced, M already up to date" for the last batch written.
void printReplacedCount();

}  // namespace quarn
