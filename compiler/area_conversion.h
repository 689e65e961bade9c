// Converting one area: its Q16 file read against the block set into the
// bytes of its Q32 file (formats/q32.h).
#pragma once

#include <cstdio>

#include "compiler/block_set.h"
#include "compiler/log.h"
#include "system/output_file.h"

namespace quarn {

// The files of the area being converted. The new Q32 file goes to q32,
// which the caller gives: written whole to its temporary file and left
// open, for the run to commit with the other areas' and the ROM as one
// batch, or to abandon. On a failure the Q16 file is left open for the run
// to close after the ROM file and the log.
struct AreaFiles {
    std::FILE* q16 = nullptr;
    OutputFile* q32 = nullptr;
    bool changed = false;  // after success: q32 holds the new file; false: the Q32 file there has these bytes already
};

// Closes the Q16 file and abandons the Q32 file of a failed area.
void closeAreaFiles(AreaFiles& files);

// Converts area OWnnn.q16 against the block set into the bytes of OWnnn.q32
// and reports the outcome; false after an error message has been reported.
// A Q32 file that holds these bytes already is not written again.
bool convertArea(int area, BlockSet64& set, CompilerLog& log, AreaFiles& files);

}  // namespace quarn
