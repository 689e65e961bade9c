#include "formats/export_check.h"

#include "formats/tmx.h"

namespace quarn {

ExportCheck checkExportCells(const AreaGrid& grid) {
    for (std::size_t cell = 0; cell < gridCells; ++cell) {
        const TileNumber tile = grid[cell];
        if (tile > largestDocumentTile + 1) return ExportCheck{false, cell, 0};
        if (tile > largestDocumentTile) return ExportCheck{false, cell, 1};
    }
    return ExportCheck{true, 0, 0};
}

}  // namespace quarn
