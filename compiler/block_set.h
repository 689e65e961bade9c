// The run-wide block set and the Q32 area files.
//
// A Q32 file is 512 bytes: for each record k of the area's Q16 file, the
// block index of that block, little-endian at offset 2k.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compiler/log.h"
#include "formats/output_file.h"
#include "formats/q16.h"

namespace quarn {

inline constexpr std::size_t blockSetCapacity = 8872;  // 2218 groups of four
inline constexpr std::size_t blockIndexSlots = 16384;  // power of two, under 55% full
inline constexpr int areaCount = 160;
inline constexpr std::size_t q32FileSize = 2 * areaBlocks;  // 512

// Distinct blocks in order of first appearance. Entries from count up stay
// zero. The index is an open-addressing hash table over the filled entries:
// a slot holds entry number + 1, or 0 when empty.
struct BlockSet64 {
    std::array<BlockDef, blockSetCapacity> entries;
    std::uint16_t count;
    std::array<std::uint16_t, blockIndexSlots> index;
};

// Empties the set: all entries zero, count 0, index empty.
void resetBlockSet(BlockSet64& set);

inline constexpr int blockSetFull = -1;

// Block index of block, appending it when new; blockSetFull when the set
// already holds 8872 blocks, checked before any lookup.
int findOrAddBlock(BlockSet64& set, const BlockDef& block);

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
