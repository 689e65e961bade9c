// The run-wide block set: the distinct blocks of the areas converted so
// far, each with its block index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/q16.h"
#include "formats/quadrant_tables.h"

namespace quarn {

// As many blocks as the ROM's quadrant tables hold: 2218 groups of four.
inline constexpr std::size_t blockSetCapacity = quadrantTableBlocks;  // 8872
inline constexpr std::size_t blockIndexSlots = 16384;  // power of two, under 55% full

// Distinct blocks in order of first appearance. Entries from count up stay
// zero. The index is an open-addressing hash table over the filled entries:
// a slot holds entry number + 1, or 0 when empty.
struct BlockSet64 {
    TableBlocks entries;  // blockSetCapacity of them
    std::uint16_t count;
    std::array<std::uint16_t, blockIndexSlots> index;
};

// Empties the set: all entries zero, count 0, index empty.
void resetBlockSet(BlockSet64& set);

inline constexpr int blockSetFull = -1;

// Block index of block, appending it when new; blockSetFull when the set
// already holds 8872 blocks, checked before any lookup.
int findOrAddBlock(BlockSet64& set, const BlockDef& block);

}  // namespace quarn
