/*
 * Checks how block definitions are packed into four tables, one for each quadrant of a block.
 * Every four blocks share a group of six bytes: four low bytes, then two bytes with bits 11 to 8
 * of two tiles each. The tests fill a Packing in block order, pack it and compare the bytes of one
 * table or of all four.
 */
#include "formats/quadrant_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "tests/model/model.h"

namespace quarn {
namespace {

// The blocks in index order, all zero past the ones added.
struct Packing {
    std::unique_ptr<TableBlocks> blocks = std::make_unique<TableBlocks>();
    std::unique_ptr<QuadrantTables> packed = std::make_unique<QuadrantTables>();
    std::size_t count = 0;
    // Blocks get consecutive indices from 0; at() throws if more are added than the set holds.
    void add(const BlockDef& b) { (*blocks).at(count++) = b; }
    // Packs all four tables again on each call and returns a reference into this object, so the
    // table is valid only as long as the Packing lives.
    const QuadrantTable& pack(std::size_t q) {
        packQuadrantTables(*blocks, *packed);
        return packed->tables[q];
    }
};

TEST(QuadrantTables, GroupEntryHoldsLowBytesThenNibbles) {
    Packing p;
    for (TileNumber t : {TileNumber{0x123}, TileNumber{0x456}, TileNumber{0x789}, TileNumber{0xABC}}) p.add(BlockDef{{t, 1, 2, 3}});
    const QuadrantTable& table = p.pack(topLeft);
    // The low bytes of the four tiles come first. Then 0x1 and 0x4 share a byte as 0x14, the
    // earlier block in the upper half, and 0x7 and 0xA make 0x7A.
    const std::uint8_t expected[6] = {0x23, 0x56, 0x89, 0xBC, 0x14, 0x7A};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(table[i], expected[i]) << "offset " << i;
}

TEST(QuadrantTables, BitsFifteenToTwelveAreDropped) {
    Packing a;
    a.add(BlockDef{{0xF123, 0, 0, 0}});
    Packing b;
    b.add(BlockDef{{0x0123, 0, 0, 0}});
    EXPECT_EQ(a.pack(topLeft), b.pack(topLeft));
    EXPECT_EQ(a.pack(topLeft)[0], 0x23);
    EXPECT_EQ(a.pack(topLeft)[4], 0x10);
}

TEST(QuadrantTables, FifthBlockBottomRightStartsGroupOne) {
    Packing p;
    for (TileNumber i = 0; i < 4; ++i) p.add(BlockDef{{i, i, i, i}});
    p.add(BlockDef{{9, 9, 9, 0xFFFF}});
    const QuadrantTable& table = p.pack(bottomRight);
    // Block 4 is the first of group 1, which starts at offset 6. Its low byte is there and its
    // high nibble is in the upper half of offset 6 + 4 = 10; the top four bits of 0xFFFF are lost.
    EXPECT_EQ(table[6], 0xFF);
    EXPECT_EQ(table[10], 0xF0);
    EXPECT_EQ(table[7], 0x00);
    EXPECT_EQ(table[11], 0x00);
}

TEST(QuadrantTables, SingleBlockLeavesEverythingElseZero) {
    Packing p;
    p.add(BlockDef{{0x1AB, 0x2CD, 0x3EF, 0x412}});
    const std::uint8_t low[4] = {0xAB, 0xCD, 0xEF, 0x12};
    const std::uint8_t high[4] = {0x10, 0x20, 0x30, 0x40};
    for (std::size_t q = 0; q < 4; ++q) {
        const QuadrantTable& table = p.pack(q);
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Block 0 touches two bytes of a table: offset 0 for the low byte and the upper half
            // of offset 4 for the nibble. Tile 0x2CD gives 0xCD and 0x20.
            const int expected = i == 0 ? low[q] : i == 4 ? high[q] : 0;
            ASSERT_EQ(table[i], expected) << "quadrant " << q << " offset " << i;
        }
    }
}

TEST(QuadrantTables, FullSetDecodesToLowTwelveBitsAndEndsInFourZeros) {
    Packing p;
    std::mt19937 random(9);
    for (std::size_t i = 0; i < 8872; ++i) {
        // The top left tiles count upwards, so a block out of place shows; the other three are
        // random 16-bit values whose upper four bits must be dropped.
        p.add(BlockDef{{static_cast<TileNumber>(i), static_cast<TileNumber>(random()), static_cast<TileNumber>(random()),
                        static_cast<TileNumber>(random())}});
    }
    for (std::size_t q = 0; q < 4; ++q) {
        const QuadrantTable& table = p.pack(q);
        for (std::size_t b = 0; b < 8872; ++b) {
            ASSERT_EQ(test::tileInQuadrantTable(table.data(), b), (*p.blocks)[b].tiles[q] & 0x0FFF) << "quadrant " << q << " block " << b;
        }
        // Block 8871 is the last of group 2217: low byte at 13,305, nibble in 13,307.
        EXPECT_EQ(table[13305], (*p.blocks)[8871].tiles[q] & 0xFF);
        EXPECT_EQ(table[13307] & 0x0F, ((*p.blocks)[8871].tiles[q] >> 8) & 0x0F);
        for (std::size_t i = 13308; i < 13312; ++i) EXPECT_EQ(table[i], 0) << "offset " << i;
    }
}

}  // namespace
}  // namespace quarn
