#include "formats/tmx.h"

#include <cstring>

namespace quarn {

namespace {

// The digits of value (1 to 9999), then the separator after cell, at out;
// gives the number of bytes.
std::size_t formatTmxCell(char* out, std::size_t cell, std::uint32_t value) {
    std::size_t length = 0;
    for (std::uint32_t place = 1000; place > 0; place /= 10) {
        if (value >= place || length > 0 || place == 1) out[length++] = static_cast<char>('0' + value / place % 10);
    }
    if (cell + 1 < gridCells) out[length++] = ',';
    if (cell % tmxCellsPerLine == tmxCellsPerLine - 1) {
        out[length++] = '\r';
        out[length++] = '\n';
    }
    return length;
}

}  // namespace

std::size_t formatTmxDocument(char (&document)[tmxLargestDocumentSize], const AreaGrid& grid) {
    std::memcpy(document, tmxHeader, tmxHeaderSize);
    std::size_t length = tmxHeaderSize;
    for (std::size_t cell = 0; cell < gridCells; ++cell) {
        length += formatTmxCell(document + length, cell, std::uint32_t{grid[cell]} + tmxFirstGid);
    }
    std::memcpy(document + length, tmxFooter, tmxFooterSize);
    return length + tmxFooterSize;
}

void writeTmxDocument(std::FILE* out, const AreaGrid& grid) {
    // Formatted whole first: one write instead of 1026.
    char document[tmxLargestDocumentSize];
    std::fwrite(document, 1, formatTmxDocument(document, grid), out);
}

}  // namespace quarn
