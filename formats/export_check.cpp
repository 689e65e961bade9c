/*
 * Scans a grid in cell order and stops at the first tile number that a TMX document cannot hold.
 */
#include "formats/export_check.h"

#include "formats/tmx.h"

namespace quarn {

ExportCheck checkExportCells(const AreaGrid& grid) {
    for (std::size_t cell = 0; cell < gridCells; ++cell) {
        const TileNumber tile = grid[cell];
        // The larger values go first, since they would also meet the next test.
        if (tile > largestDocumentTile + 1) return ExportCheck{false, cell, TilemapError::badValue};
        if (tile > largestDocumentTile) return ExportCheck{false, cell, TilemapError::tooManyDigits};
    }
    return ExportCheck{true, 0, TilemapError::badValue};
}

}  // namespace quarn
