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
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
           b.at(at + 3);
}

std::uint32_t crc(const Bytes& b, std::size_t from, std::size_t to) {
    std::uint32_t c = 0xFFFFFFFF;
    for (std::size_t i = from; i < to; ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// A PNG of 2-bit palette pixels whose image data is one zlib stream of
// stored blocks, read into RGB pixels; fails the test on anything else.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::array<std::uint8_t, 3>> pixels;
    const std::array<std::uint8_t, 3>& at(std::uint32_t x, std::uint32_t y) const { return pixels[y * width + x]; }
};

void readPng(const Bytes& png, Image& image) {
    const Bytes signature = {137, 80, 78, 71, 13, 10, 26, 10};
    ASSERT_GE(png.size(), 8u);
    ASSERT_EQ(Bytes(png.begin(), png.begin() + 8), signature);
    Bytes palette, zlib;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        ASSERT_LE(at + 12, png.size());
        const std::uint32_t length = be32(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        ASSERT_EQ(be32(png, at + 8 + length), crc(png, at + 4, at + 8 + length)) << type << " CRC";
        const Bytes data(png.begin() + static_cast<std::ptrdiff_t>(at + 8), png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        if (type == "IHDR") {
            ASSERT_EQ(length, 13u);
            image.width = be32(data, 0);
            image.height = be32(data, 4);
            EXPECT_EQ(data[8], 2) << "bit depth";
            EXPECT_EQ(data[9], 3) << "colour type: palette";
            EXPECT_EQ(data[10] | data[11] | data[12], 0) << "deflate, filter method 0, no interlace";
        } else if (type == "PLTE") {
            palette = data;
        } else if (type == "IDAT") {
            zlib.insert(zlib.end(), data.begin(), data.end());
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
        if (ended) {
            EXPECT_EQ(at, png.size()) << "bytes after IEND";
        }
    }
    ASSERT_GE(palette.size(), 12u);
    // zlib: CMF 0x78 (deflate, 32 KiB window), a check over CMF and FLG, then
    // stored blocks (BTYPE 00: LEN, NLEN, bytes), then the Adler-32 of the data.
    ASSERT_GE(zlib.size(), 6u);
    ASSERT_EQ(zlib[0], 0x78);
    ASSERT_EQ((zlib[0] * 256 + zlib[1]) % 31, 0);
    Bytes raw;
    std::size_t at = 2;
    for (bool last = false; !last;) {
        ASSERT_LE(at + 5, zlib.size());
        last = (zlib[at] & 1) != 0;
        ASSERT_EQ(zlib[at] >> 1, 0) << "a stored block";
        const unsigned len = zlib[at + 1] | zlib[at + 2] << 8, nlen = zlib[at + 3] | zlib[at + 4] << 8;
        ASSERT_EQ(len ^ 0xFFFF, nlen);
        ASSERT_LE(at + 5 + len, zlib.size());
        raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5 + len));
        at += 5 + len;
    }
    ASSERT_EQ(at + 4, zlib.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    ASSERT_EQ(be32(zlib, at), b << 16 | a) << "Adler-32";
    const std::size_t stride = 1 + (image.width * 2 + 7) / 8;
    ASSERT_EQ(raw.size(), stride * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        ASSERT_EQ(raw[y * stride], 0) << "filter of row " << y;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const unsigned index = raw[y * stride + 1 + x / 4] >> (6 - 2 * (x % 4)) & 3;
            ASSERT_LT(3 * index + 2, palette.size());
            image.pixels.push_back({palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]});
        }
    }
}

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
