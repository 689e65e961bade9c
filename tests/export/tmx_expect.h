// What a TMX document must hold, built independently of the writer, and a
// way to drive the real Tiled over one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "formats/q16.h"
#include "tests/support/support.h"

namespace quarn::test {

// The document for a grid, line ends as given.
std::string expectedDocument(const AreaGrid& grid, const std::string& lineEnd = "\r\n");

// A Q16 file holding the grid.
Bytes q16Of(const AreaGrid& grid);

// Writes QUAR16.tsx and its image (64 x 63 tiles of 16 x 16) into dir.
void writeTileset(const std::filesystem::path& dir);

// Path of the Tiled program, or empty when the tests cannot run it.
std::string tiledProgram();
// Why tiledProgram() is empty.
const char* tiledMissing();

// Runs Tiled headless: tiled --export-map FORMAT from to, in dir.
RunResult runTiled(const std::filesystem::path& dir, const std::string& format, const std::string& from,
                   const std::string& to);

}  // namespace quarn::test
