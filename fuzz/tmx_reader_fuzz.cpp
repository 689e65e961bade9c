// The TMX cell reader over arbitrary documents of any length.
//
// The reader either accepts all 1024 cells or reports exactly one of its
// three cell errors, for a cell whose first byte lies below tmxReadLimit
// and at or after the data start; it never looks at a byte at tmxReadLimit
// or beyond. What it reports matches the bytes at the offset. An accepted
// grid, written out by the formats/ writer, is the exporter's document and
// reads back to the same grid.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/tmx.h"
#include "fuzz/fuzz_support.h"
#include "import/tmx_reader.h"

namespace quarn::fuzz {
namespace {

constexpr TileNumber unread = 0xFFFF;

bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// The document byte at offset, 0xFF past the end.
std::uint8_t byteAt(const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    return offset >= 0 && static_cast<std::uint64_t>(offset) < size ? data[offset] : 0xFF;
}

void checkCellError(const std::uint8_t* data, std::size_t size, const TmxReadResult& result) {
    QUARN_FUZZ_CHECK(result.offset >= findTmxDataStart(data, size));
    QUARN_FUZZ_CHECK(static_cast<std::size_t>(result.offset) < tmxReadLimit);
    std::uint8_t window[5];
    for (std::int64_t k = 0; k < 5; ++k) window[k] = byteAt(data, size, result.offset + k);
    switch (result.error) {
    case CellError::notDigit: {
        // The byte shown is the cell's first byte or one of the four after it.
        QUARN_FUZZ_CHECK(!isDigit(result.byte));
        bool inWindow = false;
        for (std::uint8_t byte : window) inWindow = inWindow || byte == result.byte;
        QUARN_FUZZ_CHECK(inWindow);
        break;
    }
    case CellError::digitCount:
        for (std::uint8_t byte : window) QUARN_FUZZ_CHECK(isDigit(byte));
        break;
    case CellError::tileNumber: {
        QUARN_FUZZ_CHECK(result.tileNumber < 0 || result.tileNumber > importLargestTile);
        int value = 0;
        std::size_t digits = 0;
        while (digits < 4 && isDigit(window[digits])) value = 10 * value + (window[digits++] - '0');
        QUARN_FUZZ_CHECK(digits >= 1);
        QUARN_FUZZ_CHECK(result.tileNumber == value - 1);
        break;
    }
    default:
        fail("the error is one of the three cell errors", __FILE__, __LINE__);
    }
}

// Writes the grid with the formats/ writer and returns the document.
std::string writtenDocument(const AreaGrid& grid) {
    std::FILE* stream = scratchStream();
    std::rewind(stream);
    writeTmxHeader(stream);
    for (std::size_t cell = 0; cell < gridCells; ++cell) writeTmxCell(stream, cell, std::uint32_t{grid[cell]} + tmxFirstGid);
    writeTmxFooter(stream);
    QUARN_FUZZ_CHECK(std::fflush(stream) == 0);
    const long length = std::ftell(stream);
    QUARN_FUZZ_CHECK(length > 0);
    std::string doc(static_cast<std::size_t>(length), '\0');
    std::rewind(stream);
    QUARN_FUZZ_CHECK(std::fread(doc.data(), 1, doc.size(), stream) == doc.size());
    return doc;
}

void checkAccepted(const AreaGrid& grid) {
    for (TileNumber tile : grid) QUARN_FUZZ_CHECK(tile <= importLargestTile);
    const std::string doc = writtenDocument(grid);
    QUARN_FUZZ_CHECK(doc == test::expectedDocument(grid));
    AreaGrid again;
    again.fill(unread);
    const TmxReadResult result = readTmxCells(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size(), again);
    QUARN_FUZZ_CHECK(result.error == CellError::none);
    QUARN_FUZZ_CHECK(again == grid);
}

}  // namespace
}  // namespace quarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    using namespace quarn::fuzz;
    AreaGrid grid;
    grid.fill(unread);
    const TmxReadResult result = readTmxCells(data, size, grid);

    if (size > tmxReadLimit) {
        // Quarnimport hands over the first tmxReadLimit bytes only.
        AreaGrid cut;
        cut.fill(unread);
        const TmxReadResult cutResult = readTmxCells(data, tmxReadLimit, cut);
        QUARN_FUZZ_CHECK(cutResult.error == result.error && cutResult.offset == result.offset &&
                         cutResult.byte == result.byte && cutResult.tileNumber == result.tileNumber);
        QUARN_FUZZ_CHECK(cut == grid);
    }

    if (result.error == CellError::none) checkAccepted(grid);
    else checkCellError(data, size, result);
    return 0;
}
