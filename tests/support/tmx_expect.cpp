/*
 * Makes grids and tilesets for the TMX tests and checks a converter against golden files. A grid
 * follows from its seed alone, so a failing case can be repeated. The tileset writer paints its
 * tiles into the blank image from greyBmp and points a copy of the shipped tileset at it. The
 * golden check runs the program once for each input and learns from the files beside it which
 * outcome to expect.
 */
#include "tests/support/tmx_expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "formats/bytes.h"

namespace quarn::test {

namespace fs = std::filesystem;

AreaGrid randomGridUpTo(std::uint32_t seed, TileNumber largest) {
    // Tile number ranges whose values (tile number + 1) have 1 to 4 digits.
    const TileNumber lowest[4] = {0, 9, 99, 999};
    const TileNumber highest[4] = {8, 98, 998, largest};
    std::mt19937 random(seed);
    AreaGrid grid{};
    for (TileNumber& tile : grid) {
        const std::size_t digits = random() % 4;
        // With largest 3900 and digits 3, this is 999 + random() % 2902, so tiles 999 to 3900.
        // Below 999 the subtraction would no longer give a valid range.
        tile = static_cast<TileNumber>(lowest[digits] + random() % (highest[digits] - lowest[digits] + 1u));
    }
    return grid;
}

AreaGrid randomImportableGrid(std::uint32_t seed) {
    return randomGridUpTo(seed, 3900);
}

Bytes greyBmp(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t headerSize = greyBmpPixels;
    // No row padding is added, though BMP rows fill whole groups of 4 bytes, so width must be a
    // multiple of 4.
    Bytes bmp(headerSize + width * height, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, headerSize);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    bmp[26] = 1;  // planes
    bmp[28] = 8;  // bits per pixel
    put32(46, 256);
    for (std::uint32_t i = 0; i < 256; ++i) {
        // A palette entry is blue, green, red and a reserved byte, which stays 0.
        for (std::uint32_t c = 0; c < 3; ++c) bmp[54 + 4 * i + c] = static_cast<std::uint8_t>(i);
    }
    return bmp;
}

void writeTileset(const fs::path& dir) {
    // 1024 x 1008 pixels: tile i is filled with grey i % 256.
    const std::uint32_t width = 1024, height = 1008, headerSize = greyBmpPixels;
    Bytes bmp = greyBmp(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The division comes first, to drop the pixel row within the tile. For example, y =
            // 991 and x = 16 give 16 / 16 * 64 + 1 = tile 65.
            const std::uint32_t tile = (height - 1 - y) / 16 * 64 + x / 16;  // rows are stored bottom-up
            bmp[headerSize + y * width + x] = static_cast<std::uint8_t>(tile % 256);
        }
    }
    writeFile(dir / "QUAR16.bmp", bmp);

    std::string tileset = readText(QUARN_SAMPLE_TILESET);
    const std::string source = "source=\"QUAR16.png\"";
    const std::size_t at = tileset.find(source);
    // Without this the copy could go on naming an image that is not in dir.
    if (at == std::string::npos) throw std::runtime_error("no " + source + " in " QUARN_SAMPLE_TILESET);
    tileset.replace(at, source.size(), "source=\"QUAR16.bmp\"");
    writeFile(dir / "QUAR16.tsx", tileset);
}

void expectGoldenFiles(const fs::path& program, const fs::path& folder, const std::string& input,
                       const std::string& output) {
    // Made absolute here: runProgram works in another folder (on Windows,
    // maybe on another drive).
    const fs::path golden = fs::absolute(folder);
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(golden)) {
        if (entry.path().extension() == input) inputs.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the cases run in the same order each time.
    std::sort(inputs.begin(), inputs.end());
    // A wrong folder or extension would otherwise pass with nothing checked.
    ASSERT_FALSE(inputs.empty()) << "no " << input << " files in " << golden.string();
    const std::string earlier = "an earlier file that a refusal must leave as it was";
    for (const fs::path& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        const std::string stem = path.stem().string();
        ASSERT_TRUE(fs::exists(golden / (stem + ".out"))) << "no " << stem << ".out beside " << stem << input;
        const bool converts = fs::exists(golden / (stem + output));
        const TempDir dir;
        fs::copy_file(path, dir.path() / path.filename());
        writeFile(dir / (stem + output), earlier);
        const RunResult result = runProgram(program, {stem + input, stem + output}, dir.path());
        EXPECT_EQ(result.output, readText(golden / (stem + ".out")));
        if (converts) {
            EXPECT_EQ(result.status, 1);
            // Compared inside EXPECT_TRUE so that a mismatch does not print both files' bytes.
            EXPECT_TRUE(readFile(dir / (stem + output)) == readFile(golden / (stem + output)))
                << stem + output << " is not the golden one";
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(readText(dir / (stem + output)), earlier);
        }
    }
}

}  // namespace quarn::test
