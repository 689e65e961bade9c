// File names in any language, with spaces, and paths over 260 characters:
// each program opens and writes files of such names, and its messages show
// them as typed (UTF-8, byte for byte). On Windows this needs the programs'
// manifest (UTF-8 as the process code page, long paths).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/log.h"
#include "tests/model/model.h"
#include "tests/support/support.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct NameCase {
    const char* label;   // for the test's name
    std::string folder;  // relative to the scratch folder, '/' between levels
    std::string stem;    // of every file of the case, in folder
};

// How GoogleTest shows a case.
void PrintTo(const NameCase& nameCase, std::ostream* out) {
    *out << nameCase.label;
}

// Five levels of 60 characters: the relative path alone is over 300.
std::string deepFolder() {
    std::string path;
    for (char level = '1'; level <= '5'; ++level) {
        if (!path.empty()) path += '/';
        path += std::string("level-") + level + "-" + std::string(52, 'd');
    }
    return path;
}

const NameCase nameCases[] = {
    {"Japanese", "東京", "東京"},
    {"Cyrillic", "Карты", "Москва"},
    {"Greek", "Χάρτες", "Αθήνα"},
    {"AccentedLatin", "Données", "forêt_été_Ñandú"},
    {"Spaces", "my maps", "lost woods NW"},
    {"LongPath", deepFolder(), "area"},
};

// A path of the file system from its UTF-8 text, on every platform.
fs::path utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

class Names : public ::testing::TestWithParam<NameCase> {
protected:
    test::TempDir dir;

    // The path of a file of the case, as typed: relative to dir.
    std::string typed(const char* extension) const { return GetParam().folder + "/" + GetParam().stem + extension; }
    fs::path file(const char* extension) const { return dir.path() / utf8Path(typed(extension)); }
    void SetUp() override { fs::create_directories(dir.path() / utf8Path(GetParam().folder)); }
};

TEST(NameTable, TheLongPathIsOver260Characters) {
    EXPECT_GT(nameCases[5].folder.size() + 1 + nameCases[5].stem.size() + 4, 260u);
}

TEST_P(Names, QuarnexportAndQuarnimportRoundTrip) {
    const std::string q16 = typed(".q16");
    const std::string tmx = typed(".tmx");

    const test::RunResult missing = test::runProgram(QUARNEXPORT_EXE, {q16, tmx}, dir.path());
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.output, "Error Opening Q16 file " + q16 + "\n");

    AreaGrid grid{};
    for (std::size_t cell = 0; cell < grid.size(); ++cell) grid[cell] = static_cast<TileNumber>(cell * 37 % 3901);
    const Bytes area = test::q16Of(grid);
    test::writeFile(file(".q16"), area);

    const test::RunResult exported = test::runProgram(QUARNEXPORT_EXE, {q16, tmx}, dir.path());
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.output, "        Sucessfully converted " + q16 + " to " + tmx + "\n");
    EXPECT_EQ(test::readText(file(".tmx")), test::expectedDocument(grid));

    fs::remove(file(".q16"));
    const test::RunResult imported = test::runProgram(QUARNIMPORT_EXE, {tmx, q16}, dir.path());
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.output, "        Sucessfully converted " + tmx + " to " + q16 + "\n");
    EXPECT_EQ(test::readFile(file(".q16")), area);
}

TEST_P(Names, QuarnpackPacksIntoARomOfThatName) {
    // 160 areas of tile 0 only: one distinct block, and every byte of the
    // four quadrant tables is 0.
    for (int area = 0; area < 160; ++area) test::writeFile(dir / test::areaName(area, ".q16"), Bytes(2048, 0));
    const std::string rom = typed(".sfc");

    const test::RunResult missing = test::runProgram(QUARNPACK_EXE, {rom}, dir.path());
    EXPECT_EQ(missing.status, 0);
    const std::string opening = "\nFailed opening rom file '" + rom + "'\n";
    EXPECT_EQ(missing.output.substr(0, opening.size()), opening);
    const std::string closing = "\nFailed opening rom file '" + rom + "'                  \n";
    ASSERT_GE(missing.output.size(), closing.size());
    EXPECT_EQ(missing.output.substr(missing.output.size() - closing.size()), closing);
    const Bytes log = test::readFile(dir / "Quarnpack-log.txt");
    ASSERT_GE(log.size(), 512u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(log.data())), opening);

    Bytes image(0x30000, 0xFF);
    test::writeFile(file(".sfc"), image);
    const test::RunResult packed = test::runProgram(QUARNPACK_EXE, {rom}, dir.path());
    EXPECT_EQ(packed.status, 1);
    EXPECT_EQ(packed.output.find("Failed"), std::string::npos) << packed.output;
    for (const std::size_t offset : {std::size_t{0x18000}, std::size_t{0x1B400}, std::size_t{0x20000}, std::size_t{0x23400}}) {
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(offset), 13312, std::uint8_t{0});
    }
    EXPECT_EQ(test::readFile(file(".sfc")), image);
}

// Quarnworld takes the case's folder, the long one included, for each
// command that names one: unpack rebuilds the areas there, export writes
// the maps there, import reads them back.
TEST_P(Names, QuarnworldUnpacksExportsAndImportsInThatFolder) {
    const Bytes blank(2048, 0);  // tile 0 only: one block, and tables of zero bytes
    for (int area = 0; area < 160; ++area) test::writeFile(dir / test::areaName(area, ".q16"), blank);
    const std::string rom = typed(".sfc");
    test::writeFile(file(".sfc"), Bytes(0x30000, 0xFF));
    ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {rom}, dir.path()).status, 1);
    const fs::path folder = dir.path() / utf8Path(GetParam().folder);

    const test::RunResult unpacked = test::runProgram(QUARNWORLD_EXE, {"unpack", rom, GetParam().folder}, dir.path());
    EXPECT_EQ(unpacked.status, 0) << unpacked.output;
    EXPECT_EQ(unpacked.output, "Unpacked " + rom + " with OW000.q32 .. OW159.q32 to " + GetParam().folder +
                                   ": 160 areas, OW000.q16 .. OW159.q16\n160 files replaced, 0 already up to date\n");
    for (int area : {0, 159}) EXPECT_EQ(test::readFile(folder / test::areaName(area, ".q16")), blank) << area;

    const test::RunResult exported = test::runProgram(QUARNWORLD_EXE, {"export", GetParam().folder}, dir.path());
    EXPECT_EQ(exported.status, 0) << exported.output;
    for (const char* written : {"OW000.tmx", "OW159.tmx", "overworld.world", "QUAR16.tsx", "QUAR16.png"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / written)) << written;
    }

    // The map of area 7 painted with tile 1 in its first cell: import reads
    // it from the folder.
    std::string map = test::readText(folder / "OW007.tmx");
    const std::size_t csv = map.find("<data encoding=\"csv\">");
    ASSERT_NE(csv, std::string::npos);
    const std::size_t first = map.find_first_of("0123456789", csv + 20);
    ASSERT_EQ(map[first], '1');  // tile 0 is written as 1
    map[first] = '2';
    test::writeFile(folder / "OW007.tmx", map);
    const test::RunResult imported = test::runProgram(QUARNWORLD_EXE, {"import", GetParam().folder}, dir.path());
    EXPECT_EQ(imported.status, 0) << imported.output;
    AreaGrid painted{};
    painted[0] = 1;
    EXPECT_EQ(test::readFile(dir / "OW007.q16"), test::q16Of(painted));
    EXPECT_EQ(test::readFile(dir / "OW006.q16"), blank);
}

// make_workspace makes the folder as typed: on Windows from the wide
// command line, whatever the process code page.
TEST_P(Names, MakeWorkspaceMakesTheFolderAsTyped) {
    const std::string demo = GetParam().folder + "/demo";
    const test::RunResult made = test::runProgram(MAKE_WORKSPACE_EXE, {demo}, dir.path());
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.output, "wrote 160 areas and overworld.sfc (1 MiB) to " + demo + "\n");
    EXPECT_EQ(fs::file_size(dir.path() / utf8Path(demo) / "OW159.q16"), 2048u);
    EXPECT_EQ(fs::file_size(dir.path() / utf8Path(demo) / "overworld.sfc"), 1u << 20);
}

// A ROM name too long for a log record is cut before a whole character:
// what the message shows of it is still as typed.
TEST(LongRomName, IsCutBeforeAWholeCharacter) {
    std::string name = "x";
    while (name.size() < 600) name += "東京";  // 3 bytes each
    const char* before = "\nFailed opening rom file '";  // 26 bytes
    const char* after = "'\n";
    MessageText text;
    formatNamedMessage(text, before, name.c_str(), after);
    // 511 - 26 - 2 = 483 bytes of room: "x" and 160 whole characters.
    EXPECT_EQ(std::string(text), before + name.substr(0, 1 + 160 * 3) + after);
}

INSTANTIATE_TEST_SUITE_P(Table, Names, ::testing::ValuesIn(nameCases),
                         [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace quarn
