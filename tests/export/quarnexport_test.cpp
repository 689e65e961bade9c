// Runs the real Quarnexport and checks the document byte for byte, its
// refusals, and that Tiled opens what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/tmx_expect.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Written to out.tmx before a run that must fail; finding it unchanged afterwards shows that the
// refusal touched nothing.
const std::string keep = "an earlier document that must survive";

class Quarnexport : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RunResult run(const std::vector<std::string>& args) { return test::runProgram(QUARNEXPORT_EXE, args, dir.path()); }
    // Puts the bytes at in.q16 in the temporary folder and converts them to out.tmx there. The
    // names are relative, so the program's messages name the files the same way whatever folder
    // the test got.
    test::RunResult convert(const Bytes& q16) {
        test::writeFile(dir / "in.q16", q16);
        return run({"in.q16", "out.tmx"});
    }
};

TEST_F(Quarnexport, GridOfZerosGivesThe2507ByteDocument) {
    const AreaGrid zeros{};
    const test::RunResult result = convert(Bytes(2048, 0));
    // Status 1 is success here and 0 is a refusal, the reverse of the usual convention. The other
    // tests of this fixture rely on it too.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "        Sucessfully converted in.q16 to out.tmx\n");
    const std::string doc = test::readText(dir / "out.tmx");
    // The layout before the first value takes 368 bytes. The 1024 one-digit values and 1023 commas
    // make 2047, the 32 line ends of two bytes make 64, and the closing tags with their line ends
    // make 28: 368 + 2047 + 64 + 28 = 2507.
    EXPECT_EQ(doc.size(), 2507u);
    EXPECT_EQ(doc, test::expectedDocument(zeros));
}

TEST_F(Quarnexport, EveryDigitClassIsWrittenAsTileNumberPlusOne) {
    AreaGrid grid{};
    // The smallest and largest number of each length once one is added: 1 and 9, 10 and 99, 100
    // and 999, 1000 and 3999. 3998 is also the highest tile number the program accepts, since the
    // refusal cases below begin at 3999.
    const TileNumber tiles[] = {0, 8, 9, 98, 99, 998, 999, 3998};
    for (std::size_t i = 0; i < 8; ++i) {
        grid[i] = tiles[i];          // first line
        grid[31 - i] = tiles[i];     // before a line break
        grid[1023 - i] = tiles[i];   // the last cell has no comma
        // Cells 500 to 507 are row 15, columns 20 to 27, so they have neighbours on both sides and
        // no line break among them.
        grid[500 + i] = tiles[i];
    }
    // Replaces the 0 that the loop put in the first cell, so that the document opens with a value
    // of four digits.
    grid[0] = 3998;
    ASSERT_EQ(convert(test::q16Of(grid)).status, 1);
    const std::string doc = test::readText(dir / "out.tmx");
    EXPECT_EQ(doc, test::expectedDocument(grid));
    // The first value starts at offset 368, right after the fixed opening. Checking it apart from
    // the model catches a mistake that the model and the program might share.
    EXPECT_EQ(doc.substr(368, 5), "3999,");
}

// One input that must be refused. The file is zeros of the given length, with the listed tile
// numbers laid over it, so an offset must leave room for two bytes below that length.
struct BadCell {
    const char* name;
    std::vector<std::pair<std::size_t, TileNumber>> bytesAt;  // Q16 offset of a tile number, its value
    std::size_t length;                                        // of the Q16 file
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const BadCell& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because the fixture it extends already derives
// from Test; the folder and the run helpers are thereby shared with the plain tests.
class QuarnexportRefuses : public Quarnexport, public ::testing::WithParamInterface<BadCell> {};

TEST_P(QuarnexportRefuses, NamesTheLowestBadCellAndKeepsTheOutput) {
    const BadCell& c = GetParam();
    Bytes q16(c.length, 0);
    for (const auto& [offset, tile] : c.bytesAt) {
        // Q16 stores a tile number high byte first: 3999 is 0x0F9F and goes in as 0F 9F.
        q16[offset] = static_cast<std::uint8_t>(tile >> 8);
        q16[offset + 1] = static_cast<std::uint8_t>(tile & 0xFF);
    }
    // The old output has to exist before the run, or the last check would have nothing to compare.
    test::writeFile(dir / "out.tmx", keep);
    const test::RunResult result = convert(q16);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.message);
    EXPECT_EQ(test::readText(dir / "out.tmx"), keep);
}

// Messages count cells of the 32 x 32 grid, not records. Offset 8 * 17 + 2 is the top right tile
// of record 17, whose block starts at row 2, column 2: 2 * 32 + 3 = 67. In the two-cell case,
// offset 4 is cell 32 and offset 8 is cell 2, so cell 2 is reported although it comes later in the
// file. A file of 1024 bytes fills 16 rows, and the first missing tile, read as 0xFFFF, is cell
// 512.
INSTANTIATE_TEST_SUITE_P(
    Cells, QuarnexportRefuses,
    ::testing::Values(BadCell{"Tile3999", {{0, 3999}}, 2048, "Error-#1 reading tilemap at 0\n"},
                      BadCell{"Tile4000", {{0, 4000}}, 2048, "Error-#0 reading tilemap at 0\n"},
                      BadCell{"Tile65535", {{0, 65535}}, 2048, "Error-#0 reading tilemap at 0\n"},
                      BadCell{"Record17TopRight", {{8 * 17 + 2, 4000}}, 2048, "Error-#0 reading tilemap at 67\n"},
                      BadCell{"LowestCellNotFirstRecord", {{4, 5000}, {8, 3999}}, 2048, "Error-#1 reading tilemap at 2\n"},
                      BadCell{"EmptyFile", {}, 0, "Error-#0 reading tilemap at 0\n"},
                      BadCell{"HalfFile", {}, 1024, "Error-#0 reading tilemap at 512\n"},
                      BadCell{"LastCellPastTheEnd", {}, 2046, "Error-#0 reading tilemap at 1023\n"}),
    [](const ::testing::TestParamInfo<BadCell>& p) { return std::string(p.param.name); });

TEST_F(Quarnexport, ShortAndLongInputs) {
    // 2047 bytes: the missing low byte of the last cell reads as 0xFF.
    Bytes q16(2047, 0);
    ASSERT_EQ(convert(q16).status, 1);
    AreaGrid grid{};
    // The high byte is the 0 from the file and the low byte the 0xFF, which gives 0x00FF = 255, a
    // tile number within range. One byte fewer would make the cell 0xFFFF and the file would be
    // refused.
    grid[1023] = 255;
    EXPECT_EQ(test::readText(dir / "out.tmx"), test::expectedDocument(grid));

    // Bytes after the first 2048 are not read.
    Bytes longer(4000, 0xFF);
    // Only the area itself is zeroed; the 1952 bytes after it stay 0xFF and would be tile numbers
    // out of range if they counted.
    std::fill_n(longer.begin(), 2048, 0);
    ASSERT_EQ(convert(longer).status, 1);
    // The first conversion left a document with 255 in its last cell, so this comparison also
    // shows that the second run replaced it.
    EXPECT_EQ(test::readText(dir / "out.tmx"), test::expectedDocument(AreaGrid{}));
}

TEST_F(Quarnexport, FilesThatCannotBeOpened) {
    struct Case { std::string input; std::string output; std::string message; };
    // A valid input, so that in the last case the output path alone can be at fault.
    test::writeFile(dir / "in.q16", Bytes(2048, 0));
    test::writeFile(dir / "out.tmx", keep);
    // A folder opens for reading on some systems, never for update.
    fs::create_directory(dir / "folder.q16");
    // The third case has both paths wrong and expects the message about the input: the input is
    // opened first, and a failure there ends the run before the output is tried.
    for (const Case& c : {Case{"missing.q16", "out.tmx", "Error Opening Q16 file missing.q16\n"},
                          Case{"folder.q16", "out.tmx", "Error Opening Q16 file folder.q16\n"},
                          Case{"missing.q16", "no/such/out.tmx", "Error Opening Q16 file missing.q16\n"},
                          Case{"in.q16", "no/such/out.tmx", "Error Creating TMX file no/such/out.tmx\n"}}) {
        SCOPED_TRACE(c.message);
        const test::RunResult result = run({c.input, c.output});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.message);
        EXPECT_EQ(test::readText(dir / "out.tmx"), keep);
        // The program must not create the folders that an output path lacks.
        EXPECT_FALSE(fs::exists(dir / "no"));
    }
}

// tests/export/golden: Q16 files (NAME.q16), each with the document
// (NAME.tmx) and the console output (NAME.out) of `Quarnexport NAME.q16
// NAME.tmx`. The documents fix the layout byte for byte where Tiled does not
// run, under Wine too.
TEST(QuarnexportGolden, WritesTheGoldenDocumentAndOutput) {
    test::expectGoldenFiles(QUARNEXPORT_EXE, QUARN_EXPORT_GOLDEN, ".q16", ".tmx");
}

// Tile numbers of every digit class, spread over the whole grid.
AreaGrid mixedGrid() {
    AreaGrid grid{};
    const TileNumber tiles[] = {0, 8, 9, 98, 99, 998, 999, 3998, 1234, 42};
    // 7 and 10 have no common factor, so ten neighbouring cells of a row take all ten values. The
    // row number shifts the pattern: cell 0 gets entry 0, cell 1 entry 7 and cell 32 entry 225 %
    // 10 = 5, so a grid read with rows and columns swapped would not match.
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = tiles[(i * 7 + i / 32) % 10];
    return grid;
}

// Takes the numbers between the first '[' after the quoted key and the next ']', so the key's
// value must be a flat array. A missing key gives an empty list, which the caller's size check
// turns into a failure.
std::vector<long> numbersAfter(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\"");
    std::vector<long> numbers;
    if (at == std::string::npos) return numbers;
    const std::size_t open = json.find('[', at);
    const std::size_t close = json.find(']', open);
    const std::string list = json.substr(open + 1, close - open - 1);
    const std::regex number("-?[0-9]+");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it) {
        numbers.push_back(std::stol(it->str()));
    }
    return numbers;
}

// Looks for the key at any depth of the JSON. The opening quote keeps "width" from matching inside
// "tilewidth", and the closing word boundary keeps 32 from matching 320. Key and value go into the
// pattern as they are, so they must hold no regex operators.
bool hasField(const std::string& json, const std::string& key, const std::string& value) {
    return std::regex_search(json, std::regex("\"" + key + "\"\\s*:\\s*" + value + "\\b"));
}

TEST_F(Quarnexport, TiledOpensTheDocument) {
    if (test::tiledProgram().empty()) {
        GTEST_SKIP() << "*** SKIPPED: " << test::tiledMissing() << "; the document was not opened in Tiled ***";
    }
    const AreaGrid grid = mixedGrid();
    test::writeTileset(dir.path());
    test::writeFile(dir / "in.q16", test::q16Of(grid));
    ASSERT_EQ(run({"in.q16", "doc.tmx"}).status, 1);
    // The tileset goes into the JSON too, as Tiled loaded it with its image.
    const test::RunResult tiled = test::runTiled(dir.path(), {"--export-map", "--embed-tilesets", "json", "doc.tmx", "doc.json"});
    ASSERT_EQ(tiled.status, 0) << tiled.output;
    const std::string json = test::readText(dir / "doc.json");
    const std::vector<long> data = numbersAfter(json, "data");
    ASSERT_EQ(data.size(), 1024u);
    // With firstgid 1, a cell's value in Tiled is the tile number plus one. ASSERT stops at the
    // first wrong cell rather than reporting up to 1024 of them.
    for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], grid[i] + 1) << "cell " << i;
    EXPECT_TRUE(hasField(json, "width", "32"));
    EXPECT_TRUE(hasField(json, "height", "32"));
    EXPECT_TRUE(hasField(json, "tilewidth", "16"));
    EXPECT_TRUE(hasField(json, "tileheight", "16"));
    EXPECT_TRUE(hasField(json, "firstgid", "1"));
    EXPECT_TRUE(hasField(json, "columns", "64"));
    // 64 columns by 63 rows of the image that writeTileset sets up.
    EXPECT_TRUE(hasField(json, "tilecount", "4032")) << "the tileset image was not loaded";
}

}  // namespace
}  // namespace quarn
