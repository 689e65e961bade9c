// The Q16 area format of dist/tiled/q16.js in the real Tiled, headless:
// conversions on the command line, the same results and refusals as
// Quarnexport and Quarnimport on the same areas, the overworld world opened
// and saved in Tiled's editor, and tmxrasterizer drawing the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tmx_expect.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Two routes over the same data are compared: the Quarn programs on the command line, and Tiled
// with this script loaded. A typical test fills a temporary folder with areas, maps and the
// tileset, starts Tiled on it, and then reads the files and the report left behind. Grids become
// area bytes through areaOf and map documents through tiledMap, and csvValues turns a saved map
// back into numbers. A map cell holds its tile number plus 1 and an area file the bare number, so
// the two kinds of check differ by one. Tests that start Tiled skip themselves when none is found.
const fs::path extension = QUARN_TILED_EXTENSION;

// Names both why Tiled is missing and what went untried, so that a skipped test stands out in a
// log that otherwise looks green.
std::string skipped(const std::string& what) {
    return std::string("*** SKIPPED: ") + test::tiledMissing() + "; " + what + " ***";
}

// The numbers of a TMX document's CSV layer data.
std::vector<long> csvValues(const std::string& doc) {
    // The tag is 21 characters long, which is the step used below to reach the first number. Only
    // the first layer's data is read; a document without the tag or its end gives an empty list,
    // so callers that compare two documents should also check the count.
    const std::size_t open = doc.find("<data encoding=\"csv\">");
    const std::size_t close = doc.find("</data>", open);
    std::vector<long> values;
    if (open == std::string::npos || close == std::string::npos) return values;
    const std::string body = doc.substr(open + 21, close - open - 21);
    const std::regex number("[0-9]+");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), number); it != std::sregex_iterator(); ++it) {
        values.push_back(std::stol(it->str()));
    }
    return values;
}

// What a map shows of a grid: tile number + 1 in every cell.
std::vector<long> cellValues(const AreaGrid& grid) {
    std::vector<long> values;
    // The tileset's firstgid is 1, so tile 0 is written as 1 and tile 3998 as 3999; a 0 in a map
    // means an empty cell, which no grid value can produce.
    for (TileNumber tile : grid) values.push_back(long{tile} + 1);
    return values;
}

// Tile numbers 0 to 3998, all that Quarnexport writes.
AreaGrid randomOpenableGrid(std::uint32_t seed) {
    // The limits differ by direction: opening takes tile numbers up to 3998, saving only up to
    // 3900. Grids from here can therefore be opened and then refused when saved.
    return test::randomGridUpTo(seed, 3998);
}

// Works on its own copy, so one base grid can serve several cases. Cells are numbered row by row,
// 32 to a row: cell 67 is row 2, column 3. If a cell is listed twice the later pair wins.
AreaGrid gridWith(AreaGrid grid, const std::vector<std::pair<std::size_t, TileNumber>>& cells) {
    for (const auto& [cell, tile] : cells) grid[cell] = tile;
    return grid;
}

// An area file: the grid's 2048 bytes, cut to or filled up to size bytes.
struct Area {
    std::string name;
    Bytes bytes;
};

// The fill byte matters only when size is over 2048; a smaller size just drops the end of the
// file. With size 2047 the low byte of the last tile, cell 1023, is gone.
Area areaOf(const std::string& name, const AreaGrid& grid, std::size_t size = 2048, std::uint8_t fill = 0xFF) {
    Bytes bytes = test::q16Of(grid);
    bytes.resize(size, fill);
    return Area{name, bytes};
}

// The areas both opening and saving are tried on.
std::vector<Area> differentialAreas() {
    // Each entry's name becomes a file name in the test's folder, so names must be unique and must
    // work as the stem of .q16 and .tmx files.
    std::vector<Area> areas;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        areas.push_back(areaOf("random" + std::to_string(seed), test::randomImportableGrid(seed)));
        areas.push_back(areaOf("random-to-3998-" + std::to_string(seed), randomOpenableGrid(seed)));
    }
    const AreaGrid zeros{};
    // Puts marked tiles at the ends of rows and of the area: cell 31 ends row 0, cell 32 starts
    // row 1, and 1022 and 1023 are the last two. A row or byte order slip at a border shows here.
    areas.push_back(areaOf("edges", gridWith(zeros, {{1, 3900}, {31, 9}, {32, 3900}, {1022, 999}, {1023, 3900}})));
    // One past what a save accepts but well within what opens, so the open and save tests must
    // come to different answers on this area.
    areas.push_back(areaOf("3901", gridWith(zeros, {{500, 3901}})));
    areas.push_back(areaOf("3998", gridWith(zeros, {{1023, 3998}})));
    // The first number that does not open, beside 3998 above, the last that does; cell 67 is
    // neither at the start of a row nor of the area.
    areas.push_back(areaOf("3999", gridWith(zeros, {{67, 3999}})));
    areas.push_back(areaOf("4000", gridWith(zeros, {{67, 4000}})));
    areas.push_back(areaOf("65535", gridWith(zeros, {{1023, 65535}})));
    // Two bad tiles, where only one gets named. In the file cell 32 sits at byte 4 and cell 2 at
    // byte 8, so a reader reporting in file order would name cell 32, while one that goes by cell
    // number names cell 2.
    areas.push_back(areaOf("lowest-cell-wins", gridWith(zeros, {{32, 5000}, {2, 3999}})));
    areas.push_back(areaOf("empty-file", zeros, 0));
    // 1024 bytes hold the first 16 rows: two rows take 16 blocks of 8 bytes, 128 bytes in all, and
    // 1024 / 128 is 8 pairs of rows. The first cell without bytes is 512.
    areas.push_back(areaOf("half-file", zeros, 1024));
    areas.push_back(areaOf("2047-bytes", zeros, 2047));  // the last low byte reads as 0xFF: tile 255
    areas.push_back(areaOf("2046-bytes", zeros, 2046));  // the last tile reads as 0xFFFF
    // Here the grid's 2048 bytes are followed by 1952 bytes of 0xFF. They stand past the last
    // cell, so they show whether a reader stops after 1024 tiles.
    areas.push_back(areaOf("longer-file", zeros, 4000, 0xFF));
    return areas;
}

// One line of the jobs report, taken apart. A true ok with an empty message is a plain success; a
// true ok with a message is a success that came with a warning.
struct JobResult {
    bool ok;
    std::string message;  // of a refusal, or the warning of an area that opened
};

class TiledExtension : public ::testing::Test {
protected:
    test::TempDir dir;

    void SetUp() override {
        if (test::tiledProgram().empty()) GTEST_SKIP() << skipped("the Q16 area format was not tried in Tiled");
        test::writeTileset(dir.path());
    }

    // Relative file names in args are resolved in the test's folder, as with program below, so
    // both routes can be given the same names.
    test::RunResult tiled(const std::vector<std::string>& args) { return test::runTiled(dir.path(), args, {extension}); }
    // For Quarnexport and Quarnimport, and Quarnpack too, exit status 1 is the success the tests
    // expect. Tiled and Quarnworld use 0, so take care which convention a check needs.
    test::RunResult program(const char* exe, const std::string& from, const std::string& to) {
        return test::runProgram(exe, {from, to}, dir.path());
    }

    // Runs the jobs (see jobs.js) in one Tiled start.
    std::vector<JobResult> jobs(const std::vector<std::string>& lines) {
        // Tiled is asked to convert list.q16jobs to JSON, and reading that list is what sets the
        // job script to work. The results come back in list.q16jobs.report, one line a job in the
        // order of the list; done.json is not looked at.
        std::string list;
        for (const std::string& line : lines) list += line + "\n";
        test::writeFile(dir / "list.q16jobs", list);
        const test::RunResult run =
            test::runTiled(dir.path(), {"--export-map", "json", "list.q16jobs", "done.json"}, {extension, QUARN_JOBS_SCRIPT});
        // An EXPECT and not an ASSERT, since GoogleTest's fatal checks need a function returning
        // void and this one returns the results.
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<JobResult> results;
        std::istringstream report(fs::exists(dir / "list.q16jobs.report") ? test::readText(dir / "list.q16jobs.report") : "");
        for (std::string line; std::getline(report, line);) {
            // The longer prefix is tried before the bare "ok". The cuts follow the prefixes: "ok
            // warned " is 10 characters and "refused " is 8, so "refused Cannot save ..." leaves
            // "Cannot save ...".
            if (line.starts_with("ok warned ")) results.push_back(JobResult{true, line.substr(10)});
            else results.push_back(line == "ok" ? JobResult{true, ""} : JobResult{false, line.substr(8)});
        }
        EXPECT_EQ(results.size(), lines.size()) << run.output;
        // Callers index the results by job number. If Tiled stopped early the missing ones become
        // failures reading "no report", so the test goes on to show the case concerned without
        // reading past the end.
        results.resize(lines.size(), JobResult{false, "no report"});
        return results;
    }
};

// The extension is tested with Tiled 1.8.2 (Debian's) and 1.12.2: the log
// of a run says which of them ran it.
TEST(TiledVersion, IsOneTheExtensionIsTestedWith) {
    if (test::tiledProgram().empty()) GTEST_SKIP() << skipped("no Tiled version was asked");
    test::TempDir dir;
    const test::RunResult run = test::runTiled(dir.path(), {"--version"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::smatch version;
    // Kept as a named string because the match holds positions inside it and is read further down.
    // Taking the first line alone lets the pattern demand a full match even if Tiled prints more
    // after it.
    const std::string output = run.output.substr(0, run.output.find('\n'));
    ASSERT_TRUE(std::regex_match(output, version, std::regex("Tiled ([0-9]+)\\.([0-9]+)\\.([0-9]+)"))) << run.output;
    // The groups are major, minor and patch: "Tiled 1.12.2" gives 12 here. The patch number has to
    // be there but is not restricted.
    const int minor = std::stoi(version[2]);
    EXPECT_TRUE(version[1] == "1" && minor >= 8 && minor <= 12) << output << " is not between 1.8 and 1.12";
    std::cout << "The Tiled tests ran " << output << " (" << test::tiledProgram() << ")\n";
}

// Covers the plain command line without the job script: listing the formats, area to TMX, area to
// JSON, TMX to area, and the two messages a user would see when an area does not open.
TEST_F(TiledExtension, FormatIsRegisteredAndConvertsOnTheCommandLine) {
    const test::RunResult formats = tiled({"--export-formats"});
    ASSERT_EQ(formats.status, 0) << formats.output;
    // The line breaks around the name make this match a whole line of the list, so another format
    // whose name merely contains q16 would not count.
    EXPECT_NE(formats.output.find("\n q16\n"), std::string::npos) << "q16.js did not load:\n" << formats.output;

    // The first three cells carry the lowest tile number, the highest that can be saved and the
    // highest that can be opened; the rest is random within the range for opening.
    const AreaGrid grid = gridWith(randomOpenableGrid(9), {{0, 0}, {1, 3900}, {2, 3998}});
    test::writeFile(dir / "a.q16", test::q16Of(grid));
    const test::RunResult toTmx = tiled({"--export-map", "tmx", "a.q16", "a.tmx"});
    ASSERT_EQ(toTmx.status, 0) << toTmx.output;
    const std::string tmx = test::readText(dir / "a.tmx");
    EXPECT_EQ(csvValues(tmx), cellValues(grid));
    EXPECT_NE(tmx.find("orientation=\"orthogonal\" renderorder=\"right-down\" width=\"32\" height=\"32\" "
                       "tilewidth=\"16\" tileheight=\"16\" infinite=\"0\""), std::string::npos) << tmx.substr(0, 400);
    // The area's tileset is QUAR16.tsx itself, as in Quarnexport's documents, not a copy.
    EXPECT_NE(tmx.find("\n <tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>\n"), std::string::npos) << tmx.substr(0, 400);

    const test::RunResult toJson = tiled({"--export-map", "json", "a.q16", "a.json"});
    ASSERT_EQ(toJson.status, 0) << toJson.output;
    const std::string json = test::readText(dir / "a.json");
    // The search text is 8 characters long, so data + 8 is the first number and the next ']' ends
    // the array. The array is wrapped in a CSV data tag below only to let csvValues read it.
    const std::size_t data = json.find("\"data\":[");
    ASSERT_NE(data, std::string::npos) << json.substr(0, 400);
    EXPECT_EQ(csvValues("<data encoding=\"csv\">" + json.substr(data + 8, json.find(']', data) - data - 8) + "</data>"),
              cellValues(grid));

    // The other direction uses a grid kept to the range for saving, since a tile number from 3901
    // to 3998 would be refused. The input is the document Quarnexport is expected to write, so no
    // program of the other route has to run.
    const AreaGrid importable = test::randomImportableGrid(4);
    test::writeFile(dir / "b.tmx", test::expectedDocument(importable));
    const test::RunResult toQ16 = tiled({"--export-map", "q16", "b.tmx", "b.q16"});
    ASSERT_EQ(toQ16.status, 0) << toQ16.output;
    EXPECT_EQ(test::readFile(dir / "b.q16"), test::q16Of(importable));

    // What Tiled says when it cannot open an area.
    test::writeFile(dir / "bad.q16", test::q16Of(gridWith(AreaGrid{}, {{67, 4000}})));
    const test::RunResult bad = tiled({"--export-map", "tmx", "bad.q16", "bad.tmx"});
    EXPECT_NE(bad.status, 0);
    // Cell 67 is 2 * 32 + 3, hence row 2, column 3. The message has to carry the file's name, the
    // cell and the offending number together.
    EXPECT_NE(bad.output.find("bad.q16: Error-#0 reading tilemap at 67 (row 2, column 3): tile number 4000; "
                              "a map carries tile numbers 0 to 3998"), std::string::npos) << bad.output;
    // The folder Tiled runs in does have a tileset, but the area now lies in a subfolder that has
    // none. The error shows that the extension looks beside the area and not in the working
    // folder.
    fs::create_directory(dir / "elsewhere");
    test::writeFile(dir / "elsewhere" / "a.q16", test::q16Of(grid));
    const test::RunResult noTileset = tiled({"--export-map", "tmx", "elsewhere/a.q16", "c.tmx"});
    EXPECT_NE(noTileset.status, 0);
    EXPECT_NE(noTileset.output.find("No QUAR16.tsx beside a.q16: copy the QUAR16.tsx that comes with the Quarn tools "
                                    "(dist/QUAR16.tsx, also in the Windows zip) into elsewhere"), std::string::npos)
        << noTileset.output;
}

TEST_F(TiledExtension, OpensWhatQuarnexportWrites) {
    const std::vector<Area> areas = differentialAreas();
    std::vector<std::string> lines;
    for (const Area& area : areas) {
        test::writeFile(dir / (area.name + ".q16"), area.bytes);
        lines.push_back("open " + area.name + ".q16 " + area.name + ".tiled.tmx");
    }
    // All areas go through one start of Tiled, and Quarnexport is run on each of them afterwards.
    // The two write different names, NAME.tiled.tmx and NAME.tmx, so neither result can be
    // mistaken for the other.
    const std::vector<JobResult> opened = jobs(lines);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const std::string& name = areas[i].name;
        SCOPED_TRACE(name);
        const test::RunResult exported = program(QUARNEXPORT_EXE, name + ".q16", name + ".tmx");
        // Fatal, because which of the two checks below applies depends on both routes having given
        // the same answer.
        ASSERT_EQ(opened[i].ok, exported.status == 1) << exported.output << opened[i].message;
        if (opened[i].ok) {
            const std::vector<long> cells = csvValues(test::readText(dir / (name + ".tiled.tmx")));
            // Without the count, two documents that csvValues could not read would both give empty
            // lists and compare equal.
            EXPECT_EQ(cells.size(), 1024u);
            EXPECT_EQ(cells, csvValues(test::readText(dir / (name + ".tmx"))));
        } else {
            // "Error-#0 reading tilemap at 67\n" becomes "NAME.q16: Error-#0 reading tilemap at 67 (row 2, ..."
            const std::string line = exported.output.substr(0, exported.output.find('\n'));
            // rfind with position 0 is a test for a prefix: the extension's message must begin
            // with Quarnexport's own first line, after the file name, and go on with the row and
            // column.
            EXPECT_EQ(opened[i].message.rfind(name + ".q16: " + line + " (row ", 0), 0u)
                << opened[i].message << "\nQuarnexport: " << exported.output;
        }
    }
}

// An area opens whatever the image holds, as a TMX map does: tiles past the
// image get Tiled's missing-tile marks, and the first of them is named.
TEST_F(TiledExtension, OpensAreasWithTilesPastASmallerTilesetImage) {
    // QUAR16.bmp cut to its first 32 rows of pixels, written bottom-up: 64 x 2 tiles.
    Bytes bmp = test::readFile(dir / "QUAR16.bmp");
    // File header, info header and a palette of 256 entries of 4 bytes come to 1078. One byte a
    // pixel and 1024 pixels a row put the new file at 1078 + 32768 = 33846 bytes.
    const std::size_t pixels = 14 + 40 + 256 * 4;
    bmp.resize(pixels + 1024 * 32);
    // The cut image must also say that it is smaller. Both fields are 4 bytes, low byte first: the
    // height at offset 22 becomes 32, and the file size at offset 2 becomes 33846, that is 0x8436,
    // stored as 36 84 00 00.
    for (int i = 0; i < 4; ++i) {
        bmp[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(32u >> (8 * i));
        bmp[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bmp.size() >> (8 * i));
    }
    test::writeFile(dir / "QUAR16.bmp", bmp);
    AreaGrid within{};
    // 37 and 128 share no factor, so any 128 cells in a row use each tile of the cut image once
    // and none goes past tile 127.
    for (std::size_t cell = 0; cell < within.size(); ++cell) within[cell] = static_cast<TileNumber>(cell * 37 % 128);
    test::writeFile(dir / "within.q16", test::q16Of(within));
    // 128 is the first number the image no longer holds. The second bad tile at cell 900 is there
    // to show that just the first one is named.
    test::writeFile(dir / "beyond.q16", test::q16Of(gridWith(within, {{70, 128}, {900, 3000}})));
    const std::vector<JobResult> opened = jobs({"open within.q16 within.tmx", "open beyond.q16 beyond.tmx"});
    ASSERT_TRUE(opened[0].ok) << opened[0].message;
    const std::string tmx = test::readText(dir / "within.tmx");
    EXPECT_EQ(csvValues(tmx), cellValues(within));
    EXPECT_NE(tmx.find("<tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>"), std::string::npos) << tmx.substr(0, 400);
    ASSERT_TRUE(opened[1].ok);
    EXPECT_EQ(opened[1].message, "beyond.q16: tile number 128 at cell 70 (row 2, column 6) is not in QUAR16.tsx: the "
                                 "image " + fs::canonical(dir.path()).generic_string() +
                                 "/QUAR16.bmp of the tileset 'QUAR16' holds 128 tiles, too few for tile number 128");
    // A warning must not cost any data: 128 and 3000 are still in the saved map although the image
    // has no picture for them.
    EXPECT_EQ(csvValues(test::readText(dir / "beyond.tmx")), cellValues(gridWith(within, {{70, 128}, {900, 3000}})));
}

// A map as Tiled saves one: LF line ends, CSV data.
struct Layer {
    // Goes into the document as it stands, without escaping, so a name must not hold characters
    // that XML treats specially.
    std::string name;
    std::vector<std::uint32_t> cells;  // global tile ids, width x height of the map
    // Puts the layer inside a group of its own, to check that tiles are also found in layers that
    // are not at the top level of the map.
    bool inGroup = false;
};

// Each layer must bring width * height cells. A second tileset starting at 4033 leaves ids 1 to
// 4032 to QUAR16, so id 4033 is tile 0 of OTHER and 4038 is its tile 5.
std::string tiledMap(int width, int height, const std::vector<Layer>& layers, bool secondTileset = false) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<map version=\"1.8\" tiledversion=\"1.8.2\" orientation=\"orthogonal\" renderorder=\"right-down\" "
                      "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
                      "\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"9\" nextobjectid=\"1\">\n"
                      " <tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>\n";
    if (secondTileset) doc += " <tileset firstgid=\"4033\" source=\"OTHER.tsx\"/>\n";
    // One counter serves groups, tile layers and the object layer at the end, since ids are unique
    // across all the layers of a map.
    int id = 1;
    for (const Layer& layer : layers) {
        if (layer.inGroup) doc += " <group id=\"" + std::to_string(id++) + "\" name=\"Group\">\n";
        doc += " <layer id=\"" + std::to_string(id++) + "\" name=\"" + layer.name + "\" width=\"" +
               std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">\n  <data encoding=\"csv\">\n";
        for (std::size_t i = 0; i < layer.cells.size(); ++i) {
            doc += std::to_string(layer.cells[i]);
            if (i + 1 < layer.cells.size()) doc += ",";
            // Breaks the line after the last cell of each row: with width 32 after cells 31, 63
            // and so on. The comma has been written by then, and the very last cell gets none.
            if (i % static_cast<std::size_t>(width) == static_cast<std::size_t>(width) - 1) doc += "\n";
        }
        doc += "</data>\n </layer>\n";
        if (layer.inGroup) doc += " </group>\n";
    }
    // Every map built here ends with an object layer that has no objects, so each of these saves
    // also has to pass over a layer without tiles.
    return doc + " <objectgroup id=\"" + std::to_string(id) + "\" name=\"Objects\"/>\n</map>\n";
}

// The pairs in set are written as they are, as ids and not as tile numbers: 3902 stands for tile
// 3901, 0 for an empty cell, and the flip bits can be added on top. The grid's own cells do get
// the plus 1.
std::vector<std::uint32_t> gids(const AreaGrid& grid, const std::vector<std::pair<std::size_t, std::uint32_t>>& set = {}) {
    std::vector<std::uint32_t> cells;
    for (TileNumber tile : grid) cells.push_back(std::uint32_t{tile} + 1);
    for (const auto& [cell, gid] : set) cells[cell] = gid;
    return cells;
}

// QUAR16.tsx must already be in the folder and still be the unchanged one. The copy differs in its
// name only, so a tile from it looks just like the area's own and can be told apart by its tileset
// alone.
void writeOtherTileset(const fs::path& dir) {
    std::string tsx = test::readText(dir / "QUAR16.tsx");
    tsx.replace(tsx.find("name=\"QUAR16\""), 13, "name=\"OTHER\"");
    test::writeFile(dir / "OTHER.tsx", tsx);
}

// Tiled keeps flips in the top bits of an id: 0x80000000 is horizontal, 0x40000000 vertical,
// 0x20000000 anti-diagonal. Combined with 7 this is tile 6, mirrored.
const std::uint32_t flippedHorizontally = 0x80000000u;

TEST_F(TiledExtension, SavesWhatQuarnimportWrites) {
    // Every area again, saved straight after opening; then maps as
    // documents: Quarnexport's, Tiled's own, and ones holding a cell that
    // Quarnimport refuses.
    writeOtherTileset(dir.path());
    std::vector<std::string> names;
    std::vector<std::string> lines;
    for (const Area& area : differentialAreas()) {
        test::writeFile(dir / (area.name + ".q16"), area.bytes);
        // Areas that do not open are left out, since there is no map of them to save. The others
        // are saved from three sources: the area itself, Quarnexport's document and the map Tiled
        // makes of the area.
        if (program(QUARNEXPORT_EXE, area.name + ".q16", area.name + ".tmx").status != 1) continue;
        names.push_back(area.name + ".q16");
        names.push_back(area.name + ".tmx");
        lines.push_back("open " + area.name + ".q16 " + area.name + ".tiled.tmx");
    }
    const AreaGrid grid = test::randomImportableGrid(11);
    // Each map but the last has one cell that Quarnimport refuses. The last two stand on either
    // side of the limit: id 3902 is tile 3901 and refused, id 3901 is tile 3900 and accepted.
    const std::vector<std::pair<std::string, std::string>> maps = {
        {"flipped.tmx", tiledMap(32, 32, {{"Tile Layer 1", gids(grid, {{5, flippedHorizontally | 7}})}})},
        {"empty-cell.tmx", tiledMap(32, 32, {{"Tile Layer 1", gids(grid, {{40, 0}})}})},
        {"other-tileset.tmx", tiledMap(32, 32, {{"Tile Layer 1", gids(grid, {{1023, 4033}})}}, true)},
        {"tile-3901.tmx", tiledMap(32, 32, {{"Tile Layer 1", gids(grid, {{77, 3902}})}})},
        {"tile-3900.tmx", tiledMap(32, 32, {{"Tile Layer 1", gids(grid, {{77, 3901}})}})},
    };
    for (const auto& [name, doc] : maps) {
        test::writeFile(dir / name, doc);
        names.push_back(name);
    }
    // This run has to come before the saves, because it writes the .tiled.tmx files that are used
    // as sources there.
    for (const JobResult& open : jobs(lines)) ASSERT_TRUE(open.ok) << open.message;  // Tiled's maps of the areas
    // Takes the output name, the word after the last space: "open edges.q16 edges.tiled.tmx" gives
    // "edges.tiled.tmx".
    for (const std::string& line : lines) names.push_back(line.substr(line.rfind(' ') + 1));

    std::vector<std::string> saves;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Both routes start from the same old bytes, different for each source. A successful save
        // has to replace all of them, and a refusal that cut or cleared one of the files would
        // show as a difference.
        const Bytes old = test::randomBytes(2048, static_cast<std::uint32_t>(i));
        test::writeFile(dir / ("saved" + std::to_string(i) + ".q16"), old);
        test::writeFile(dir / ("imported" + std::to_string(i) + ".q16"), old);
        saves.push_back("save " + names[i] + " saved" + std::to_string(i) + ".q16");
    }
    const std::vector<JobResult> saved = jobs(saves);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string number = std::to_string(i);
        // Quarnimport reads the document; an area is read as Quarnexport writes it.
        std::string document = names[i];
        // Quarnimport cannot take an area as its input, so "edges.q16" is swapped for "edges.tmx",
        // which Quarnexport wrote from it further up.
        if (document.ends_with(".q16")) document = document.substr(0, document.size() - 4) + ".tmx";
        const test::RunResult imported = program(QUARNIMPORT_EXE, document, "imported" + number + ".q16");
        // Not fatal, so one source on which the routes disagree does not hide the results for the
        // others.
        EXPECT_EQ(saved[i].ok, imported.status == 1) << saved[i].message << "\nQuarnimport: " << imported.output;
        EXPECT_EQ(test::readFile(dir / ("saved" + number + ".q16")), test::readFile(dir / ("imported" + number + ".q16")));
    }
}

// One map and what saving it must say. The name makes both NAME.tmx and NAME.q16 in the same
// folder and is quoted in the message, so it has to be unique.
struct Refusal {
    const char* name;
    std::string map;
    std::string message;  // after "Cannot save NAME.q16 as a Q16 area: "; empty: saved
};

// An infinite map as Tiled saves one: the cells in four chunks of 16 x 16.
std::string infiniteMap(const std::vector<std::uint32_t>& cells) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<map version=\"1.8\" tiledversion=\"1.8.2\" orientation=\"orthogonal\" renderorder=\"right-down\" "
                      "width=\"32\" height=\"32\" tilewidth=\"16\" tileheight=\"16\" infinite=\"1\" nextlayerid=\"2\" "
                      "nextobjectid=\"1\">\n <tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>\n"
                      " <layer id=\"1\" name=\"Ground\" width=\"32\" height=\"32\">\n  <data encoding=\"csv\">\n";
    // Chunks run left to right, then down: chunk 1 starts at 16,0 and chunk 2 at 0,16. The cell at
    // x 1, y 0 of chunk 3 is therefore cell 16 * 32 + 16 + 1 = 529 of the area.
    for (int chunk = 0; chunk < 4; ++chunk) {
        const int x0 = chunk % 2 * 16, y0 = chunk / 2 * 16;
        doc += "   <chunk x=\"" + std::to_string(x0) + "\" y=\"" + std::to_string(y0) + "\" width=\"16\" height=\"16\">\n";
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                doc += std::to_string(cells[static_cast<std::size_t>((y0 + y) * 32 + x0 + x)]);
                // Each chunk is a list of its own, so the comma is missing after the last of its
                // 256 cells and not just at the end of the layer.
                if (y < 15 || x < 15) doc += ",";
            }
            doc += "\n";
        }
        doc += "</chunk>\n";
    }
    return doc + "  </data>\n </layer>\n</map>\n";
}

std::vector<Refusal> refusals() {
    // Shared by four cases, because mirrored, rotated and anti-diagonally flipped tiles must all
    // be refused in the same words.
    const std::string flipped = " is flipped or rotated; an area holds tiles as the tileset has them, so paint that cell "
                                "again without flipping or rotating the tile";
    // The test that uses these cases builds the same grid from seed 21 to check the one save that
    // succeeds, so the two seeds must be changed together.
    const AreaGrid grid = test::randomImportableGrid(21);
    const std::vector<std::uint32_t> cells = gids(grid);
    const std::vector<std::uint32_t> none(1024, 0);
    // All cells hold id 5, a valid tile, and the counts fit the odd sizes, so the size of the map
    // is the one thing left to refuse.
    std::vector<std::uint32_t> wide(31 * 32, 5), tall(32 * 33, 5);
    // The cases differ from a map that can be saved by one feature each. In TwoTileLayers the
    // upper layer is full of tile 0 apart from an empty cell 3, so a partly filled layer still
    // counts as holding tiles. Id 0xA0000000 with 7 sets the horizontal and the anti-diagonal bit,
    // which is how Tiled stores a quarter turn.
    return {
        {"Narrower", tiledMap(31, 32, {{"Tile Layer 1", wide}}), "the map is 31 x 32 tiles; an area is 32 x 32 tiles"},
        {"Taller", tiledMap(32, 33, {{"Tile Layer 1", tall}}), "the map is 32 x 33 tiles; an area is 32 x 32 tiles"},
        {"TwoTileLayers", tiledMap(32, 32, {{"Ground", cells}, {"Top", gids(AreaGrid{}, {{3, 0}})}}),
         "the tile layers 'Ground' and 'Top' both hold tiles; an area is one layer"},
        {"SecondLayerInAGroup", tiledMap(32, 32, {{"Ground", cells}, {"Houses", cells, true}}),
         "the tile layers 'Ground' and 'Houses' both hold tiles; an area is one layer"},
        {"NoTiles", tiledMap(32, 32, {{"Ground", none}}), "no tile layer holds a tile; every cell of an area holds one"},
        {"EmptyCell", tiledMap(32, 32, {{"Ground", gids(grid, {{40, 0}})}}),
         "cell 40 (row 1, column 8) is empty; every cell of an area holds a tile"},
        {"Flipped", tiledMap(32, 32, {{"Ground", gids(grid, {{5, 0x40000000u | 7}})}}),
         "the tile at cell 5 (row 0, column 5)" + flipped},
        {"Infinite", infiniteMap(cells), "the map is infinite; an area is 32 x 32 tiles"},
        {"Rotated", tiledMap(32, 32, {{"Ground", gids(grid, {{6, 0xA0000000u | 7}})}}),
         "the tile at cell 6 (row 0, column 6)" + flipped},
        {"FlippedAntiDiagonally", tiledMap(32, 32, {{"Ground", gids(grid, {{6, 0x20000000u | 7}})}}),
         "the tile at cell 6 (row 0, column 6)" + flipped},
        {"OtherTileset", tiledMap(32, 32, {{"Ground", gids(grid, {{1023, 4033 + 5}})}}, true),
         "the tile at cell 1023 (row 31, column 31) is tile 5 of the tileset 'OTHER'; an area holds tiles of the map's "
         "first tileset only"},
        {"Tile3901", tiledMap(32, 32, {{"Ground", gids(grid, {{77, 3902}})}}),
         "cell 77 (row 2, column 13) holds tile number 3901; an area holds tile numbers 0 to 3900"},
        // Saved: an empty tile layer and an object layer beside the one that holds the tiles.
        {"EmptyLayerBeside", tiledMap(32, 32, {{"Empty", none}, {"Ground", cells}}), ""},
    };
}

TEST_F(TiledExtension, RefusedSavesLeaveTheAreaFileAsItWas) {
    writeOtherTileset(dir.path());
    const std::vector<Refusal> cases = refusals();
    // The same random bytes are put under every target name before Tiled starts, so a target that
    // was opened for writing and then given up would no longer match.
    const Bytes old = test::randomBytes(2048, 5);
    std::vector<std::string> lines;
    for (const Refusal& c : cases) {
        test::writeFile(dir / (std::string(c.name) + ".tmx"), c.map);
        test::writeFile(dir / (std::string(c.name) + ".q16"), old);
        lines.push_back(std::string("save ") + c.name + ".tmx " + c.name + ".q16");
    }
    const std::vector<JobResult> results = jobs(lines);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Refusal& c = cases[i];
        SCOPED_TRACE(c.name);
        const Bytes after = test::readFile(dir / (std::string(c.name) + ".q16"));
        // The accepted case must hold the grid's bytes exactly: the empty tile layer in front of
        // the one with tiles must not be taken for the area.
        if (c.message.empty()) {
            EXPECT_TRUE(results[i].ok) << results[i].message;
            EXPECT_EQ(after, test::q16Of(test::randomImportableGrid(21)));
        } else {
            EXPECT_FALSE(results[i].ok);
            EXPECT_EQ(results[i].message, std::string("Cannot save ") + c.name + ".q16 as a Q16 area: " + c.message);
            EXPECT_EQ(after, old);
        }
    }
}

// What a map holds beside its one tile layer of tiles is named when it is
// saved as an area; a file under a .q16 name that Tiled saved in another
// format is an error.
TEST_F(TiledExtension, ASaveSaysWhatTheAreaDoesNotKeep) {
    const AreaGrid grid = test::randomImportableGrid(31);
    std::string csv;
    // Written by hand as one long line of ids, tile number plus 1, with a line break after the
    // last. It goes into the kept layer of the document below.
    for (std::size_t i = 0; i < grid.size(); ++i) csv += std::to_string(grid[i] + 1) + (i + 1 < grid.size() ? "," : "\n");
    std::string empty;
    // 1023 zeros with commas and a last one without make the 1024 cells of a layer that holds no
    // tile. It is used twice, at the top level and inside the group.
    for (int i = 0; i < 1023; ++i) empty += "0,";
    empty += "0\n";
    // The plain map is the control: the same grid with nothing beside it must be saved without a
    // word.
    test::writeFile(dir / "plain.tmx", test::expectedDocument(grid));
    test::writeFile(dir / "extras.tmx",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"32\" height=\"32\" "
        "tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"9\" nextobjectid=\"3\">\n"
        " <properties>\n  <property name=\"a\" value=\"1\"/>\n  <property name=\"b\" value=\"2\"/>\n </properties>\n"
        " <tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>\n"
        " <layer id=\"1\" name=\"Ground\" width=\"32\" height=\"32\">\n"
        "  <properties>\n   <property name=\"x\" value=\"3\"/>\n  </properties>\n"
        "  <data encoding=\"csv\">\n" + csv + "</data>\n </layer>\n"
        " <layer id=\"2\" name=\"Top\" width=\"32\" height=\"32\">\n  <data encoding=\"csv\">\n" + empty + "</data>\n </layer>\n"
        " <objectgroup id=\"3\" name=\"Doors\">\n  <object id=\"1\" x=\"16\" y=\"16\"/>\n  <object id=\"2\" x=\"32\" y=\"16\"/>\n"
        " </objectgroup>\n"
        " <imagelayer id=\"4\" name=\"Sky\"/>\n"
        " <group id=\"5\" name=\"Houses\">\n  <layer id=\"6\" name=\"Roofs\" width=\"32\" height=\"32\">\n"
        "   <data encoding=\"csv\">\n" + empty + "</data>\n  </layer>\n </group>\n"
        "</map>\n");
    // The order of these jobs matters. The save of plain.q16 accounts for the first "saved
    // plain.q16" and is used up by it, so the second is an error. Nothing was saved through the
    // format as other.q16, which is an error at once, and plain.tmx is no area name, so it passes.
    const std::vector<JobResult> results = jobs({"save plain.tmx plain.q16", "save extras.tmx extras.q16",
                                                 "saved plain.q16 x", "saved plain.q16 x", "saved other.q16 x",
                                                 "saved plain.tmx x"});
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].message, "");
    EXPECT_TRUE(results[1].ok);
    // The list follows the document from top to bottom: the map itself, then each layer in turn.
    // The group and the layer inside it are named separately, and the kept layer appears because
    // of its properties only.
    EXPECT_EQ(results[1].message, "Saved extras.q16 without what an area cannot keep (it keeps the tiles of one tile "
                                  "layer): the map's properties 'a', 'b'; the properties 'x' of the tile layer "
                                  "'Ground'; the tile layer 'Top'; the object layer 'Doors' (2 objects); the image "
                                  "layer 'Sky'; the group layer 'Houses'; the tile layer 'Roofs'");
    // What was left out must not have changed what was kept: both saves give the same area bytes.
    for (const char* area : {"plain.q16", "extras.q16"}) EXPECT_EQ(test::readFile(dir / area), test::q16Of(grid)) << area;
    // Saved through the format: nothing to say. Saved by Tiled otherwise: an error.
    EXPECT_TRUE(results[2].ok) << results[2].message;
    const std::string another = " was saved in another format than a Q16 area, so it holds no area now: save it again "
                                "with File > Save As and the file type \"Q16 area (*.q16)\"";
    EXPECT_FALSE(results[3].ok);
    EXPECT_EQ(results[3].message, "plain.q16" + another);
    EXPECT_FALSE(results[4].ok);
    EXPECT_EQ(results[4].message, "other.q16" + another);
    EXPECT_TRUE(results[5].ok) << results[5].message;
}

// An 8-bit BMP of width x height pixels, all black.
void writeBmp(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    test::writeFile(path, test::greyBmp(width, height));
}

// The Q16 file of the area the documents hold: cell i (row i / 32, column
// i % 32) has tile number 37 * i mod 3901, big-endian at offset
// 8 * (16 * (row / 2) + column / 2) + 4 * (row % 2) + 2 * (column % 2).
Bytes documentsArea() {
    // Works the layout out from the formula with none of the shared helpers, so a mistake in those
    // cannot cancel itself out.
    Bytes q16(2048, 0);
    for (std::size_t i = 0; i < 1024; ++i) {
        // Cell 33 is row 1, column 1 with tile 1221, or 0x04C5, stored as 04 C5 at offset 4 + 2 =
        // 6. Cell 1023 has tile 37851 mod 3901 = 2742 and ends the file at offset 8 * 255 + 6 =
        // 2046.
        const std::size_t row = i / 32, column = i % 32, tile = 37 * i % 3901;
        const std::size_t at = 8 * (16 * (row / 2) + column / 2) + 4 * (row % 2) + 2 * (column % 2);
        q16[at] = static_cast<std::uint8_t>(tile >> 8);
        q16[at + 1] = static_cast<std::uint8_t>(tile & 0xFF);
    }
    return q16;
}

// The documents of tests/import/documents (Tiled saved them) and hand-made
// ones, saved by the extension from the map Tiled reads, and read by
// Quarnimport: the same Q16 bytes, or both refuse and leave the file.
TEST_F(TiledExtension, SavesEveryDocumentAsQuarnimportReadsIt) {
    // What the documents name beside them: the area's tileset under other
    // names, and a tileset image of 16 tiles.
    fs::create_directory(dir / "again");
    test::writeTileset(dir / "again");
    fs::copy_file(dir / "QUAR16.tsx", dir / "tiles.tsx");
    writeBmp(dir / "extra.bmp", 64, 64);
    std::vector<std::string> names;
    // The order in which a folder is listed is not fixed. The numbers in the output names come
    // from the position in names, so they hold within one run only, and failures are reported by
    // document name.
    for (const auto& entry : fs::directory_iterator(QUARN_DOCUMENTS_DIR)) {
        const std::string name = entry.path().filename().string();
        // Documents without a map element are no Tiled maps.
        if (!name.ends_with(".tmx") || name.starts_with("bare-")) continue;
        // Copied into the test's folder and not read in place, so that the tileset names inside
        // the documents lead to the files prepared above.
        fs::copy_file(entry.path(), dir / name);
        names.push_back(name);
    }
    const std::string exported = test::readText(dir / "exported.tmx");
    // Makes a variant of exported.tmx by replacing the first place where from occurs, and puts it
    // on the list. The text must be there: replace throws when find comes back empty-handed. Line
    // ends in exported.tmx are CRLF, so the texts to find need \r\n as well.
    const auto handMade = [&](const std::string& name, const std::string& from, const std::string& to) {
        std::string doc = exported;
        doc.replace(doc.find(from), from.size(), to);
        test::writeFile(dir / name, doc);
        names.push_back(name);
    };
    // The same tag as XML sees it, with line breaks and single quotes inside, so a reader that
    // looks for the exact text of the usual tag would miss it.
    handMade("spaced-data-tag.tmx", "<data encoding=\"csv\">\r\n", "<data\r\n   encoding='csv'\r\n  >");
    handMade("five-digits-last.tmx", "\r\n</data>", "0\r\n</data>");  // 2743 becomes 27430
    handMade("flipped-first.tmx", "\r\n1,", "\r\n2147483649,");      // 0x80000001
    // The area's tileset at another firstgid, twice, or none at all.
    const std::string tileset = "<tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>";
    // Moving the tileset to firstgid 5 moves every id by 4 as well: tile 0 is now 5. The tiles
    // stay the same, so the saved area must too.
    std::string atFive = exported;
    atFive.replace(atFive.find(tileset), tileset.size(), "<tileset firstgid=\"5\" source=\"QUAR16.tsx\"/>");
    const std::size_t data = atFive.find("<data encoding=\"csv\">") + 21;
    std::string body = atFive.substr(data, atFive.find("</data>") - data);
    const std::regex digits("[0-9]+");
    std::string shifted;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), digits); it != std::sregex_iterator(); ++it) {
        // Copies what stands between the numbers unchanged and writes each number plus 4, so
        // "1,38" becomes "5,42". Positions count from the start of body, which is why last can be
        // used across matches.
        shifted += body.substr(last, static_cast<std::size_t>(it->position()) - last) + std::to_string(std::stol(it->str()) + 4);
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    // The text after the last number, the line end before the closing tag, is still to be copied.
    shifted += body.substr(last);
    test::writeFile(dir / "firstgid-5.tmx", atFive.replace(data, body.size(), shifted));
    names.push_back("firstgid-5.tmx");
    handMade("same-tileset-twice.tmx", tileset, tileset + "\r\n <tileset firstgid=\"4033\" source=\"QUAR16.tsx\"/>");
    // Done in two steps because handMade replaces one place only. It changes the first cell from 1
    // to 4033 and lists the name; the lines below then add the second tileset that gives this id a
    // meaning, tile 0 again.
    handMade("second-of-the-same.tmx", "\r\n1,", "\r\n4033,");
    std::string twice = test::readText(dir / "second-of-the-same.tmx");
    twice.replace(twice.find(tileset), tileset.size(), tileset + "\r\n <tileset firstgid=\"4033\" source=\"QUAR16.tsx\"/>");
    test::writeFile(dir / "second-of-the-same.tmx", twice);
    handMade("no-tileset.tmx", tileset, "");

    std::vector<std::string> lines;
    const Bytes old = test::randomBytes(2048, 8);
    for (std::size_t i = 0; i < names.size(); ++i) {
        test::writeFile(dir / ("saved" + std::to_string(i) + ".q16"), old);
        test::writeFile(dir / ("imported" + std::to_string(i) + ".q16"), old);
        lines.push_back("save " + names[i] + " saved" + std::to_string(i) + ".q16");
    }
    const std::vector<JobResult> saved = jobs(lines);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string number = std::to_string(i);
        const test::RunResult imported = program(QUARNIMPORT_EXE, names[i], "imported" + number + ".q16");
        // Which documents are refused is not written down here. Quarnimport's answer decides, and
        // the extension has to agree on each.
        EXPECT_EQ(saved[i].ok, imported.status == 1) << saved[i].message << "\nQuarnimport: " << imported.output;
        const Bytes q16 = test::readFile(dir / ("saved" + number + ".q16"));
        // Comparing the files also covers the refusals, where both were given the same old bytes
        // beforehand.
        EXPECT_EQ(q16, test::readFile(dir / ("imported" + number + ".q16")));
        if (!saved[i].ok) {
            EXPECT_EQ(q16, old);
        }
        // The documents both routes read hold the area of make_documents.py.
        // The area's tileset at firstgid 5, or named again with cells of the
        // second name, holds the same tiles.
        if (names[i] == "minimized.tmx" || names[i] == "quar16-twice.tmx" || names[i] == "spaced-data-tag.tmx" ||
            names[i] == "firstgid-5.tmx" || names[i] == "same-tileset-twice.tmx" || names[i] == "second-of-the-same.tmx") {
            // Agreement alone would also hold if both routes refused, or both read a document
            // wrongly. These are therefore checked against bytes worked out apart from either.
            EXPECT_TRUE(saved[i].ok) << saved[i].message;
            EXPECT_EQ(q16, documentsArea());
        }
    }
}

TEST_F(TiledExtension, ATilesetImageTooSmallOrMissing) {
    // QUAR16.tsx over an image of 16 tiles, then over none.
    const std::string tsx = test::readText(dir / "QUAR16.tsx");
    // Cuts out the whole image element, from its opening to the closing \"/>\" inclusive, so that
    // source, width and height can be replaced together.
    const std::string image = tsx.substr(tsx.find("<image "), tsx.find("/>", tsx.find("<image ")) + 2 - tsx.find("<image "));
    std::string small = tsx;
    // 64 x 64 pixels in tiles of 16 make 4 x 4 = 16 tiles, numbers 0 to 15. The size in the
    // tileset agrees with the bitmap written next.
    small.replace(small.find(image), image.size(), "<image source=\"small.bmp\" width=\"64\" height=\"64\"/>");
    writeBmp(dir / "small.bmp", 64, 64);
    AreaGrid low{};
    // Uses just the 16 tiles that the small image holds; high differs from it in cell 70 alone, so
    // that cell must be the one a message names.
    for (std::size_t i = 0; i < low.size(); ++i) low[i] = static_cast<TileNumber>(i % 16);
    const AreaGrid high = gridWith(low, {{70, 2050}});
    test::writeFile(dir / "low.tmx", tiledMap(32, 32, {{"Ground", gids(low)}}));
    test::writeFile(dir / "high.tmx", tiledMap(32, 32, {{"Ground", gids(high)}}));
    test::writeFile(dir / "high-two-tilesets.tmx", tiledMap(32, 32, {{"Ground", gids(high)}}, true));
    test::writeFile(dir / "high.q16", test::q16Of(high));
    // Has to run before the loop rewrites QUAR16.tsx: OTHER keeps the full image, and only the
    // area's own tileset is short of tiles.
    writeOtherTileset(dir.path());
    const Bytes old = test::randomBytes(2048, 3);
    const std::string tooFew = "the image " + (dir / "small.bmp").string() + " of the tileset 'QUAR16' holds 16 tiles, "
                               "too few for tile number 2050";
    const std::string missing = "the image " + (dir / "none.bmp").string() + " of the tileset 'QUAR16' is missing; put "
                                "it there, or point the tileset at an image of your own";
    for (const bool none : {false, true}) {
        SCOPED_TRACE(none ? "no image" : "16 tiles");
        std::string used = small;
        // Changes the file name inside the tileset. No none.bmp is ever written to the folder, so
        // the image is missing while the tileset is still found.
        if (none) used.replace(used.find("small.bmp"), 9, "none.bmp");
        test::writeFile(dir / "QUAR16.tsx", used);
        // Put back in each round, or the second would find the areas saved in the first and the
        // check for an untouched file would mean nothing.
        for (const char* out : {"low.q16", "high-saved.q16", "refused.q16"}) test::writeFile(dir / out, old);
        const std::vector<JobResult> results = jobs({"save low.tmx low.q16", "save high.tmx high-saved.q16",
                                                     "save high-two-tilesets.tmx refused.q16", "open high.q16 high-opened.tmx"});
        // Saved by their tile numbers, as Quarnimport reads the documents.
        EXPECT_TRUE(results[0].ok) << results[0].message;
        EXPECT_EQ(test::readFile(dir / "low.q16"), test::q16Of(low));
        EXPECT_TRUE(results[1].ok) << results[1].message;
        EXPECT_EQ(test::readFile(dir / "high-saved.q16"), test::q16Of(high));
        EXPECT_FALSE(results[2].ok);
        // With one tileset the tile numbers are enough to save by, but with two the save is
        // refused. With 16 tiles the first cell without a picture is 70, and with no image at all
        // it is cell 0.
        EXPECT_EQ(results[2].message, "Cannot save refused.q16 as a Q16 area: the tile at cell " +
                                          std::string(none ? "0 (row 0, column 0)" : "70 (row 2, column 6)") +
                                          " is not in its tileset's image: " + (none ? missing : tooFew));
        EXPECT_EQ(test::readFile(dir / "refused.q16"), old);
        // Opened all the same, as a TMX map is, saying what is wrong.
        EXPECT_TRUE(results[3].ok);
        EXPECT_NE(results[3].message.find(none ? missing : tooFew), std::string::npos) << results[3].message;
        EXPECT_EQ(csvValues(test::readText(dir / "high-opened.tmx")), cellValues(high));
    }
}

// A stand-in packer: a shell script.
void writePacker(const fs::path& file, const std::string& body) {
    test::writeFile(file, "#!/bin/sh\n" + body + "\n");
    // Adds to the rights the new file has. Without the right to execute, the system would not
    // start the script, which is the very case that not-a-program covers.
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(TiledExtension, PackRunStepReadsTheToolsExitStatus) {
    // Quarnpack's convention: 1 after success, 0 after a failure.
    const std::string folder = fs::canonical(dir.path()).generic_string();
    // Prints the number of arguments, the first one and the working folder. The expected "1
    // rom.sfc FOLDER" thus shows that the ROM is the sole argument and that the packer runs in the
    // areas' folder.
    writePacker(dir / "packs", "echo \"$# $1 $(pwd)\"; exit 1");
    writePacker(dir / "fails", "echo 'Error Opening ROM file'; exit 0");
    writePacker(dir / "usage", "echo 'usage: Quarnpack ROM'; exit 2");
    // The shell sends the signal to itself after printing, so the process ends by a signal and not
    // with a status, and there is output to report. The next one does the same without printing.
    writePacker(dir / "crashes", "echo packing; kill -SEGV $$");
    writePacker(dir / "crashes-silently", "kill -ABRT $$");
    test::writeFile(dir / "not-a-program", "not a program\n");  // not executable
    // The octal escapes are UTF-8 bytes that printf writes out; the report must give them back as
    // the letters in the expected line and not byte by byte.
    writePacker(dir / "names", "printf 'Completed \\303\\234ber-Welt \\346\\227\\245\\346\\234\\254\\n'; exit 1");
    // A report line is made of fields with tabs between them: ok or refused, the outcome, what the
    // packer printed and the message. A packer that prints nothing, or never starts, has no output
    // field.
    struct Case {
        const char* packer;
        const char* rom;
        std::string report;  // what jobs.js reports, "FOLDER" for the folder
    };
    const std::vector<Case> cases = {
        {"packs", "rom.sfc", "ok\tpacked\t1 rom.sfc FOLDER\tPacked the overworld of FOLDER into rom.sfc"},
        {"packs", "Über.sfc", "ok\tpacked\t1 Über.sfc FOLDER\tPacked the overworld of FOLDER into Über.sfc"},
        {"names", "rom.sfc", "ok\tpacked\tCompleted Über-Welt 日本\tPacked the overworld of FOLDER into rom.sfc"},
        {"fails", "rom.sfc",
         "refused\tfailed\tError Opening ROM file\tQuarnpack failed: rom.sfc was not packed (see Quarnpack's output "
         "above and Quarnpack-log.txt in FOLDER)"},
        {"usage", "rom.sfc",
         "refused\tfailed\tusage: Quarnpack ROM\tQuarnpack failed (status 2): rom.sfc was not packed (see Quarnpack's "
         "output above and Quarnpack-log.txt in FOLDER)"},
        {"crashes", "rom.sfc",
         "refused\tcrashed\tpacking\tQuarnpack ended by a crash: FOLDER/crashes; rom.sfc was not packed (see "
         "Quarnpack's output above and Quarnpack-log.txt in FOLDER)"},
        {"crashes-silently", "rom.sfc",
         "refused\tcrashed\tQuarnpack ended by a crash: FOLDER/crashes-silently; rom.sfc was not packed (see "
         "Quarnpack's output above and Quarnpack-log.txt in FOLDER)"},
        {"missing", "rom.sfc", "refused\tdid not start\tQuarnpack did not start: FOLDER/missing could not be run"},
        {"not-a-program", "rom.sfc",
         "refused\tdid not start\tQuarnpack did not start: FOLDER/not-a-program could not be run"},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(std::string("pack ") + c.packer + " " + c.rom);
    // The list is written here and not through jobs(), because whole lines are compared. That
    // function knows "ok" alone or "ok warned", and would take a line such as "ok", tab, "packed"
    // for a refusal.
    test::writeFile(dir / "list.q16jobs", [&] {
        std::string list;
        for (const std::string& line : lines) list += line + "\n";
        return list;
    }());
    const test::RunResult run =
        test::runTiled(dir.path(), {"--export-map", "json", "list.q16jobs", "done.json"}, {extension, QUARN_JOBS_SCRIPT});
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream report(test::readText(dir / "list.q16jobs.report"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packer);
        std::string line, expected = c.report;
        std::getline(report, line);
        // Starts from the front again after each replacement, so it comes to an end only as long
        // as the folder's own path does not contain the word FOLDER.
        for (std::size_t at; (at = expected.find("FOLDER")) != std::string::npos;) expected.replace(at, 6, folder);
        EXPECT_EQ(line, expected);
    }
}

// Pack the Overworld in Tiled's editor (action_probe.js): an area of folder A
// opened, the steps of the action, the user's answers.
struct ActionCase {
    const char* name;
    std::vector<std::string> roms;     // made in the folders named: "A/a.smc"
    std::string path;                  // PATH while Tiled runs; "@" is the test's folder
    bool besideExtension;              // a packer in Tiled's extensions folder
    std::string action;                // action.json
    std::vector<std::string> report;   // action.report but its "done"
    std::vector<std::string> packed;   // the packers run: who, folder, ROM
    bool saves = false;                // tile number 1234 saved in row 3, column 4 of A's area
};

// In every text \"@\" stands for the test's folder and is filled in by withFolder. Three different
// packers can be found, and each signs its runs as path, workspace or extension, which is how a
// case shows which one ran.
std::vector<ActionCase> actionCases() {
    const std::string packer = " with @/path/Quarnpack";
    // The message lists the places that were searched. The cases that expect it have the relative
    // folder A at the front of PATH, and its absence from this list shows that it was passed over.
    const std::string noPacker = "no Quarnpack on PATH (/usr/bin, /bin) nor beside the extension "
                                 "(@/tiled-home/config/tiled/extensions, @/tiled-home/config/tiled)";
    const std::string pack = R"({"pack": true})";
    // In TwoWorkspaces the third pack goes back to folder A and is not asked about again: the
    // answer b.smc is still known, although another folder was packed in between.
    return {
        // Each folder's question names it and its ROMs; the answer is kept
        // for that folder only.
        {"TwoWorkspaces", {"A/a.smc", "A/b.smc", "B/c.smc", "B/d.smc"}, "@/path:/usr/bin:/bin", false,
         R"({"answers": ["b.smc", "d.smc"], "steps": [)" + pack + R"(, {"open": "../B/OW000.q16"}, )" + pack +
             R"(, {"open": "OW000.q16"}, )" + pack + "]}",
         {"asked Pack the areas of @/A into which ROM? That folder holds a.smc, b.smc",
          "log Packed the overworld of @/A into @/A/b.smc" + packer,
          "asked Pack the areas of @/B into which ROM? That folder holds c.smc, d.smc",
          "log Packed the overworld of @/B into @/B/d.smc" + packer,
          "log Packed the overworld of @/A into @/A/b.smc" + packer},
         {"path @/A @/A/b.smc", "path @/B @/B/d.smc", "path @/A @/A/b.smc"}},
        // A save the extension refuses stops the action before any dialog.
        {"RefusedSave", {"A/rom.sfc"}, "@/path:/usr/bin:/bin", false, R"({"steps": [{"empty": true}, )" + pack + "]}",
         {"error Pack the Overworld: not packed, because OW000.q16 cannot be saved as a Q16 area: cell 100 (row 3, "
          "column 4) is empty; every cell of an area holds a tile"},
         {}},
        // Saved in Tiled's editor: what the area does not keep is said, and
        // the area's own save is no save "in another format".
        {"SaveInTheEditor", {}, "/usr/bin:/bin", false, R"({"steps": [{"edit": true}, {"save": true}, {"extras": true}, )"
                                                        R"({"save": true}]})",
         {"warn Saved OW000.q16 without what an area cannot keep (it keeps the tiles of one tile layer): the map's "
          "properties 'note'; the object layer 'Doors' (0 objects)"},
         {}, true},
        // Which Quarnpack runs: never the one in the areas' folder unless
        // the user chose it, not even through a relative folder on PATH.
        {"OnPath", {"A/rom.sfc"}, "A:@/path:/usr/bin:/bin", false, R"({"steps": [)" + pack + "]}",
         {"log Packed the overworld of @/A into rom.sfc" + packer}, {"path @/A rom.sfc"}},
        {"BesideTheExtension", {"A/rom.sfc"}, "A:/usr/bin:/bin", true, R"({"steps": [)" + pack + "]}",
         {"log Packed the overworld of @/A into rom.sfc with @/tiled-home/config/tiled/extensions/Quarnpack"},
         {"extension @/A rom.sfc"}},
        {"NoneNotChosen", {"A/rom.sfc"}, "A:/usr/bin:/bin", false, R"({"steps": [)" + pack + "]}",
         {"asked Pack the areas of @/A with which Quarnpack? There is " + noPacker,
          "error Pack the Overworld: not packed: Quarnpack did not start: " + noPacker},
         {}},
        {"TheWorkspacesChosen", {"A/rom.sfc"}, "A:/usr/bin:/bin", false,
         R"({"answers": ["Quarnpack"], "steps": [)" + pack + ", " + pack + "]}",
         {"asked Pack the areas of @/A with which Quarnpack? There is " + noPacker,
          "log Packed the overworld of @/A into rom.sfc with @/A/Quarnpack",
          "log Packed the overworld of @/A into rom.sfc with @/A/Quarnpack"},
         {"workspace @/A rom.sfc", "workspace @/A rom.sfc"}},
    };
}

std::string withFolder(std::string text, const std::string& folder) {
    // Moves on past the inserted path, so a \"@\" in the folder's own name is not replaced again
    // and the loop ends.
    for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += folder.size()) text.replace(at, 1, folder);
    return text;
}

std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    // A file that was never written reads as no lines. A case in which no packer runs leaves no
    // packed.txt and so compares equal to its empty list.
    if (!fs::exists(file)) return lines;
    std::istringstream text(test::readText(file));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

TEST(OverworldInTiled, PackTheOverworldAsksForEachFolderAndRunsOnlyAQuarnpackPutInPlace) {
    if (test::tiledProgram().empty()) GTEST_SKIP() << skipped("Pack the Overworld was not tried in Tiled");
    for (const ActionCase& c : actionCases()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string root = fs::canonical(dir.path()).generic_string();
        const AreaGrid grid = test::randomImportableGrid(3);
        const Bytes area = test::q16Of(grid);
        // Each packer records who it is, where it ran and on what, and succeeds.
        const auto recorder = [&](const fs::path& file, const std::string& who) {
            fs::create_directories(file.parent_path());
            writePacker(file, "echo \"" + who + " $(pwd) $1\" >>'" + root + "/packed.txt'; exit 1");
        };
        for (const char* folder : {"A", "B"}) {
            fs::create_directory(dir / folder);
            test::writeTileset(dir / folder);
            test::writeFile(dir / folder / "OW000.q16", area);
        }
        for (const std::string& rom : c.roms) test::writeFile(dir / rom, Bytes(16, 0));
        // These two are there in every case, also where they must not be used. A wrong choice then
        // shows up as a wrong signature and not as a packer that was not found.
        recorder(dir / "path" / "Quarnpack", "path");
        recorder(dir / "A" / "Quarnpack", "workspace");
        if (c.besideExtension) recorder(dir / "tiled-home" / "config" / "tiled" / "extensions" / "Quarnpack", "extension");
        test::writeFile(dir / "A" / "action.json", c.action);

        const char* saved = std::getenv("PATH");
        // PATH belongs to the whole test process. Its value is copied into a string first, because
        // the pointer from getenv may no longer hold once the variable is set.
        const std::string path = saved != nullptr ? saved : "";
        test::setEnvironment("PATH", withFolder(c.path, root));
        const test::RunResult run = test::runTiled(dir.path(), {"--new-instance", "A/OW000.q16"},
                                                   {extension, QUARN_ACTION_PROBE_SCRIPT}, 60);
        // Put back before the first check, so a failing case cannot pass its PATH on to the next
        // one or to other tests.
        test::setEnvironment("PATH", path);
        // Tiled quit by itself: no dialog waited for an answer.
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<std::string> report, packed;
        for (const std::string& line : c.report) report.push_back(withFolder(line, root));
        report.push_back("done");
        for (const std::string& line : c.packed) packed.push_back(withFolder(line, root));
        EXPECT_EQ(linesOf(dir / "A" / "action.report"), report) << run.output;
        EXPECT_EQ(linesOf(dir / "packed.txt"), packed);
        // Cell 100 is 3 * 32 + 4, the row 3, column 4 of the edit. In all other cases the area
        // must keep its bytes, also when it was packed.
        EXPECT_EQ(test::readFile(dir / "A" / "OW000.q16"), c.saves ? test::q16Of(gridWith(grid, {{100, 1234}})) : area);
    }
}

// The world file as Tiled writes one, laid out here from the area numbers.
std::string expectedWorld(const std::string& extensionOfMaps) {
    std::string world = "{\n    \"maps\": [\n";
    for (int n = 0; n < 160; ++n) {
        // An area is 32 tiles of 16 pixels, 512 a side. Area 17 lies at x 512, y 512, and the
        // last, area 159, at x 7680, y 4608.
        world += "        {\n            \"fileName\": \"" + test::areaName(n, "") + extensionOfMaps + "\",\n"
                 "            \"height\": 512,\n            \"width\": 512,\n"
                 "            \"x\": " + std::to_string(n % 16 * 512) + ",\n"
                 "            \"y\": " + std::to_string(n / 16 * 512) + "\n        }";
        world += n < 159 ? ",\n" : "\n";
    }
    return world + "    ],\n    \"onlyShowAdjacentMaps\": false,\n    \"type\": \"world\"\n}\n";
}

TEST(OverworldWorld, LaysOutTheAreasIn16Columns) {
    EXPECT_EQ(test::readText(QUARN_WORLD_FILE), expectedWorld(".q16"));
}

// The demo's 160 areas in dir, and their grids.
std::vector<AreaGrid> writeDemo(const fs::path& dir) {
    const workspace::Overworld areas = workspace::sampleOverworld();
    workspace::writeOverworld(dir, areas);
    std::vector<AreaGrid> grids;
    // Grids are kept in area order, so the index is the area's number and edits can be applied to
    // the right one later.
    for (const AreaBlocks& blocks : areas) grids.push_back(blocksToGrid(blocks));
    return grids;
}

using test::areaName;

// Replaces the cell'th value of a document's CSV data.
std::string withCell(std::string doc, std::size_t cell, long value) {
    // The value is written as the map stores it, so callers pass the tile number plus 1. Numbers
    // are counted from 0, row by row: cell 1 of \"1,38,75\" set to 9 gives \"1,9,75\". The cell
    // must exist in the data.
    std::size_t at = doc.find("<data encoding=\"csv\">") + 21;
    for (std::size_t i = 0;; ++i) {
        at = doc.find_first_of("0123456789", at);
        const std::size_t end = doc.find_first_not_of("0123456789", at);
        if (i == cell) return doc.replace(at, end - at, std::to_string(value));
        at = end;
    }
}

TEST(OverworldInTiled, EveryAreaOpensAndSavesInTheWorldAndPacksLikeTheExportImportRoute) {
    if (test::tiledProgram().empty()) GTEST_SKIP() << skipped("the overworld was not opened in Tiled");
    // In Tiled: open the world, then edit and save every area (world_probe.js).
    test::TempDir inTiled;
    const std::vector<AreaGrid> grids = writeDemo(inTiled.path());
    test::writeTileset(inTiled.path());
    fs::copy_file(QUARN_WORLD_FILE, inTiled / "overworld.world");
    const test::RunResult run =
        test::runTiled(inTiled.path(), {"--new-instance", "overworld.world"}, {extension, QUARN_WORLD_PROBE_SCRIPT});
    ASSERT_TRUE(fs::exists(inTiled / "world.report")) << "Tiled did not finish the world (status " << run.status
                                                       << "):\n" << run.output;
    // Keyed by file name, so its size is the number of different areas that were read, even if
    // Tiled read one of them more than once.
    std::map<std::string, int> reads;
    std::set<std::string> saved;
    bool done = false;
    std::istringstream report(test::readText(inTiled / "world.report"));
    for (std::string line; std::getline(report, line);) {
        const std::string word = line.substr(0, line.find(' '));
        if (word == "read") {
            // A line looks like \"read OW005.q16 1,2,...\". The name takes 9 characters from
            // position 5, digits 2 to 4 of it are the area's number, and the tiles begin at 5 + 9
            // + 1 = 15.
            const std::string name = line.substr(5, 9);
            const int n = std::stoi(name.substr(2, 3));
            ++reads[name];
            AreaGrid opened{};
            std::istringstream tiles(line.substr(15));
            std::string tile;
            // at() checks the index, so a line with more than 1024 tiles stops the test; one with
            // fewer leaves zeros that the comparison then has to match.
            for (std::size_t cell = 0; std::getline(tiles, tile, ','); ++cell) opened.at(cell) = static_cast<TileNumber>(std::stoi(tile));
            EXPECT_EQ(opened, grids.at(static_cast<std::size_t>(n))) << name;
        } else if (word == "saved") {
            saved.insert(line.substr(6));
        } else if (word == "tileset") {
            // After \"tileset \" and a 9-character name with its space, the answer starts at
            // position 18.
            EXPECT_EQ(line.substr(18), "shared") << "one QUAR16.tsx for the world: " << line;
        } else if (word == "done") {
            done = true;
        } else if (word != "opened") {
            // Words that are not known fail the test with the line itself, so an error that the
            // probe reports is seen and not skipped.
            ADD_FAILURE() << line;
        }
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(reads.size(), 160u) << "areas opened through the Q16 area format";
    EXPECT_EQ(saved.size(), 160u);

    // The same edits by the export and import route.
    test::TempDir route;
    writeDemo(route.path());
    std::vector<AreaGrid> edited = grids;
    for (int n = 0; n < 160; ++n) {
        const std::string q16 = areaName(n, ".q16"), tmx = areaName(n, ".tmx");
        // These formulas must match the edits made inside Tiled, or no area would agree. Area 37
        // gets its edit in row 5, column 259 mod 32 = 3, which is cell 163, with tile 37 * 37 =
        // 1369.
        const std::size_t cell = static_cast<std::size_t>(n % 32 * 32 + 7 * n % 32);
        edited[static_cast<std::size_t>(n)][cell] = static_cast<TileNumber>(37 * n % 3901);
        ASSERT_EQ(test::runProgram(QUARNEXPORT_EXE, {q16, tmx}, route.path()).status, 1);
        test::writeFile(route / tmx, withCell(test::readText(route / tmx), cell, 37 * n % 3901 + 1));
        ASSERT_EQ(test::runProgram(QUARNIMPORT_EXE, {tmx, q16}, route.path()).status, 1);
        // Checked against the grid edited here first, then against the other route, so that the
        // two routes cannot pass by being wrong in the same way.
        EXPECT_EQ(test::readFile(inTiled / q16), test::q16Of(edited[static_cast<std::size_t>(n)])) << q16;
        EXPECT_EQ(test::readFile(route / q16), test::readFile(inTiled / q16)) << q16;
    }
    for (const fs::path& folder : {inTiled.path(), route.path()}) {
        // Both ROMs start with the same size and the same zero bytes, so a difference after
        // packing can only come from the areas.
        workspace::writeBlankRom(folder / "overworld.sfc", 1 << 20, 0x00);
        const test::RunResult packed = test::runProgram(QUARNPACK_EXE, {"overworld.sfc"}, folder);
        ASSERT_EQ(packed.status, 1) << packed.output;
    }
    EXPECT_EQ(test::readFile(inTiled / "overworld.sfc"), test::readFile(route / "overworld.sfc"));
    for (int n = 0; n < 160; ++n) {
        EXPECT_EQ(test::readFile(inTiled / areaName(n, ".q32")), test::readFile(route / areaName(n, ".q32")));
    }
}

TEST(OverworldInTiled, PackTheOverworldSavesAndPacksLikeTheExportImportRoute) {
    if (test::tiledProgram().empty()) GTEST_SKIP() << skipped("Pack the Overworld was not tried in Tiled");
    // In Tiled: open the world, edit a cell of the first area, Map > Pack the
    // Overworld (pack_probe.js), with Quarnpack on PATH.
    test::TempDir inTiled;
    std::vector<AreaGrid> grids = writeDemo(inTiled.path());
    test::writeTileset(inTiled.path());
    fs::copy_file(QUARN_WORLD_FILE, inTiled / "overworld.world");
    workspace::writeBlankRom(inTiled / "overworld.sfc", 1 << 20, 0x00);
    // The Quarnpack on PATH.
    const char* saved = std::getenv("PATH");
    const std::string path = saved != nullptr ? saved : "";
    // Quarnpack's own folder goes in front of the old PATH, so this build is found before any
    // other, while Tiled still has the rest of PATH.
    test::setEnvironment("PATH", fs::path(QUARNPACK_EXE).parent_path().string() + ":" + path);
    const test::RunResult run =
        test::runTiled(inTiled.path(), {"--new-instance", "overworld.world"}, {extension, QUARN_PACK_PROBE_SCRIPT});
    test::setEnvironment("PATH", path);
    ASSERT_TRUE(fs::exists(inTiled / "pack.report")) << "Tiled did not finish (status " << run.status << "):\n" << run.output;
    const std::string report = test::readText(inTiled / "pack.report");
    // Makes sure the report has the expected start before a name and a number are cut from fixed
    // positions in it; \"edited \" is 7 characters and the name 9.
    ASSERT_EQ(report.rfind("edited OW", 0), 0u) << report;
    const std::string edited = report.substr(7, 9);
    EXPECT_EQ(report, "edited " + edited + "\ndone\n");
    // The probe says which area it edited and the test follows it, so the choice does not have to
    // be repeated here.
    const int n = std::stoi(edited.substr(2, 3));

    // The same edit by the export and import route, then Quarnpack.
    test::TempDir route;
    writeDemo(route.path());
    const std::string tmx = areaName(n, ".tmx");
    ASSERT_EQ(test::runProgram(QUARNEXPORT_EXE, {edited, tmx}, route.path()).status, 1);
    // Row 3, column 4 is cell 100, and tile 1234 is stored as 1235. The same cell of the grid
    // below is set to the bare 1234.
    test::writeFile(route / tmx, withCell(test::readText(route / tmx), 3 * 32 + 4, 1234 + 1));
    ASSERT_EQ(test::runProgram(QUARNIMPORT_EXE, {tmx, edited}, route.path()).status, 1);
    workspace::writeBlankRom(route / "overworld.sfc", 1 << 20, 0x00);
    ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {"overworld.sfc"}, route.path()).status, 1);

    grids[static_cast<std::size_t>(n)][3 * 32 + 4] = 1234;
    EXPECT_EQ(test::readFile(inTiled / edited), test::q16Of(grids[static_cast<std::size_t>(n)]));
    EXPECT_EQ(test::readFile(inTiled / edited), test::readFile(route / edited));
    for (int a = 0; a < 160; ++a) {
        // Checked before reading, and with Tiled's output in the message, because a missing .q32
        // file means that the pack did not run to its end.
        ASSERT_TRUE(fs::exists(inTiled / areaName(a, ".q32"))) << areaName(a, ".q32") << "\n" << run.output;
        EXPECT_EQ(test::readFile(inTiled / areaName(a, ".q32")), test::readFile(route / areaName(a, ".q32")));
    }
    EXPECT_EQ(test::readFile(inTiled / "overworld.sfc"), test::readFile(route / "overworld.sfc"));
}

// The commands of overworld.tiled-project as Tiled runs them: the variables
// replaced (quoted in the arguments), the line split into words as Qt does,
// the program found on PATH (the Quarn programs), in the working directory.
// Run in turn on a map of maps/ edited as TMX, they put the edit into the ROM.
TEST(OverworldInTiled, TheProjectsCommandsImportTheMapsThenPack) {
    test::TempDir dir;
    // Has to stay alive as long as the matches collected below, which hold positions inside this
    // text and not copies. This test does not start Tiled, so it runs without one too.
    const std::string project = test::readText(QUARN_TILED_PROJECT);
    // Relies on the four keys coming in this order. The parts that skip over other keys stop at a
    // closing brace, so no match can run from one command into the next. The groups are arguments,
    // command, name and working folder.
    const std::regex command("\"arguments\": \"([^\"]*)\",\\s*\"command\": \"([^\"]*)\",[^}]*\"name\": \"([^\"]*)\""
                             "[^}]*\"workingDirectory\": \"([^\"]*)\"");
    std::vector<std::smatch> commands;
    for (auto it = std::sregex_iterator(project.begin(), project.end(), command); it != std::sregex_iterator(); ++it) {
        commands.push_back(*it);
    }
    ASSERT_EQ(commands.size(), 2u) << project;
    EXPECT_EQ(commands[0][3], "Import the Maps");
    EXPECT_EQ(commands[1][3], "Pack the Overworld");

    // The areas with the project beside them, their maps in maps/, one edited.
    std::vector<AreaGrid> grids = writeDemo(dir.path());
    workspace::writeBlankRom(dir / "overworld.sfc", 1 << 20, 0x00);
    fs::copy_file(QUARN_TILED_PROJECT, dir / "overworld.tiled-project");
    fs::create_directory(dir / "maps");
    ASSERT_EQ(test::runProgram(QUARNWORLD_EXE, {"export", "maps"}, dir.path()).status, 0);
    test::writeFile(dir / "maps" / "OW005.tmx", withCell(test::readText(dir / "maps" / "OW005.tmx"), 100, 1234 + 1));
    // The grid gets the bare tile number for the same cell the map was given as 1235, and is
    // compared with the area once both commands have run.
    grids[5][100] = 1234;

    const std::string projectPath = fs::canonical(dir.path()).string();
    const std::string mapPath = fs::canonical(dir / "maps").string();
    // The order counts: the first command turns the edited map into the area OW005.q16, and the
    // second packs the areas as they then are.
    for (const std::smatch& c : commands) {
        SCOPED_TRACE(c[3].str());
        std::string line = "\"" + c[2].str() + "\" " + c[1].str(), folder = c[4].str();
        // In the line a value is put in quotes, so that a path with spaces stays one word. The
        // working folder is not split into words, so it takes the path bare.
        for (const auto& [name, value] : {std::pair{std::string("%mappath"), mapPath}, {"%projectpath", projectPath}}) {
            for (std::size_t at; (at = line.find(name)) != std::string::npos;) line.replace(at, name.size(), "\"" + value + "\"");
            for (std::size_t at; (at = folder.find(name)) != std::string::npos;) folder.replace(at, name.size(), value);
        }
        std::vector<std::string> words;
        std::string word;
        // any records that a word has begun, apart from whether it has letters yet, so a pair of
        // quotes with nothing between still counts as an empty word and a run of spaces does not.
        bool quoted = false, any = false;
        // The added space ends the last word. Quotes are dropped and switch the meaning of spaces:
        // \"a b\" c gives the words a b and c.
        for (const char ch : line + " ") {
            if (ch == '"') quoted = !quoted, any = true;
            else if (ch == ' ' && !quoted) {
                if (any) words.push_back(word);
                word.clear();
                any = false;
            } else word += ch, any = true;
        }
        // The project names its programs without a folder. They are taken from beside Quarnpack
        // and given the same file extension, which is empty where programs have none.
        const fs::path program = fs::path(QUARNPACK_EXE).parent_path() / (words[0] + fs::path(QUARNPACK_EXE).extension().string());
        const test::RunResult run = test::runProgram(program, {words.begin() + 1, words.end()}, folder);
        EXPECT_EQ(run.status, words[0] == "Quarnpack" ? 1 : 0) << run.output;
    }
    EXPECT_EQ(test::readFile(dir / "OW005.q16"), test::q16Of(grids[5]));
    // The areas are compared with the ROM by Quarnworld itself, which shows that the edit went all
    // the way from the map into the ROM.
    const test::RunResult check = test::runProgram(QUARNWORLD_EXE, {"check", "overworld.sfc"}, dir.path());
    EXPECT_EQ(check.status, 0) << "the ROM does not hold the areas:\n" << check.output;
}

TEST(OverworldInTiled, TmxrasterizerDrawsTheWorldOfTmxMaps) {
    if (test::tiledProgram().empty()) GTEST_SKIP() << skipped("tmxrasterizer did not draw the world");
    // One pixel a tile: the tileset's tile n is all grey n % 256.
    test::TempDir dir;
    const std::vector<AreaGrid> grids = writeDemo(dir.path());
    test::writeTileset(dir.path());
    for (int n = 0; n < 160; ++n) {
        ASSERT_EQ(test::runProgram(QUARNEXPORT_EXE, {areaName(n, ".q16"), areaName(n, ".tmx")}, dir.path()).status, 1);
    }
    std::string world = test::readText(QUARN_WORLD_FILE);
    // Replaces the 4 characters before the quote and leaves the quote, so the search finds fewer
    // places each time and ends. The result is compared with the full expected text before it is
    // used.
    for (std::size_t at; (at = world.find(".q16\"")) != std::string::npos;) world.replace(at, 4, ".tmx");
    ASSERT_EQ(world, expectedWorld(".tmx"));
    test::writeFile(dir / "overworld.world", world);
    // The scale is 1/16, which makes a 16-pixel tile one pixel and the world 512 x 320. Smoothing
    // is off so that a pixel is not mixed with its neighbours.
    const test::RunResult run =
        test::runTmxrasterizer(dir.path(), {"--scale", "0.0625", "--no-smoothing", "overworld.world", "world.bmp"});
    ASSERT_EQ(run.status, 0) << run.output;

    const Bytes bmp = test::readFile(dir / "world.bmp");
    // 54 bytes are the two headers, and every field read below lies within them.
    ASSERT_GT(bmp.size(), 54u);
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24);
    };
    // The count of bits per pixel is a 2-byte field at offset 28; the mask cuts off the field that
    // follows it.
    const std::uint32_t pixels = le32(10), width = le32(18), height = le32(22), bits = le32(28) & 0xFFFF;
    ASSERT_EQ(width, 16u * 32u);
    ASSERT_EQ(height, 10u * 32u);
    ASSERT_TRUE(bits == 24 || bits == 32) << bits;
    // BMP rows are filled up to a multiple of 4 bytes. At 512 pixels that is 1536 bytes with 24
    // bits and 2048 with 32, and the rounding covers other widths.
    const std::uint32_t stride = (width * bits / 8 + 3) / 4 * 4;
    ASSERT_GE(bmp.size(), pixels + stride * height);
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The pixel gives the area first and then the cell in it. At x 40, y 70 it is area 2 *
            // 16 + 1 = 33 and cell 6 * 32 + 8 = 200.
            const TileNumber tile = grids[y / 32 * 16 + x / 32][y % 32 * 32 + x % 32];
            const std::size_t at = pixels + (height - 1 - y) * stride + x * bits / 8;  // rows bottom-up
            // Tiles 256 apart look the same here, so the picture proves the placement of areas and
            // cells, while the exact numbers are left to the other tests.
            const std::uint8_t grey = static_cast<std::uint8_t>(tile % 256);
            if (bmp[at] != grey || bmp[at + 1] != grey || bmp[at + 2] != grey) {
                // Reports the first five wrong pixels only, since one misplaced area alone could
                // bring up to 1024; the full count is checked after the loop.
                if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " is not tile " << tile;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace quarn
