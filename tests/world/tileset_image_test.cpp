// The stand-in tileset image QUAR16.png (dist/QUAR16.png, which Quarnworld
// export writes beside the maps): read with a PNG reader of its own, it is
// 64 x 63 tiles of 16 x 16 in tile-number order, each showing its number;
// Tiled draws exported maps with it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/world/png_reader.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Image;
using test::readPng;

class TilesetImage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(readPng(test::readFile(QUARN_SAMPLE_IMAGE), image)); }
    // Tile t as 16 lines of 16 characters: '#' for the darkest colour of
    // the tile, '.' for any other.
    std::string tile(std::uint32_t t) const {
        const std::uint32_t left = t % 64 * 16, top = t / 64 * 16;
        int darkest = 3 * 256;
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                const auto& p = image.at(left + x, top + y);
                darkest = std::min(darkest, p[0] + p[1] + p[2]);
            }
        }
        std::string text;
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                const auto& p = image.at(left + x, top + y);
                text += p[0] + p[1] + p[2] == darkest ? '#' : '.';
            }
            text += '\n';
        }
        return text;
    }
    Image image;
};

TEST_F(TilesetImage, HoldsTheTilesInTileNumberOrder64ToARow) {
    EXPECT_EQ(image.width, 64u * 16u);
    EXPECT_EQ(image.height, 63u * 16u);  // 4032 tiles: QUAR16.tsx's tilecount
    EXPECT_NE(test::readText(QUARN_SAMPLE_TILESET).find("<image source=\"QUAR16.png\" width=\"1024\" height=\"1008\"/>"),
              std::string::npos);
}

TEST_F(TilesetImage, EachTileShowsItsNumber) {
    const std::string blank = std::string(16, '.') + "\n";
    auto picture = [&](const std::string& digits) {
        std::string text;
        for (int y = 0; y < 5; ++y) text += blank;
        text += digits;
        for (int y = 0; y < 6; ++y) text += blank;
        return text;
    };
    // Digits 3 x 5 with a column between them, the number in the middle.
    EXPECT_EQ(tile(0), picture(".......###......\n"
                               ".......#.#......\n"
                               ".......#.#......\n"
                               ".......#.#......\n"
                               ".......###......\n"));
    EXPECT_EQ(tile(64), picture(".....###.#.#....\n"
                                ".....#...#.#....\n"
                                ".....###.###....\n"
                                ".....#.#...#....\n"
                                ".....###...#....\n"));
    EXPECT_EQ(tile(1234), picture("..#..###.###.#.#\n"
                                  ".##....#...#.#.#\n"
                                  "..#..###.###.###\n"
                                  "..#..#.....#...#\n"
                                  ".###.###.###...#\n"));
}

TEST_F(TilesetImage, NoTwoTilesLookAlikeAndNeighboursDiffer) {
    std::set<std::string> seen;
    for (std::uint32_t t = 0; t < 4032; ++t) EXPECT_TRUE(seen.insert(tile(t)).second) << "tile " << t << " repeats";
    // Tiles beside each other and above each other on different grounds.
    for (std::uint32_t t : {0u, 100u, 4030u}) {
        EXPECT_NE(image.at(t % 64 * 16, t / 64 * 16), image.at((t + 1) % 64 * 16, (t + 1) / 64 * 16)) << t;
        if (t + 64 < 4032) {
            EXPECT_NE(image.at(t % 64 * 16, t / 64 * 16), image.at(t % 64 * 16, t / 64 * 16 + 16)) << t;
        }
    }
}

// Exported into an empty folder, the world draws in Tiled's renderer with the
// numbered tiles: every pixel of an area is the pixel of its cell's tile.
TEST_F(TilesetImage, TiledDrawsAnExportedAreaWithIt) {
    if (std::string(TMXRASTERIZER_EXE).empty()) {
        GTEST_SKIP() << "*** SKIPPED: " << TMXRASTERIZER_MISSING << "; no area was drawn ***";
    }
    const test::TempDir dir;
    const workspace::Overworld areas = workspace::sampleOverworld();
    workspace::writeOverworld(dir.path(), areas);
    fs::create_directory(dir / "maps");
    ASSERT_EQ(test::runProgram(QUARNWORLD_EXE, {"export", "maps"}, dir.path()).status, 0);
#ifndef _WIN32
    const fs::path runtime = dir / "xdg-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", runtime.string().c_str(), 1);
#endif
    const int drawnArea = 37;
    const test::RunResult drawn =
        test::runProgram(TMXRASTERIZER_EXE, {"--no-smoothing", "maps/OW037.tmx", "area.ppm"}, dir.path(), true);
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    // A binary PPM: "P6", width, height, 255, one white space, RGB rows.
    const Bytes ppm = test::readFile(dir / "area.ppm");
    std::istringstream fields(std::string(ppm.begin(), ppm.begin() + 32));
    std::string magic;
    std::size_t width = 0, height = 0, maximum = 0;
    fields >> magic >> width >> height >> maximum;
    ASSERT_EQ(magic + " " + std::to_string(width) + " " + std::to_string(height), "P6 512 512");
    const std::size_t start = static_cast<std::size_t>(fields.tellg()) + 1;
    ASSERT_EQ(ppm.size(), start + 3 * 512 * 512);
    for (std::uint32_t y = 0; y < 512; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x) {
            // Cell (r, c) is quadrant (r % 2) * 2 + c % 2 of block (r / 2) * 16 + c / 2.
            const std::uint32_t r = y / 16, c = x / 16;
            const std::uint32_t t = areas[drawnArea][(r / 2) * 16 + c / 2].tiles[(r % 2) * 2 + c % 2];
            const auto& expected = image.at(t % 64 * 16 + x % 16, t / 64 * 16 + y % 16);
            const std::uint8_t* got = &ppm[start + 3 * (y * 512 + x)];
            ASSERT_TRUE(got[0] == expected[0] && got[1] == expected[1] && got[2] == expected[2])
                << "pixel " << x << ", " << y << " of tile " << t;
        }
    }
}

}  // namespace
}  // namespace quarn
