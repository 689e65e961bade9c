// Which area grids a TMX document can carry: tile numbers 0 to 3998, cell
// values 1 to 3999 (formats/tmx.h).
#pragma once

#include <cstddef>

#include "formats/q16.h"
#include "formats/tilemap_error.h"

namespace quarn {

// The first cell, in cell order, whose tile number a document cannot carry.
struct ExportCheck {
    bool ok;
    std::size_t cell;  // when not ok
    TilemapError error;  // when not ok: badValue (cell value above 4000) or tooManyDigits (4000, tile number 3999)
};

// Checks every cell of the grid: tile numbers 0 to 3998 pass.
ExportCheck checkExportCells(const AreaGrid& grid);

}  // namespace quarn
