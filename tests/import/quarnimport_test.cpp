// Runs the real Quarnimport, alone and after Quarnexport and Tiled.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/tmx_expect.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Written to the output before each failing run and read back afterwards, so truncating, emptying
// or rewriting the file would show as a difference.
const std::string keep = "an earlier area file that must survive";

// A fixed seed gives the same grid on every run, because the standard defines the output of
// std::mt19937. The remainder keeps tiles within 0 to 3900, both ends included.
AreaGrid randomGrid(std::uint32_t seed) {
    std::mt19937 random(seed);
    AreaGrid grid{};
    for (TileNumber& tile : grid) tile = static_cast<TileNumber>(random() % 3901);
    return grid;
}

// GoogleTest builds a new fixture for each test, so each has its own directory. The programs run
// inside it, which lets the tests pass bare file names and expect those same names in the
// messages.
class Quarnimport : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RunResult run(const std::vector<std::string>& args) { return test::runProgram(QUARNIMPORT_EXE, args, dir.path()); }
    test::RunResult exportQ16(const std::string& from, const std::string& to) {
        return test::runProgram(QUARNEXPORT_EXE, {from, to}, dir.path());
    }
};

TEST_F(Quarnimport, ConvertsADocumentIntoTheQ16File) {
    const AreaGrid grid = randomGrid(1);
    test::writeFile(dir / "in.tmx", test::expectedDocument(grid));
    test::writeFile(dir / "out.q16", Bytes(5000, 0xEE));  // an older, longer file is replaced
    // Success is exit status 1 here and failure is 0, the reverse of the usual convention.
    const test::RunResult result = run({"in.tmx", "out.q16"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "        Sucessfully converted in.tmx to out.q16\n");
    EXPECT_EQ(test::readFile(dir / "out.q16"), test::q16Of(grid));
}

TEST_F(Quarnimport, FailuresLeaveAnExistingOutputAsItWas) {
    struct Case { std::string input; std::string document; std::string output; std::string message; };
    // In a grid of zeros each cell is the single digit 1 (the tile number plus one), so a cell and
    // its comma take two bytes within a row. The fixed offsets below rely on that.
    std::string badCell = test::expectedDocument(AreaGrid{});
    badCell[368 + 2 * 40] = 'x';  // cell 40
    const std::string good = test::expectedDocument(AreaGrid{});
    // Without the comma after cell 31 its line end is the bad byte, shown
    // raw: CR with CR LF line ends, LF with LF ones.
    std::string noCommaCrLf = good;
    // Erases the comma at 368 + 62 + 1 = 431, which moves the CR there. The expected message says
    // 430, where the value of cell 31 starts, and not the position of the bad byte.
    noCommaCrLf.erase(368 + 2 * 31 + 1, 1);
    std::string noCommaLf = test::expectedDocument(AreaGrid{}, "\n");
    // With LF line ends the same comma is at 363 + 62 + 1 = 426, and the value is reported at 425.
    noCommaLf.erase(363 + 2 * 31 + 1, 1);
    // The value at offset 448 replaced by other text.
    const auto withValue = [&good](const char* text) {
        std::string doc = good.substr(0, 448);
        doc += text;
        // Resumes at 449 because exactly one digit, the one at 448, is replaced. A longer text
        // shifts the rest of the document instead of overwriting it.
        doc.append(good, 449);
        return doc;
    };
    const std::string fiveDigits = withValue("12345");
    // The importer subtracts one from the value, so 0 becomes the tile number -1 in the expected
    // message.
    const std::string valueZero = withValue("0");
    fs::create_directory(dir / "folder.tmx");
    const Case cases[] = {
        {"missing.tmx", "", "out.q16", "Error loading Tiled file missing.tmx\n"},
        {"folder.tmx", "", "out.q16", "Error loading Tiled file folder.tmx\n"},
        {"in.tmx", badCell, "out.q16", "Error-#0 reading tilemap at 448\n INVALID UTF-8 DECIMAL VALUE: x\n"},
        {"in.tmx", noCommaCrLf, "out.q16", "Error-#0 reading tilemap at 430\n INVALID UTF-8 DECIMAL VALUE: \r\n"},
        {"in.tmx", noCommaLf, "out.q16", "Error-#0 reading tilemap at 425\n INVALID UTF-8 DECIMAL VALUE: \n\n"},
        {"in.tmx", "", "out.q16", "Error-#0 reading tilemap at 1025\n INVALID UTF-8 DECIMAL VALUE: \xFF\n"},
        {"in.tmx", fiveDigits, "out.q16", "Error-#1 reading tilemap at 448\n INVALID DIGIT COUNT: 0\n"},
        {"in.tmx", valueZero, "out.q16", "Error-#2 reading tilemap at 448\n INVALID TILENUMBER: -1\n"},
        {"in.tmx", good, "no/such/out.q16", ""},  // an output that cannot be opened is silent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        test::writeFile(dir / "out.q16", keep);
        // Without this, the document of the previous case would still be there for a case that
        // names another input.
        fs::remove(dir / "in.tmx");
        if (c.input == "in.tmx") test::writeFile(dir / "in.tmx", c.document);
        const test::RunResult result = run({c.input, c.output});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.message);
        EXPECT_EQ(test::readText(dir / "out.q16"), keep);
        // An output path in a missing folder must not make the importer create that folder.
        EXPECT_FALSE(fs::exists(dir / "no"));
    }
}

TEST_F(Quarnimport, ExportThenImportReproducesTheQ16File) {
    // Uniform grids (nearly all four-digit values), grids with every value
    // length equally often, and the two extremes.
    std::vector<std::pair<std::string, AreaGrid>> grids;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        AreaGrid grid = randomGrid(seed);
        // Puts the largest tile number into each uniform grid at least once, in a different cell
        // for each seed.
        grid[seed] = 3900;
        grids.emplace_back("uniform " + std::to_string(seed), grid);
    }
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        grids.emplace_back("every length " + std::to_string(seed), test::randomImportableGrid(seed));
    }
    grids.emplace_back("all 0", AreaGrid{});
    AreaGrid largest{};
    largest.fill(3900);
    grids.emplace_back("all 3900", largest);
    for (const auto& [name, grid] : grids) {
        SCOPED_TRACE(name);
        test::writeFile(dir / "a.q16", test::q16Of(grid));
        // A result left by the previous grid must not be taken for this one's.
        fs::remove(dir / "b.q16");
        ASSERT_EQ(exportQ16("a.q16", "a.tmx").status, 1);
        ASSERT_EQ(run({"a.tmx", "b.q16"}).status, 1);
        EXPECT_EQ(test::readFile(dir / "b.q16"), test::readFile(dir / "a.q16"));
    }
}

TEST_F(Quarnimport, ReadsDocumentsTiledSavedWithEitherLineEnd) {
    if (test::tiledProgram().empty()) {
        GTEST_SKIP() << "*** SKIPPED: " << test::tiledMissing() << "; no round trip through Tiled ***";
    }
    const AreaGrid grid = randomGrid(7);
    test::writeTileset(dir.path());
    test::writeFile(dir / "a.q16", test::q16Of(grid));
    ASSERT_EQ(exportQ16("a.q16", "a.tmx").status, 1);
    // Unlike the two converters, Tiled reports success with status 0.
    const test::RunResult tiled = test::runTiled(dir.path(), {"--export-map", "tmx", "a.tmx", "saved.tmx"});
    ASSERT_EQ(tiled.status, 0) << tiled.output;

    std::string saved = test::readText(dir / "saved.tmx");
    // The loop below puts a CR before each LF, so a CR already present would give CR CR LF.
    ASSERT_EQ(saved.find('\r'), std::string::npos) << "Tiled was expected to save LF line ends here";
    // If Tiled had returned the exporter's bytes unchanged, this test would add nothing to the
    // plain round trip.
    ASSERT_NE(saved, test::readText(dir / "a.tmx"));
    std::string windows;
    for (char c : saved) {
        if (c == '\n') windows += '\r';
        windows += c;
    }
    test::writeFile(dir / "saved-crlf.tmx", windows);

    for (const std::string name : {"saved.tmx", "saved-crlf.tmx"}) {
        SCOPED_TRACE(name);
        fs::remove(dir / "b.q16");
        ASSERT_EQ(run({name, "b.q16"}).status, 1);
        EXPECT_EQ(test::readFile(dir / "b.q16"), test::readFile(dir / "a.q16"));
    }
}

}  // namespace
}  // namespace quarn
