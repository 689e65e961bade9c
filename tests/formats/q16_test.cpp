/*
 * Checks the Q16 format in both directions between its 2048 bytes and a grid of 32 x 32 tile
 * numbers. Bytes become records of four big-endian tiles, and blocksToGrid places each record as a
 * 2 x 2 block; gridToBlocks and encodeQ16Records go the other way. The record tests work on arrays
 * in memory, while the file tests go through a temporary file to cover short, long and empty
 * input.
 */
#include "formats/q16.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/support.h"

namespace quarn {
namespace {

using test::Bytes;

// Takes the first 2048 bytes, so the input must hold at least that many.
Q16Bytes toQ16(const Bytes& bytes) {
    Q16Bytes out{};
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
    return out;
}

// Writes the content to a file of its own and reads it back with the reader under test. The result
// is an array held by value, so it outlives the file and its folder.
Q16Bytes readThroughFile(const Bytes& content) {
    test::TempDir dir;
    test::writeFile(dir / "a.q16", content);
    std::FILE* file = std::fopen((dir / "a.q16").string().c_str(), q16ReadMode);
    EXPECT_NE(file, nullptr);
    const Q16Bytes bytes = readQ16Bytes(file);
    std::fclose(file);
    return bytes;
}

TEST(Q16Record, FirstRecordFillsTheTopLeftTwoByTwoCells) {
    Q16Bytes bytes{};
    // Four tiles, high byte first, in the order top left, top right, bottom left, bottom right: 01
    // 23 is 0x123 at row 0, column 0, and 07 89 is 0x789 one row down.
    const std::uint8_t record[8] = {0x01, 0x23, 0x04, 0x56, 0x07, 0x89, 0x0A, 0xBC};
    std::copy(std::begin(record), std::end(record), bytes.begin());
    const AreaGrid grid = blocksToGrid(decodeQ16Records(bytes));
    EXPECT_EQ(grid[0 * 32 + 0], 0x123);
    EXPECT_EQ(grid[0 * 32 + 1], 0x456);
    EXPECT_EQ(grid[1 * 32 + 0], 0x789);
    EXPECT_EQ(grid[1 * 32 + 1], 0xABC);
}

TEST(Q16Record, RecordsRunInSixteenBlockRowsOfSixteen) {
    struct Case { std::size_t record; std::size_t row; std::size_t column; };
    // Record 17 is block row 17 / 16 = 1 and block column 17 % 16 = 1, so its top left cell is at
    // row 2, column 2. Its four cells are 66, 67, 98 and 99.
    for (const Case c : {Case{1, 0, 2}, Case{16, 2, 0}, Case{17, 2, 2}, Case{255, 30, 30}}) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(cellOfQuadrant(c.record, topLeft), 32 * c.row + c.column);
        EXPECT_EQ(cellOfQuadrant(c.record, topRight), 32 * c.row + c.column + 1);
        EXPECT_EQ(cellOfQuadrant(c.record, bottomLeft), 32 * (c.row + 1) + c.column);
        EXPECT_EQ(cellOfQuadrant(c.record, bottomRight), 32 * (c.row + 1) + c.column + 1);
    }
}

TEST(Q16Record, CellAtRowFiveColumnNineLivesAtOffsets294And295) {
    AreaGrid grid{};
    grid[5 * 32 + 9] = 0x03A5;
    const Q16Bytes bytes = encodeQ16Records(gridToBlocks(grid));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Row 5, column 9 lies in block row 2, block column 4, which is record 2 * 16 + 4 = 36 at
        // offset 288. Both coordinates are odd, so it is the bottom right tile, six bytes further
        // on: 294.
        const int expected = i == 294 ? 0x03 : i == 295 ? 0xA5 : 0;
        ASSERT_EQ(bytes[i], expected) << "offset " << i;
    }
}

// Random bytes include tile numbers far above those the converters accept. The round trip must
// keep all 16 bits, so range checks do not belong in these functions.
TEST(Q16Record, DecodeGridEncodeReproducesAnyFile) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        const Q16Bytes original = toQ16(test::randomBytes(q16FileSize, seed));
        EXPECT_EQ(encodeQ16Records(gridToBlocks(blocksToGrid(decodeQ16Records(original)))), original);
    }
}

TEST(Q16File, BytesPastTheEndReadAsFF) {
    const Bytes full = test::randomBytes(3000, 7);
    // 2047 cuts the last tile number in half, and 3000 has bytes beyond the area that must not
    // show up in the result.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2047}, std::size_t{2048}, std::size_t{3000}}) {
        SCOPED_TRACE(length);
        const Q16Bytes bytes = readThroughFile(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], i < length ? full[i] : 0xFF) << "offset " << i;
        }
    }
}

// A file longer than an area whose first byte is '<' is what Tiled saves
// as a TMX document under the area's name; neither alone makes one.
TEST(Q16File, ALongFileBeginningWithALessThanSignIsATiledDocument) {
    const struct {
        std::size_t length;
        std::uint8_t first;
        Q16Read read;
    } cases[] = {
        {2049, '<', Q16Read::tiledDocument},
        {6000, '<', Q16Read::tiledDocument},
        {2048, '<', Q16Read::ok},  // an area whose first tile is 0x3Cxx
        {3000, 0x00, Q16Read::ok},  // an area with bytes after it, which are not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes content = test::randomBytes(c.length, 11);
        // Set after the random fill so that the first byte is the one under test.
        content[0] = c.first;
        test::TempDir dir;
        test::writeFile(dir / "a.q16", content);
        std::FILE* file = std::fopen((dir / "a.q16").string().c_str(), q16ReadMode);
        ASSERT_NE(file, nullptr);
        AreaBlocks blocks{};
        EXPECT_EQ(readQ16BlocksChecked(file, blocks), c.read);
        std::fclose(file);
        // Record 0, quadrant 0: the first two bytes, big-endian.
        if (c.read == Q16Read::ok) {
            // The shift binds tighter than the OR, so the first byte becomes the high half: '<' is
            // 0x3C and gives a tile of 0x3C00 plus the second byte.
            EXPECT_EQ(blocks[0].tiles[0], c.first << 8 | content[1]);
        }
    }
}

TEST(Q16File, EmptyFileReadsAsTileFFFFEverywhere) {
    const AreaGrid grid = blocksToGrid(decodeQ16Records(readThroughFile({})));
    for (TileNumber tile : grid) ASSERT_EQ(tile, 0xFFFF);
}

TEST(Q16File, WriteGivesExactly2048BytesBigEndian) {
    test::TempDir dir;
    const std::string path = (dir / "b.q16").string();
    test::writeFile(path, test::randomBytes(5000, 3));  // an older, longer file is emptied
    AreaGrid grid{};
    grid[0] = 0x03A5;
    // Mode "wb" empties the file on opening; without that, the 5000 old bytes would leave a tail
    // after the 2048 new ones.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(writeQ16Blocks(file, gridToBlocks(grid)));
    // Buffered bytes may reach the file only at the close, so a write error can first appear here.
    EXPECT_EQ(std::fclose(file), 0);
    const Bytes written = test::readFile(path);
    ASSERT_EQ(written.size(), q16FileSize);
    EXPECT_EQ(written[0], 0x03);
    EXPECT_EQ(written[1], 0xA5);
}

}  // namespace
}  // namespace quarn
