// The TMX cell reader and Quarnimport's document check over arbitrary
// documents of any length.
//
// The reader either accepts all 1024 cells or reports exactly one of its
// three cell errors, for a cell whose first byte lies below tmxReadLimit
// and at or after the data start; it never looks at a byte at tmxReadLimit
// or beyond. What it reports matches the bytes at the offset. Started at the
// first marker it gives the same result as when it finds that marker
// itself. An accepted grid, written out by the formats/ writer, is the
// exporter's document and reads back to the same grid.
//
// The check names only values that are in the document; the data it finds
// follows a start tag; without a map element it finds nothing. Quarnimport's
// read of the document (readTmxArea) refuses exactly what the check refuses,
// with its message, and otherwise gives the cell reader's result, from the
// check's data when there is some and from the first marker when there is
// none; a tile refused as flipped or of another tileset holds a flag bit or
// lies past the first tileset.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/tmx.h"
#include "formats/tmx_document.h"
#include "formats/tmx_reader.h"
#include "fuzz/fuzz_support.h"
#include "import/tmx_area.h"

namespace quarn::fuzz {
namespace {

constexpr TileNumber unread = 0xFFFF;

bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// The document byte at offset, 0xFF past the end.
std::uint8_t byteAt(const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    return offset >= 0 && static_cast<std::uint64_t>(offset) < size ? data[offset] : 0xFF;
}

// A cell error at or after the data start and below limit; a cell value v
// of the area's tiles (gids: QUAR16.tsx's ranges in the map) is tile v less
// the firstgid of its range, an empty cell (0) tile -1.
void checkCellError(const std::uint8_t* data, std::size_t size, const TmxReadResult& result, std::int64_t dataStart,
                    std::int64_t limit, const TmxAreaGids& gids = TmxAreaGids{}) {
    QUARN_FUZZ_CHECK(result.offset >= dataStart);
    QUARN_FUZZ_CHECK(result.offset < limit);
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
    case CellError::otherTileset:
    case CellError::flipped:
        QUARN_FUZZ_CHECK(isDigit(window[0]));
        break;
    case CellError::tileNumber: {
        QUARN_FUZZ_CHECK(result.tileNumber < 0 || result.tileNumber > largestImportedTile);
        int value = 0;
        std::size_t digits = 0;
        while (digits < 4 && isDigit(window[digits])) value = 10 * value + (window[digits++] - '0');
        QUARN_FUZZ_CHECK(digits >= 1);
        const auto inRange = [value](std::uint32_t first, std::uint32_t end) {
            return static_cast<std::uint32_t>(value) >= first && static_cast<std::uint32_t>(value) < end;
        };
        const std::uint32_t first = value == 0                              ? 1
                                    : inRange(gids.firstGid, gids.end)           ? gids.firstGid
                                    : inRange(gids.againFirstGid, gids.againEnd) ? gids.againFirstGid
                                                                                 : 0;
        QUARN_FUZZ_CHECK(first != 0);
        QUARN_FUZZ_CHECK(result.tileNumber == value - static_cast<int>(first));
        break;
    }
    default:
        fail("the error is one of the three cell errors", __FILE__, __LINE__);
    }
}

// The document the programs write for the grid (formatTmxDocument).
std::string writtenDocument(const AreaGrid& grid) {
    static char document[tmxLargestDocumentSize];
    return std::string(document, formatTmxDocument(document, grid));
}

void checkAccepted(const AreaGrid& grid) {
    for (TileNumber tile : grid) QUARN_FUZZ_CHECK(tile <= largestImportedTile);
    const std::string doc = writtenDocument(grid);
    QUARN_FUZZ_CHECK(doc == test::expectedDocument(grid));
    AreaGrid again;
    again.fill(unread);
    const TmxReadResult result = readTmxCells(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size(), again);
    QUARN_FUZZ_CHECK(result.error == CellError::none);
    QUARN_FUZZ_CHECK(again == grid);
}

bool sameRead(const TmxReadResult& a, const AreaGrid& gridA, const TmxReadResult& b, const AreaGrid& gridB) {
    return a.error == b.error && a.offset == b.offset && a.byte == b.byte && a.tileNumber == b.tileNumber &&
           gridA == gridB;
}

// The first byte of the first "csv" at offsets 0 to 1024; -1 when none.
std::int32_t firstMarker(const std::uint8_t* data, std::size_t size) {
    for (std::size_t o = 0; o <= 1024 && o + 5 <= size; ++o) {
        if (std::memcmp(data + o, "\"csv\"", 5) == 0) return static_cast<std::int32_t>(o);
    }
    return -1;
}

bool inDocument(TmxText text, std::size_t size) {
    return text.length < 0 ||
           (text.offset >= 0 && static_cast<std::size_t>(text.offset) + static_cast<std::size_t>(text.length) <= size);
}

bool textIs(const std::uint8_t* data, TmxText text, const char* literal) {
    return text.length >= 0 && static_cast<std::size_t>(text.length) == std::strlen(literal) &&
           std::memcmp(data + text.offset, literal, std::strlen(literal)) == 0;
}

void checkDocumentCheck(const std::uint8_t* data, std::size_t size, const TmxDocumentCheck& check) {
    for (TmxText text : {check.width, check.height, check.firstGid, check.encoding, check.compression, check.layerName,
                         check.layerWidth, check.layerHeight}) {
        QUARN_FUZZ_CHECK(inDocument(text, size));
    }
    QUARN_FUZZ_CHECK(check.tilesetCount >= 0 && check.tilesetCount <= tmxTilesetLimit);
    for (int k = 0; k < check.tilesetCount; ++k) QUARN_FUZZ_CHECK(inDocument(check.tilesets[k].label, size));
    QUARN_FUZZ_CHECK(check.gids.firstGid >= 1 && check.gids.end > check.gids.firstGid);
    if (!check.hasMap) QUARN_FUZZ_CHECK(check.problem == TmxProblem::none && check.dataOffset == -1);
    if (check.dataOffset >= 0) {
        QUARN_FUZZ_CHECK(check.problem == TmxProblem::none);
        QUARN_FUZZ_CHECK(check.dataOffset >= 1 && static_cast<std::size_t>(check.dataOffset) <= size);
        QUARN_FUZZ_CHECK(data[check.dataOffset - 1] == '>');
    }
    switch (check.problem) {
    case TmxProblem::mapSize:
        QUARN_FUZZ_CHECK(!textIs(data, check.width, "32") || !textIs(data, check.height, "32"));
        QUARN_FUZZ_CHECK(check.width.length >= 0 || check.height.length >= 0);
        break;
    case TmxProblem::noTileset:
        QUARN_FUZZ_CHECK(check.tilesetCount == 0);
        break;
    case TmxProblem::tilesetFirstGid:
        QUARN_FUZZ_CHECK(check.firstGid.length >= 0 && !textIs(data, check.firstGid, "1"));
        break;
    case TmxProblem::layersWithTiles:
        QUARN_FUZZ_CHECK(check.layersWithTiles >= 2);
        break;
    case TmxProblem::layerSize:
        QUARN_FUZZ_CHECK(check.layersWithTiles == 1);
        QUARN_FUZZ_CHECK(!textIs(data, check.layerWidth, "32") || !textIs(data, check.layerHeight, "32"));
        break;
    case TmxProblem::notCsv:
        QUARN_FUZZ_CHECK(!textIs(data, check.encoding, "csv"));
        break;
    case TmxProblem::infinite:
    case TmxProblem::none:
        break;
    }
}

bool startsWith(const ImportMessage& message, const std::string& text) {
    return message.length >= text.size() && std::memcmp(message.text, text.data(), text.size()) == 0;
}

// What Quarnimport makes of the document.
void checkImport(const std::uint8_t* data, std::size_t size, const TmxDocumentCheck& check) {
    static ImportMessage message;
    AreaGrid grid;
    grid.fill(unread);
    const bool read = readTmxArea(data, size, "in.tmx", grid, message);
    QUARN_FUZZ_CHECK(message.length < sizeof message.text);
    if (check.problem != TmxProblem::none) {
        QUARN_FUZZ_CHECK(!read);
        QUARN_FUZZ_CHECK(message.failure == TmxAreaFailure::document && message.namesPath);
        QUARN_FUZZ_CHECK(startsWith(message, "Error reading Tiled file in.tmx: "));
        QUARN_FUZZ_CHECK(message.text[message.length - 1] == '\n');
        return;
    }
    AreaGrid expected;
    expected.fill(unread);
    const TmxReadResult result = check.dataOffset >= 0
                                     ? readTmxMapCells(data, size, check.dataOffset, check.gids, expected)
                                     : readTmxCells(data, size, expected);
    QUARN_FUZZ_CHECK(read == (result.error == CellError::none));
    if (read) {
        QUARN_FUZZ_CHECK(message.failure == TmxAreaFailure::none);
        QUARN_FUZZ_CHECK(grid == expected);
        checkAccepted(grid);
        return;
    }
    if (result.error == CellError::otherTileset || result.error == CellError::flipped) {
        QUARN_FUZZ_CHECK(check.dataOffset >= 0);
        QUARN_FUZZ_CHECK(result.cell >= 0 && result.cell < 1024);
        QUARN_FUZZ_CHECK(message.failure == TmxAreaFailure::tile && message.namesPath);
        QUARN_FUZZ_CHECK(startsWith(message, "Error reading Tiled file in.tmx: the tile at row " +
                                                 std::to_string(result.cell / 32) + ", column " +
                                                 std::to_string(result.cell % 32) + " is "));
        const TmxAreaGids& gids = check.gids;
        const bool ofTheArea = (result.gid >= gids.firstGid && result.gid < gids.end) ||
                               (result.gid >= gids.againFirstGid && result.gid < gids.againEnd);
        QUARN_FUZZ_CHECK(result.error == CellError::flipped ? result.gid != 0 && ofTheArea : !ofTheArea);
        QUARN_FUZZ_CHECK(message.text[message.length - 1] == '\n');
        return;
    }
    const char* const number = result.error == CellError::notDigit ? "0" : result.error == CellError::digitCount ? "1" : "2";
    QUARN_FUZZ_CHECK(message.failure == TmxAreaFailure::cell && !message.namesPath);
    QUARN_FUZZ_CHECK(startsWith(message, std::string("Error-#") + number + " reading tilemap at " + std::to_string(result.offset) + "\n"));
    if (check.dataOffset >= 0) {
        // The cells of one layer, after any spacing: 1024 values of at most
        // 4 digits and their separators, 32 line breaks, the window of the
        // last cell.
        std::int64_t start = check.dataOffset;
        while (start < static_cast<std::int64_t>(size) &&
               (data[start] == ' ' || data[start] == '\t' || data[start] == '\r' || data[start] == '\n')) {
            ++start;
        }
        checkCellError(data, size, result, start, start + 5 * 1024 + 2 * 32 + 5, check.gids);
    }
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
    else checkCellError(data, size, result, findTmxDataStart(data, size), tmxReadLimit);

    const std::int32_t marker = firstMarker(data, size);
    if (marker >= 0) {
        AreaGrid fromMarker;
        fromMarker.fill(unread);
        const TmxReadResult fromResult = readTmxCellsFrom(data, size, marker, fromMarker);
        QUARN_FUZZ_CHECK(sameRead(fromResult, fromMarker, result, grid));
    }

    const TmxDocumentCheck check = checkTmxDocument(data, size);
    checkDocumentCheck(data, size, check);
    checkImport(data, size, check);
    return 0;
}
