// Grids and tilesets for the TMX tests, and a way to drive the real Tiled.
// The expected documents themselves come from tests/model.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "formats/q16.h"
#include "tests/model/model.h"
#include "tests/support/support.h"

namespace quarn::test {

// A random grid of tile numbers 0 to 3900 (all that Quarnimport accepts)
// whose cell values have 1, 2, 3 or 4 digits equally often.
AreaGrid randomImportableGrid(std::uint32_t seed);

// Copies the tileset that ships with the programs, dist/QUAR16.tsx, into
// dir and points it at an image of its own there, as a user does: QUAR16.bmp,
// 64 x 63 tiles of 16 x 16.
void writeTileset(const std::filesystem::path& dir);

// Path of the Tiled program, or empty when the tests cannot run it.
std::string tiledProgram();
// Why tiledProgram() is empty.
const char* tiledMissing();

// Runs Tiled headless in dir with args, e.g. --export-map FORMAT FROM TO.
RunResult runTiled(const std::filesystem::path& dir, const std::vector<std::string>& args);

}  // namespace quarn::test
