// Grids and tilesets for the TMX tests; the expected documents themselves
// come from tests/model, and tests/support/tiled.h drives the real Tiled.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "formats/q16.h"
#include "tests/model/model.h"
#include "tests/support/support.h"
#include "tests/support/tiled.h"

namespace quarn::test {

// A random grid of tile numbers 0 to largest (999 or more) whose cell
// values have 1, 2, 3 or 4 digits equally often.
AreaGrid randomGridUpTo(std::uint32_t seed, TileNumber largest);
// The same of tile numbers 0 to 3900, all that Quarnimport accepts.
AreaGrid randomImportableGrid(std::uint32_t seed);

// Copies the tileset that ships with the programs, dist/QUAR16.tsx, into
// dir and points it at an image of its own there, as a user does: QUAR16.bmp,
// 64 x 63 tiles of 16 x 16.
void writeTileset(const std::filesystem::path& dir);

// An 8-bit BMP of width x height pixels with a grey palette (index i is
// grey i), every pixel 0 (black); the pixels start at greyBmpPixels, rows
// stored bottom-up.
inline constexpr std::uint32_t greyBmpPixels = 14 + 40 + 256 * 4;
Bytes greyBmp(std::uint32_t width, std::uint32_t height);

// Checks every case of a folder of golden files: each NAME.<input> is
// converted by `program NAME.<input> NAME.<output>` in a scratch folder
// that holds a copy of it and an earlier NAME.<output>. NAME.out is the
// exact console output. Where the folder holds NAME.<output>, that is the
// file the run must write, byte for byte, with status 1; where it holds
// none, the run is a refusal: status 0 and the earlier file as it was.
void expectGoldenFiles(const std::filesystem::path& program, const std::filesystem::path& folder,
                       const std::string& input, const std::string& output);

}  // namespace quarn::test
