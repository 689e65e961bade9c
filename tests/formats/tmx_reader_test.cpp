/*
 * Checks the two readers that turn the CSV cell data of a TMX document into tile numbers, on good
 * input and on each kind of bad cell. build() makes a document from separate cell texts and notes
 * where each one starts, so a test can spoil one cell and compare the reported offset. read() lets
 * the reader find the data itself, while readMap() passes it the data's position and the end of
 * the first tileset's ids. One table of cell cases runs through both readers, which must agree
 * when a map has a single tileset.
 */
#include "formats/tmx_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tmx_expect.h"

namespace quarn {
namespace {

// A document of the writer's layout whose cells hold the given texts, with
// the offset of each cell's first byte.
struct Built {
    std::string text;
    std::vector<std::int32_t> offsets;
};

// Takes the opening of the expected document up to the end of the data tag and then writes the
// cells itself, so they may hold any text, even none. There must be 1024 of them. The text in
// afterLast stands where the last cell has no comma.
Built build(const std::vector<std::string>& cells, const std::string& lineEnd, const std::string& afterLast = "") {
    const std::string full = test::expectedDocument(AreaGrid{}, lineEnd);
    Built doc;
    // The search text is five bytes long, so adding 5 moves past the '>' of the data tag.
    doc.text = full.substr(0, full.find("csv\">") + 5) + lineEnd;
    for (std::size_t i = 0; i < gridCells; ++i) {
        // Noted before the cell is added, so that an empty cell too gets the place where its text
        // would have begun.
        doc.offsets.push_back(static_cast<std::int32_t>(doc.text.size()));
        doc.text += cells[i];
        if (i + 1 < gridCells) doc.text += ",";
        else doc.text += afterLast;
        if (i % 32 == 31) doc.text += lineEnd;
    }
    doc.text += "</data>" + lineEnd + " </layer>" + lineEnd + "</map>" + lineEnd;
    return doc;
}

std::vector<std::string> cellsOf(const AreaGrid& grid) {
    std::vector<std::string> cells;
    // A document stores the tile number plus one, since 0 means an empty cell in TMX.
    for (TileNumber tile : grid) cells.push_back(std::to_string(tile + 1));
    return cells;
}

AreaGrid patterned() {
    AreaGrid grid{};
    // Neighbouring cells differ (0, 37, 74, and after the wrap cell 106 holds 3922 - 3901 = 21),
    // so a value read into the wrong cell cannot go unnoticed.
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<TileNumber>((i * 37) % 3901);
    return grid;
}

TmxReadResult read(const std::string& text, AreaGrid& grid) {
    return readTmxCells(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), grid);
}

struct CellCase {
    std::string text;      // of the cell under test
    CellError error;
    int shown;             // accepted: the tile number; notDigit: the byte; tileNumber: the tile number
};

// A value is one to four digits, leading zeros included, and the tile number is one less. So 3901
// is the highest accepted value, 0 fails as tile -1 and 3902 as tile 3901. A fifth digit is
// refused by count, before any range check. An empty cell fails on the byte found where its digit
// should be, here the comma.
const CellCase cellCases[] = {
    {"0001", CellError::none, 0},
    {"01", CellError::none, 0},
    {"3901", CellError::none, 3900},
    {"0", CellError::tileNumber, -1},
    {"3902", CellError::tileNumber, 3901},
    {"9999", CellError::tileNumber, 9998},
    {"12345", CellError::digitCount, 0},
    {"1a", CellError::notDigit, 'a'},
    {"12 ", CellError::notDigit, ' '},
    {" 1", CellError::notDigit, ' '},
    {"-1", CellError::notDigit, '-'},
    {"\xFF", CellError::notDigit, 0xFF},
    {"", CellError::notDigit, ','},
};

TEST(ReadTmxCells, CellCasesAtEveryKindOfPlaceWithEitherLineEnd) {
    const AreaGrid base = patterned();
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        // The first cell, the last one before a line end, the first one after it, one in mid-line,
        // and the last of all, which no comma follows.
        for (const std::size_t cell : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{500}, std::size_t{1023}}) {
            for (const CellCase& c : cellCases) {
                SCOPED_TRACE("cell " + std::to_string(cell) + " text '" + c.text + "' line end " +
                             (lineEnd.size() == 2 ? "CR LF" : "LF"));
                std::vector<std::string> cells = cellsOf(base);
                cells[cell] = c.text;
                const Built doc = build(cells, lineEnd);
                AreaGrid grid{};
                const TmxReadResult result = read(doc.text, grid);
                // An empty last cell is followed by its line end, not a comma.
                const int shown = cell == 1023 && c.text.empty() ? lineEnd[0] : c.shown;
                ASSERT_EQ(result.error, c.error);
                if (c.error == CellError::none) {
                    AreaGrid expected = base;
                    expected[cell] = static_cast<TileNumber>(c.shown);
                    EXPECT_EQ(grid, expected);
                    continue;
                }
                // The offset is that of the cell's first byte, not of the byte at fault: for "1a"
                // it points to the '1' while the reported byte is 'a'.
                EXPECT_EQ(result.offset, doc.offsets[cell]);
                if (c.error == CellError::notDigit) {
                    EXPECT_EQ(result.byte, shown);
                }
                if (c.error == CellError::tileNumber) {
                    EXPECT_EQ(result.tileNumber, c.shown);
                }
            }
        }
    }
}

TEST(ReadTmxCells, WriterLayoutReadsBackWithEitherLineEnd) {
    const AreaGrid grid = patterned();
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        const std::string doc = test::expectedDocument(grid, lineEnd);
        AreaGrid got{};
        ASSERT_EQ(read(doc, got).error, CellError::none);
        EXPECT_EQ(got, grid);
        // The opening has five line ends, the one after the data tag included, and each is a byte
        // shorter with LF: 368 - 5 = 363.
        EXPECT_EQ(findTmxDataStart(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()),
                  lineEnd.size() == 2 ? 368 : 363);
    }
}

TEST(ReadTmxCells, LastValueMayBeFollowedByACommaThenTheLineEnd) {
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        // Builds the same document with one extra comma between the last value and its line end.
        const Built doc = build(cellsOf(patterned()), lineEnd, ",");
        AreaGrid grid{};
        EXPECT_EQ(read(doc.text, grid).error, CellError::none);
        EXPECT_EQ(grid, patterned());
    }
}

TEST(ReadTmxCells, MissingCommaAtALineEndIsNotJoinedToTheNextValue) {
    Built doc = build(cellsOf(AreaGrid{}), "\r\n");
    // Every cell of an all-zero grid is the single digit 1, so the comma is one byte after the
    // cell's start.
    const auto comma = static_cast<std::size_t>(doc.offsets[31]) + 1;
    ASSERT_EQ(doc.text.substr(comma, 3), ",\r\n");
    // Leaves "1", CR LF, "1". A reader that skipped the line end while still inside a number would
    // take this for 11.
    doc.text.erase(comma, 1);
    AreaGrid grid{};
    const TmxReadResult result = read(doc.text, grid);
    EXPECT_EQ(result.error, CellError::notDigit);
    EXPECT_EQ(result.offset, doc.offsets[31]);
    EXPECT_EQ(result.byte, '\r');
}

TEST(ReadTmxCells, MarkerPlacement) {
    // The cells and closing tags without the opening, so each case can supply an opening of its
    // own.
    const std::string body = test::expectedDocument(AreaGrid{}).substr(368);
    struct Case {
        std::string doc;
        CellError error;
        std::int32_t offset;
        int byte;
    };
    const std::string pad1024(1024, 'x');
    // With CR LF, the cells start eight bytes after the marker's first byte: five for "csv" with
    // its quotes, one for '>' and two for the line end. The reader does not check what those bytes
    // are. In the class case the marker is at 11, so parsing starts at 19, on the quote that opens
    // "b". Past the end of the document the reader sees 0xFF, which is no digit, so a truncated
    // document fails like any bad cell.
    const Case cases[] = {
        // Found with its first byte at 1024, the last place looked at.
        {pad1024 + "\"csv\">\r\n" + body, CellError::none, 0, 0},
        // At 1025 it is not found: parsing starts at 1025, on the marker itself.
        {pad1024 + "x\"csv\">\r\n" + body, CellError::notDigit, 1025, '"'},
        // The first occurrence wins, even inside another attribute.
        {"<map class=\"csv\" a=\"b\"><data encoding=\"csv\">\r\n" + body, CellError::notDigit, 19, '"'},
        // No marker at all in a short document.
        {"<map/>", CellError::notDigit, 1025, 0xFF},
        // A document that ends right after the marker.
        {"<data encoding=\"csv\"", CellError::notDigit, 15 + 8, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc.substr(0, 60));
        AreaGrid grid{};
        const TmxReadResult result = read(c.doc, grid);
        ASSERT_EQ(result.error, c.error);
        if (c.error == CellError::none) continue;
        EXPECT_EQ(result.offset, c.offset);
        EXPECT_EQ(result.byte, c.byte);
    }
}

// Hands over the position right after the data tag, so the line end there is left for the reader
// to skip. firstTilesetEnd is the first id that no longer belongs to the first tileset; 0xFFFFFFFF
// leaves practically every id to it.
TmxReadResult readMap(const std::string& text, std::uint32_t firstTilesetEnd, AreaGrid& grid) {
    const std::size_t data = text.find("csv\">") + 5;
    TmxAreaGids gids;
    gids.end = firstTilesetEnd;
    return readTmxMapCells(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), static_cast<std::int32_t>(data),
                           gids, grid);
}

// Compares the four fields that both readers are tested on; the cell and gid of a result are left
// out.
bool sameResult(const TmxReadResult& a, const TmxReadResult& b) {
    return a.error == b.error && a.offset == b.offset && a.byte == b.byte && a.tileNumber == b.tileNumber;
}

TEST(ReadTmxMapCells, AMapWithOneTilesetReadsEveryCellCaseAsBefore) {
    const AreaGrid base = patterned();
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        for (const std::size_t cell : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{1023}}) {
            for (const CellCase& c : cellCases) {
                // The map reader skips spacing ahead of the first value, whereas the plain reader
                // refuses it, so here the two are meant to differ.
                if (cell == 0 && c.text[0] == ' ') continue;  // spacing before the data: see below
                SCOPED_TRACE("cell " + std::to_string(cell) + " text '" + c.text + "'");
                std::vector<std::string> cells = cellsOf(base);
                cells[cell] = c.text;
                const Built doc = build(cells, lineEnd);
                AreaGrid before{}, now{};
                EXPECT_TRUE(sameResult(readMap(doc.text, 0xFFFFFFFF, now), read(doc.text, before)));
                // Compared after refusals as well: both readers must leave the grid in the same
                // state when they stop at a bad cell.
                EXPECT_EQ(now, before);
            }
        }
    }
}

// The flip flags are taken off before the id is judged, and the tileset is judged before the flip:
// 0x80000FC1 is reported as id 4033 of another tileset, not as flipped. An id of the first tileset
// that is too high stays a tile number error, so 4032 gives 4031.
TEST(ReadTmxMapCells, TilesOfAnotherTilesetAndFlippedTiles) {
    // A second tileset at firstgid 4033. Flags: 0x80000000 horizontal,
    // 0x40000000 vertical, 0x20000000 anti-diagonal.
    const struct {
        const char* text;
        CellError error;
        std::uint32_t gid;  // otherTileset, flipped; tileNumber: the tile number
    } cases[] = {
        {"4032", CellError::tileNumber, 4031},
        {"4033", CellError::otherTileset, 4033},
        {"12345", CellError::otherTileset, 12345},
        {"2147483649", CellError::flipped, 1},          // 0x80000001
        {"1073741825", CellError::flipped, 1},          // 0x40000001
        {"536870913", CellError::flipped, 1},           // 0x20000001, anti-diagonal only
        {"2684354561", CellError::flipped, 1},          // 0xA0000001, rotated
        {"2147487681", CellError::otherTileset, 4033},  // 0x80000FC1: flipped and of the other tileset
        {"2147483648", CellError::digitCount, 0},       // flags without a tile
        {"4294967296", CellError::digitCount, 0},       // past 32 bits
        {"12345678901", CellError::digitCount, 0},
        {"123456789a", CellError::digitCount, 0},
    };
    const AreaGrid base = patterned();
    for (const std::size_t cell : {std::size_t{0}, std::size_t{70}, std::size_t{1023}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("cell " + std::to_string(cell) + " text '" + c.text + "'");
            std::vector<std::string> cells = cellsOf(base);
            cells[cell] = c.text;
            const Built doc = build(cells, "\n");
            AreaGrid grid{};
            // Ids 1 to 4032 belong to the first tileset. That is why "12345" is now another
            // tileset's tile and no longer a value with too many digits.
            const TmxReadResult result = readMap(doc.text, 4033, grid);
            ASSERT_EQ(result.error, c.error);
            EXPECT_EQ(result.offset, doc.offsets[cell]);
            if (c.error == CellError::tileNumber) {
                EXPECT_EQ(result.tileNumber, static_cast<int>(c.gid));
            } else if (c.error != CellError::digitCount) {
                // These two errors also report the cell's index and its id without the flags.
                EXPECT_EQ(result.cell, static_cast<std::int32_t>(cell));
                EXPECT_EQ(result.gid, c.gid);
            }
        }
    }
}

TEST(ReadTmxMapCells, LineEndsMayBeLeftOutAndSpacingLeadsTheData) {
    const AreaGrid grid = patterned();
    std::string values;
    // All values on one line, with commas between them and none after the last.
    for (std::size_t i = 0; i < gridCells; ++i) values += std::to_string(grid[i] + 1) + (i + 1 < gridCells ? "," : "");
    // Tiled's minimized output: one line, the end tag right after the last value.
    const std::string oneLine = "<map><layer><data encoding=\"csv\">" + values + "</data></layer></map>";
    // Spacing before the first value; a line end after some lines only.
    std::string someLines = test::expectedDocument(grid);
    // Goes in before the line end that already follows the tag, so the reader has to skip a mix of
    // blanks and line ends.
    someLines.insert(someLines.find("csv\">") + 5, " \t\r\n ");
    for (std::size_t at = someLines.find(",\r\n"); at != std::string::npos; at = someLines.find(",\r\n", at + 1)) {
        // Removes the CR LF but keeps the comma, and only where the comma's offset is a multiple
        // of 3, so joined and separate lines are mixed in one document. The search resumes after
        // the comma, in the shortened text.
        if (at % 3 == 0) someLines.erase(at + 1, 2);
    }
    for (const std::string& doc : {oneLine, someLines}) {
        SCOPED_TRACE(doc.substr(0, 60));
        AreaGrid got{};
        ASSERT_EQ(readMap(doc, 0xFFFFFFFF, got).error, CellError::none);
        EXPECT_EQ(got, grid);
    }
}

}  // namespace
}  // namespace quarn
