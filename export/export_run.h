// Quarnexport: one Q16 area file to one TMX map document.
#pragma once

#include <cstddef>

#include "formats/q16.h"

namespace quarn {

// The first cell, in cell order, whose tile number a document cannot carry.
struct ExportCheck {
    bool ok;
    std::size_t cell;  // when not ok
    int error;         // 0: cell value above 4000; 1: cell value 4000 (tile number 3999)
};

// Checks every cell of the grid: tile numbers 0 to 3998 pass.
ExportCheck checkExportCells(const AreaGrid& grid);

// Runs Quarnexport; returns the exit status, 1 after a written document and
// 0 otherwise. The output is created only once the whole input has passed.
int runQuarnexport(int argc, char** argv);

}  // namespace quarn
