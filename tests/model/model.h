// What the files must hold, worked out here independently of formats/:
// shared by the tests and the fuzz targets (so it needs no GoogleTest).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/q16.h"

namespace quarn::test {

// The exporter's document for a grid: the 368-byte header, 32 lines of 32
// comma-separated values (tile number + 1, no comma after the last), the
// 28-byte footer, every line ending in lineEnd.
std::string expectedDocument(const AreaGrid& grid, const std::string& lineEnd = "\r\n");

// A Q16 file holding the grid.
std::vector<std::uint8_t> q16Of(const AreaGrid& grid);

}  // namespace quarn::test
