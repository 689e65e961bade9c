#include "compiler/block_set.h"

#include <cstring>

namespace quarn {

namespace {

constexpr std::size_t slotMask = blockIndexSlots - 1;
static_assert((blockIndexSlots & slotMask) == 0, "slot count must be a power of two");
static_assert(blockIndexSlots > 3 * blockSetCapacity / 2, "index must stay sparse");

// A block's 8 bytes as one number, as they lie in memory: one load, where
// blockKey builds its number tile by tile. Only the index uses it.
std::uint64_t bitsOf(const BlockDef& block) {
    static_assert(sizeof block.tiles == sizeof(std::uint64_t), "a block is 64 bits");
    std::uint64_t bits;
    std::memcpy(&bits, block.tiles.data(), sizeof bits);
    return bits;
}

// Home slot of a block: its 64 bits through a 64-bit mixer.
std::size_t homeSlot(std::uint64_t key) {
    key ^= key >> 30;
    key *= 0xBF58476D1CE4E5B9ULL;
    key ^= key >> 27;
    key *= 0x94D049BB133111EBULL;
    key ^= key >> 31;
    return static_cast<std::size_t>(key) & slotMask;
}

}  // namespace

void resetBlockSet(BlockSet64& set) {
    set.entries.fill(BlockDef{});
    set.count = 0;
    set.index.fill(0);
}

int findOrAddBlock(BlockSet64& set, const BlockDef& block) {
    if (set.count >= blockSetCapacity) return blockSetFull;
    const std::uint64_t bits = bitsOf(block);
    std::size_t slot = homeSlot(bits);
    while (set.index[slot] != 0) {
        const std::size_t entry = set.index[slot] - 1u;
        if (bitsOf(set.entries[entry]) == bits) return static_cast<int>(entry);
        slot = (slot + 1) & slotMask;
    }
    const std::uint16_t entry = set.count;
    set.entries[entry] = block;
    set.index[slot] = static_cast<std::uint16_t>(entry + 1);
    set.count = static_cast<std::uint16_t>(entry + 1);
    return entry;
}

}  // namespace quarn
