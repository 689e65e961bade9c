/*
 * Feeds four-tile blocks to a BlockSet64 and checks the numbers that come back: a new block gets
 * the next free index, a repeat gets its first one, and a full set answers blockSetFull. The tests
 * share no set; each takes a freshly reset one from emptySet. Expected indexes are written by hand
 * or come from a plain vector searched from the front.
 */
#include "compiler/block_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace quarn {
namespace {

std::unique_ptr<BlockSet64> emptySet() {
    auto set = std::make_unique<BlockSet64>();
    resetBlockSet(*set);
    return set;
}

BlockDef block(TileNumber a, TileNumber b, TileNumber c, TileNumber d) { return BlockDef{{a, b, c, d}}; }

TEST(FindOrAddBlock, NumbersBlocksInOrderOfFirstAppearance) {
    auto set = emptySet();
    EXPECT_EQ(findOrAddBlock(*set, block(1, 2, 3, 4)), 0);
    EXPECT_EQ(findOrAddBlock(*set, block(0, 0, 0, 0)), 1);  // the all-zero block is a block like any other
    EXPECT_EQ(findOrAddBlock(*set, block(1, 2, 3, 4)), 0);
    EXPECT_EQ(findOrAddBlock(*set, block(4, 3, 2, 1)), 2);
    EXPECT_EQ(findOrAddBlock(*set, block(0, 0, 0, 0)), 1);
    EXPECT_EQ(set->count, 3);
    EXPECT_EQ(set->entries[2], block(4, 3, 2, 1));
    // The entry past count is zero, the same value as the block stored at index 1, so count alone
    // tells a filled entry from a free one.
    EXPECT_EQ(set->entries[3], BlockDef{});
}

TEST(FindOrAddBlock, MatchesAnInOrderSearchOfTheFilledEntries) {
    // Few tile values, so repeats and near-misses (three tiles equal) abound.
    std::mt19937 random(42);
    auto set = emptySet();
    std::vector<BlockDef> reference;
    for (int i = 0; i < 40000; ++i) {
        BlockDef b;
        for (TileNumber& tile : b.tiles) tile = static_cast<TileNumber>(random() % 10);
        // Gives one record in three a first tile from 4096 values above 0x8000, so that enough
        // distinct blocks turn up to fill the set within the 40000 records.
        if (i % 3 == 0) b.tiles[0] = static_cast<TileNumber>(0x8000 | (random() % 4096));
        const auto found = std::find(reference.begin(), reference.end(), b);
        int expected;
        // Fullness is tested before the search result: once the set is full, a repeat is refused
        // too.
        if (reference.size() == blockSetCapacity) expected = blockSetFull;
        else if (found != reference.end()) expected = static_cast<int>(found - reference.begin());
        else {
            expected = static_cast<int>(reference.size());
            reference.push_back(b);
        }
        ASSERT_EQ(findOrAddBlock(*set, b), expected) << "record " << i;
    }
    EXPECT_EQ(set->count, blockSetCapacity);
}

TEST(FindOrAddBlock, FullSetRefusesEvenABlockItHolds) {
    auto set = emptySet();
    for (std::size_t i = 0; i < blockSetCapacity; ++i) {
        ASSERT_EQ(findOrAddBlock(*set, block(static_cast<TileNumber>(i), 7, 7, 7)), static_cast<int>(i));
    }
    EXPECT_EQ(findOrAddBlock(*set, block(0, 7, 7, 7)), blockSetFull);
    EXPECT_EQ(findOrAddBlock(*set, block(9999, 1, 1, 1)), blockSetFull);
    EXPECT_EQ(set->count, blockSetCapacity);
}

TEST(FindOrAddBlock, ResetEmptiesTheSet) {
    auto set = emptySet();
    findOrAddBlock(*set, block(5, 5, 5, 5));
    resetBlockSet(*set);
    EXPECT_EQ(set->count, 0);
    EXPECT_EQ(set->entries[0], BlockDef{});
    EXPECT_EQ(findOrAddBlock(*set, block(6, 6, 6, 6)), 0);
}

}  // namespace
}  // namespace quarn
