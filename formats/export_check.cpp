#include "formats/export_check.h"

#include <cstdint>

#include "formats/tmx.h"

namespace quarn {

ExportCheck checkExportCells(const AreaGrid& grid) {
    for (std::size_t cell = 0; cell < gridCells; ++cell) {
        const std::uint32_t value = std::uint32_t{grid[cell]} + tmxFirstGid;
        if (value > tmxLargestWrittenValue + 1) return ExportCheck{false, cell, 0};
        if (value > tmxLargestWrittenValue) return ExportCheck{false, cell, 1};
    }
    return ExportCheck{true, 0, 0};
}

}  // namespace quarn
