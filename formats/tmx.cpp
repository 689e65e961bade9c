#include "formats/tmx.h"

namespace quarn {

void writeTmxHeader(std::FILE* out) {
    std::fwrite(tmxHeader, 1, tmxHeaderSize, out);
}

void writeTmxCell(std::FILE* out, std::size_t cell, std::uint32_t value) {
    char text[8];
    std::size_t length = 0;
    for (std::uint32_t place = 1000; place > 0; place /= 10) {
        if (value >= place || length > 0 || place == 1) text[length++] = static_cast<char>('0' + value / place % 10);
    }
    if (cell + 1 < gridCells) text[length++] = ',';
    if (cell % tmxCellsPerLine == tmxCellsPerLine - 1) {
        text[length++] = '\r';
        text[length++] = '\n';
    }
    std::fwrite(text, 1, length, out);
}

void writeTmxFooter(std::FILE* out) {
    std::fwrite(tmxFooter, 1, tmxFooterSize, out);
}

void writeTmxDocument(std::FILE* out, const AreaGrid& grid) {
    writeTmxHeader(out);
    for (std::size_t cell = 0; cell < gridCells; ++cell) writeTmxCell(out, cell, std::uint32_t{grid[cell]} + tmxFirstGid);
    writeTmxFooter(out);
}

}  // namespace quarn
