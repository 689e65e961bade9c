// Quarnworld blocks OW### and blocks --image against the tests' account of
// the areas' blocks from the Q16 files' 8-byte records.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/block_oracle.h"
#include "tests/support/support.h"
#include "tests/world/png_reader.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using workspace::Overworld;

// One block everywhere; area 005 with a block of its own at records 0 and
// 1 and another at record 255.
Overworld usedTwiceInOneArea() {
    Overworld areas(160);
    for (AreaBlocks& blocks : areas) blocks.fill(BlockDef{{1, 1, 1, 1}});
    // Three records but two blocks: a report that counted records would say 3 for this area where
    // the count of blocks is 2.
    areas[5][0] = areas[5][1] = workspace::distinctBlock(2000);
    areas[5][255] = workspace::distinctBlock(2001);
    return areas;
}

// Areas 000 and 001 the same 256 blocks, every other area area 000's first
// block: no block is any area's own.
Overworld allShared() {
    Overworld areas(160);
    // Each of the 256 blocks stands in two areas, so neither may call it its own; every report on
    // this workspace must end with the line that says simplifying frees none.
    for (std::size_t k = 0; k < 256; ++k) areas[0][k] = areas[1][k] = workspace::distinctBlock(k);
    for (std::size_t n = 2; n < 160; ++n) areas[n].fill(areas[0][0]);
    return areas;
}

// Every record of every area a block of its own.
Overworld allDistinct() {
    Overworld areas(160);
    // r counts records over the whole overworld: r / 256 is the area and r % 256 the record in it,
    // so r = 1283 is record 3 of area 005. That makes 40960 blocks, far above the limit of 8872,
    // and each area owns all of its 256.
    for (std::size_t r = 0; r < 160 * 256; ++r) areas[r / 256][r % 256] = workspace::distinctBlock(r);
    return areas;
}

// What one area's report said. The counts start at -1, which no true count can be, so a first line
// in another form, or about another area, fails the comparisons instead of passing for 0 blocks.
struct AreaReport {
    int own = -1;
    int total = -1;
    std::string picture;
    std::string last;  // the closing line
};

AreaReport parseAreaReport(const std::string& output, int n) {
    AreaReport report;
    std::smatch match;
    // Kept in a variable because match holds iterators into this string and is read after the
    // matching.
    const std::string first = output.substr(0, output.find('\n'));
    const std::regex head(test::areaName(n, "") +
                          R"(: (\d+) blocks? used in no other area; the 160 areas use (\d+) distinct blocks, .*)");
    if (std::regex_match(first, match, head)) {
        report.own = std::stoi(match[1]);
        report.total = std::stoi(match[2]);
    }
    // One row of the picture: 16 marks with single spaces between them, 31 characters, and nothing
    // else on the line.
    const std::regex row(R"([#.]( [#.]){15})");
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        if (std::regex_match(line, row)) report.picture += line + "\n";
        if (!line.empty()) report.last = line;
        at = end + 1;
    }
    return report;
}

TEST(QuarnworldBlocks, AnAreaShowsWhichOfItsBlocksNoOtherAreaUses) {
    struct Case {
        const char* what;
        Overworld areas;
    };
    const Case cases[] = {
        {"the demo", workspace::sampleOverworld()},
        {"a block used twice inside one area", usedTwiceInOneArea()},
        {"no area with a block of its own", allShared()},
        {"160 identical areas", workspace::identicalAreasOverworld()},
        {"8871 distinct blocks", workspace::worstCaseOverworld()},
        {"8872nd block at the end of area 100: Quarnpack stops", workspace::fullSetOverworld(100, 255)},
        {"every record distinct", allDistinct()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir;
        workspace::writeOverworld(dir.path(), c.areas);
        const test::BlockOracle oracle(dir.path());
        const auto before = test::readFile(dir / "OW005.q16");
        // Plain blocks judges the whole workspace. The report on one area must end with the same
        // status, so the cases need no status of their own.
        const int budgetStatus = test::runProgram(QUARNWORLD_EXE, {"blocks"}, dir.path()).status;
        // The two ends, and areas where the cases differ: 005 has the block used twice, 100 takes
        // the last block of the full set at record 255, and 101 comes right after it.
        for (int n : {0, 1, 5, 34, 35, 95, 100, 101, 159}) {
            SCOPED_TRACE(n);
            // Even areas are named without the ending and odd ones with it, so both spellings are
            // tried in every workspace.
            const std::string name = n % 2 == 0 ? test::areaName(n, "") : test::areaName(n, ".q16");
            const test::RunResult result = test::runProgram(QUARNWORLD_EXE, {"blocks", name}, dir.path());
            EXPECT_EQ(result.status, budgetStatus) << "the exit status of blocks";
            const AreaReport report = parseAreaReport(result.output, n);
            EXPECT_EQ(report.own, oracle.ownCount(n)) << result.output;
            EXPECT_EQ(report.total, oracle.total());
            EXPECT_EQ(report.picture, oracle.picture(n));
            const int own = oracle.ownCount(n);
            // Own blocks made like others drop out of the total, which leaves total - own. With
            // every record distinct an area owns 256 of 40960, and the line must say 40704 of the
            // 8872.
            EXPECT_EQ(report.last, own == 0 ? "Every block of " + test::areaName(n, "") +
                                                  " is used in another area too: simplifying it frees none."
                                            : "Made like blocks of other areas, these " + std::to_string(own) +
                                                  " would free " + std::to_string(own) + ": the 160 areas would use " +
                                                  std::to_string(oracle.total() - own) + " of the 8872.");
        }
        EXPECT_EQ(test::readFile(dir / "OW005.q16"), before);
        EXPECT_EQ(test::snapshot(dir.path()).size(), 160u) << "nothing written";
    }
}

TEST(QuarnworldBlocks, ANameThatIsNoAreaIsRefused) {
    const test::TempDir dir;
    workspace::writeOverworld(dir.path(), allShared());
    // A number past 159, a digit too few, lower case, another ending, a digit too many, and a name
    // with no number at all.
    for (const char* name : {"OW160", "OW05", "ow005", "OW005.tmx", "OW0051", "maps"}) {
        SCOPED_TRACE(name);
        const test::RunResult result = test::runProgram(QUARNWORLD_EXE, {"blocks", name}, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, std::string("Not an area: ") + name + " (OW000 to OW159, with or without .q16)\n");
    }
}

// The picture's layout, written out: the areas 16 to a row, each 64 pixels
// wide (16 blocks of 4) below a label 14 pixels high, a 1-pixel outline
// before each and after the last.
constexpr std::uint32_t areaLeft(int n) { return 1 + 65 * static_cast<std::uint32_t>(n % 16); }
// 79 is the outline's 1, the label's 14 and the blocks' 64. Area 95 is in row 5, column 15, so its
// label starts 1 + 5 * 79 = 396 down and 1 + 15 * 65 = 976 across.
constexpr std::uint32_t areaTop(int n) { return 1 + 79 * static_cast<std::uint32_t>(n / 16); }

// The three tests allow some spread in shade but cannot overlap: strong needs red far above the
// other two, grey needs three equal values of at least 96, black a sum of at most 48.
bool isStrong(const std::array<std::uint8_t, 3>& p) { return p[0] >= 192 && p[1] <= 64 && p[2] <= 64; }
bool isGrey(const std::array<std::uint8_t, 3>& p) { return p[0] == p[1] && p[1] == p[2] && p[0] >= 96 && p[0] <= 208; }
bool isBlack(const std::array<std::uint8_t, 3>& p) { return p[0] + p[1] + p[2] <= 48; }

TEST(QuarnworldBlocks, TheImageShowsEachAreasOwnBlocksAndItsCount) {
    const test::TempDir dir;
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    const test::BlockOracle oracle(dir.path());
    const test::RunResult result = test::runProgram(QUARNWORLD_EXE, {"blocks", "--image", "budget.png"}, dir.path());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "Drew the blocks of the 160 areas into budget.png (1041 x 791): " +
                                 std::to_string(oracle.total()) + " distinct blocks, " +
                                 std::to_string(8872 - oracle.total()) +
                                 " under Quarnpack's limit of 8872.\n1 file replaced, 0 already up to date\n");
    test::Image image;
    // A fatal failure inside readPng ends only readPng; without this wrapper the test would go on
    // to look at an image that was not read in full.
    ASSERT_NO_FATAL_FAILURE(test::readPng(test::readFile(dir / "budget.png"), image));
    ASSERT_EQ(image.width, 16u * 65 + 1);
    ASSERT_EQ(image.height, 10u * 79 + 1);

    // Every block's square in two areas, the last one's too.
    for (int n : {0, 95, 159}) {
        SCOPED_TRACE(n);
        int own = 0, shared = 0;
        for (std::size_t k = 0; k < 256; ++k) {
            // Each block is 4 pixels square, below the 14-pixel label. Record 255 of area 95
            // starts at 976 + 60 = 1036 across and 396 + 14 + 60 = 470 down.
            const std::uint32_t x = areaLeft(n) + 4 * static_cast<std::uint32_t>(k % 16);
            const std::uint32_t y = areaTop(n) + 14 + 4 * static_cast<std::uint32_t>(k / 16);
            for (std::uint32_t d : {0u, 3u}) {
                const auto& p = image.at(x + d, y + d);
                EXPECT_TRUE(oracle.own(n, k) ? isStrong(p) : isGrey(p)) << "record " << k;
            }
            (oracle.own(n, k) ? own : shared) += 1;
        }
        // Both kinds must occur in the area, or one of the two colours would go unchecked.
        EXPECT_GT(own, 0);
        EXPECT_GT(shared, 0);
    }
    // The outlines: the first and last columns and rows, and between areas.
    for (std::uint32_t y = 0; y < image.height; y += 7) {
        for (std::uint32_t x : {0u, 65u, 520u, 1040u}) EXPECT_TRUE(isBlack(image.at(x, y))) << x << ", " << y;
    }
    for (std::uint32_t x = 0; x < image.width; x += 7) {
        for (std::uint32_t y : {0u, 79u, 395u, 790u}) EXPECT_TRUE(isBlack(image.at(x, y))) << x << ", " << y;
    }

    // OW095's label: its count, 16, in 3 x 5 digits drawn twice as large,
    // 2 pixels in from the corner, 2 pixels between the digits.
    ASSERT_EQ(oracle.ownCount(95), 16);
    const char* one[] = {".#.", "##.", ".#.", ".#.", "###"};
    const char* six[] = {"###", "#..", "###", "#.#", "###"};
    std::string expected, drawn;
    for (int y = 0; y < 14; ++y) {
        std::string line(64, '.');
        if (y >= 2 && y < 12) {
            for (int x = 0; x < 6; ++x) {
                // Halving the coordinates draws each glyph cell as 2 x 2 pixels: y = 7 and x = 5
                // take row 2, column 2. The second digit starts at 2 + 6 + 2 = 10.
                line[static_cast<std::size_t>(2 + x)] = one[(y - 2) / 2][x / 2];
                line[static_cast<std::size_t>(10 + x)] = six[(y - 2) / 2][x / 2];
            }
        }
        expected += line + "\n";
        for (std::uint32_t x = 0; x < 64; ++x) {
            const auto& p = image.at(areaLeft(95) + x, areaTop(95) + static_cast<std::uint32_t>(y));
            // White has to be exact, black only near; anything else becomes '?', which the
            // expected text never contains.
            drawn += isBlack(p) ? '#' : p == std::array<std::uint8_t, 3>{255, 255, 255} ? '.' : '?';
        }
        drawn += "\n";
    }
    EXPECT_EQ(drawn, expected);
}

TEST(QuarnworldBlocks, TheImageIsAnOutputLikeAnyOther) {
    const test::TempDir dir;
    workspace::writeOverworld(dir.path(), usedTwiceInOneArea());
    fs::create_directory(dir / "folder.png");
    const test::RunResult inFolder = test::runProgram(QUARNWORLD_EXE, {"blocks", "--image", "folder.png"}, dir.path());
    EXPECT_EQ(inFolder.status, 1);
    // rfind from position 0 asks only whether the output starts with this line; more may follow
    // it.
    EXPECT_EQ(inFolder.output.rfind("Error creating folder.png\n", 0), 0u) << inFolder.output;
    EXPECT_TRUE(fs::is_directory(dir / "folder.png"));
    EXPECT_EQ(test::runProgram(QUARNWORLD_EXE, {"blocks", "--image", "none/b.png"}, dir.path()).status, 1);

    ASSERT_EQ(test::runProgram(QUARNWORLD_EXE, {"blocks", "--image", "b.png"}, dir.path()).status, 0);
    const Bytes first = test::readFile(dir / "b.png");
    const test::RunResult again = test::runProgram(QUARNWORLD_EXE, {"blocks", "--image", "b.png"}, dir.path());
    EXPECT_EQ(again.status, 0);
    // The line break in front pins the whole number, as "10 files replaced" would otherwise
    // contain the same text.
    EXPECT_NE(again.output.find("\n0 files replaced, 1 already up to date\n"), std::string::npos) << again.output;
    EXPECT_EQ(test::readFile(dir / "b.png"), first);
    // An older picture is replaced.
    test::writeFile(dir / "b.png", "an older picture");
    EXPECT_EQ(test::runProgram(QUARNWORLD_EXE, {"blocks", "--image", "b.png"}, dir.path()).status, 0);
    EXPECT_EQ(test::readFile(dir / "b.png"), first);
}

}  // namespace
}  // namespace quarn
