#include "tests/model/model.h"

namespace quarn::test {

std::string expectedDocument(const AreaGrid& grid, const std::string& lineEnd) {
    std::string doc;
    doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + lineEnd;
    doc += "<map version=\"1.5\" tiledversion=\"2021.03.23\" orientation=\"orthogonal\" renderorder=\"right-down\" "
           "width=\"32\" height=\"32\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"2\" "
           "nextobjectid=\"1\">" + lineEnd;
    doc += " <tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>" + lineEnd;
    doc += " <layer id=\"1\" name=\"Tile Layer 1\" width=\"32\" height=\"32\">" + lineEnd;
    doc += "  <data encoding=\"csv\">" + lineEnd;
    for (std::size_t row = 0; row < 32; ++row) {
        for (std::size_t column = 0; column < 32; ++column) {
            doc += std::to_string(grid[32 * row + column] + 1);
            if (row < 31 || column < 31) doc += ",";
        }
        doc += lineEnd;
    }
    doc += "</data>" + lineEnd + " </layer>" + lineEnd + "</map>" + lineEnd;
    return doc;
}

std::vector<std::uint8_t> q16Of(const AreaGrid& grid) {
    const Q16Bytes bytes = encodeQ16Records(gridToBlocks(grid));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace quarn::test
