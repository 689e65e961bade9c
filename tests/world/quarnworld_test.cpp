// Runs the real Quarnworld next to the real Quarnexport, Quarnimport and
// Quarnpack, in scratch workspaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "system/output_file.h"
#include "tests/support/tmx_expect.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using workspace::Overworld;

using test::sep;

// The extension goes in with its dot. An empty one gives the bare area name, which the blocks test
// needs to rebuild the report's line about OW101.
std::string area(std::size_t n, const char* extension) {
    return test::areaName(static_cast<int>(n), extension);
}

// The world file, written out from its layout: 16 areas to a row of 512 x
// 512 pixels, keys in Tiled's order, 4-space indent, LF line ends.
std::string expectedWorld() {
    // Area 37, for example, is column 5 of row 2, so it stands at x 2560 and y 1024. JSON allows
    // no comma after the last element, hence the other ending for area 159.
    std::string text = "{\n    \"maps\": [\n";
    for (int n = 0; n < 160; ++n) {
        text += "        {\n            \"fileName\": \"" + area(static_cast<std::size_t>(n), ".tmx") + "\",\n";
        text += "            \"height\": 512,\n            \"width\": 512,\n";
        text += "            \"x\": " + std::to_string((n % 16) * 512) + ",\n";
        text += "            \"y\": " + std::to_string((n / 16) * 512) + "\n";
        text += n < 159 ? "        },\n" : "        }\n";
    }
    return text + "    ],\n    \"onlyShowAdjacentMaps\": false,\n    \"type\": \"world\"\n}\n";
}

// 160 grids whose documents are as long as documents get: four-digit values
// throughout, up to the largest tile number Quarnimport takes.
std::vector<AreaGrid> largestGrids() {
    // The fixed seed makes every call return the same grids. The round trip test depends on that:
    // it calls this once to write the areas and again to work out the documents it expects.
    std::mt19937 random(12);
    std::vector<AreaGrid> grids(160);
    for (AreaGrid& grid : grids) {
        // A document holds the tile number plus one, so 999 is the smallest tile whose cell takes
        // four digits. The remainder is 0 to 2901, which gives tiles 999 to 3900.
        for (TileNumber& tile : grid) tile = static_cast<TileNumber>(999 + random() % (3900 - 999 + 1));
    }
    return grids;
}

// The index in the vector is the area number, so a shorter vector would leave the later areas
// without a file.
void writeGrids(const fs::path& dir, const std::vector<AreaGrid>& grids) {
    for (std::size_t n = 0; n < grids.size(); ++n) test::writeFile(dir / area(n, ".q16"), test::q16Of(grids[n]));
}

// GoogleTest builds a new fixture for each test, so no test sees another's workspace. Tests that
// go through several cases make a TempDir per case instead and name it in the static form of run,
// since the shorter form always works in dir.
class Quarnworld : public ::testing::Test {
protected:
    test::TempDir dir;  // the workspace: the Q16 files, maps/ for the documents
    fs::path maps() const { return dir / "maps"; }
    void SetUp() override { fs::create_directory(maps()); }

    static test::RunResult run(const std::vector<std::string>& args, const fs::path& in) {
        return test::runProgram(QUARNWORLD_EXE, args, in);
    }
    test::RunResult run(const std::vector<std::string>& args) const { return run(args, dir.path()); }
    // A fatal assertion in a helper leaves the helper alone: the calling test is marked as failed
    // but goes on to its next statement.
    void expectSucceeds(const std::vector<std::string>& args, const fs::path& in) const {
        const test::RunResult result = run(args, in);
        ASSERT_EQ(result.status, 0) << result.output;
    }
};

// Exports a workspace, imports the documents into a second, empty folder and compares the Q16
// files byte for byte. Importing elsewhere matters: in the first workspace the original areas
// would still be there, and an import that wrote nothing would pass.
TEST_F(Quarnworld, RoundTripGivesBackEveryQ16File) {
    // The sample shows that ordinary areas survive the trip, the random grids that documents at
    // their greatest length do. Both start with an empty maps/, so all 163 outputs count as
    // replaced: 160 documents, the world, the tileset and the image.
    for (const bool largest : {false, true}) {
        SCOPED_TRACE(largest ? "largest documents" : "sample overworld");
        const test::TempDir workspace;
        if (largest) writeGrids(workspace.path(), largestGrids());
        else workspace::writeOverworld(workspace.path(), workspace::sampleOverworld());
        fs::create_directory(workspace / "maps");
        const test::RunResult exported = run({"export", "maps"}, workspace.path());
        EXPECT_EQ(exported.status, 0);
        EXPECT_EQ(exported.output, "Exported OW000.q16 .. OW159.q16 to maps: 160 maps, overworld.world, QUAR16.tsx, QUAR16.png\n"
                                   "163 files replaced, 0 already up to date\n");
        // The round trip alone would miss an error that export and import make alike, so the
        // longest documents are also compared with text the test builds for itself.
        if (largest) {
            const std::vector<AreaGrid> grids = largestGrids();
            for (std::size_t n = 0; n < 160; ++n) {
                ASSERT_EQ(test::readText(workspace / "maps" / area(n, ".tmx")), test::expectedDocument(grids[n])) << n;
            }
        }

        const test::TempDir back;
        const test::RunResult imported = run({"import", (workspace / "maps").string()}, back.path());
        EXPECT_EQ(imported.status, 0);
        EXPECT_EQ(imported.output, "Imported " + (workspace / "maps").string() +
                                       ": 160 maps to OW000.q16 .. OW159.q16\n160 files replaced, 0 already up to date\n");
        for (std::size_t n = 0; n < 160; ++n) {
            ASSERT_EQ(test::readFile(back / area(n, ".q16")), test::readFile(workspace / area(n, ".q16"))) << n;
        }
        // Exactly 160 entries: the import must leave nothing beside the areas, such as a temporary
        // file.
        EXPECT_EQ(test::snapshot(back.path()).size(), 160u);
    }
}

// Outputs that hold their bytes already are not written again: their
// modification times stay, and the message counts them.
TEST_F(Quarnworld, UnchangedOutputsAreNotRewritten) {
    std::vector<AreaGrid> grids(160);
    // Area n is filled with tile n, so no two areas are alike and a file written under the wrong
    // name would change the snapshot.
    for (std::size_t n = 0; n < 160; ++n) grids[n].fill(static_cast<TileNumber>(n));
    writeGrids(dir.path(), grids);
    expectSucceeds({"export", "maps"}, dir.path());
    // The times are set back an hour so that a rewrite shows. Files written a moment ago could be
    // written again within the file system's time step and keep the same time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        // The lock file belongs to the runs themselves and is no output, so its time is not held
        // to stay the same.
        if (entry.is_regular_file() && entry.path().filename() != test::lockFile) files.push_back(entry.path());
    }
    // As the file system keeps it (Windows rounds).
    std::map<fs::path, fs::file_time_type> times;
    for (const fs::path& file : files) {
        fs::last_write_time(file, old);
        times[file] = fs::last_write_time(file);
    }
    const auto before = test::snapshot(dir.path());

    const test::RunResult exported = run({"export", "maps"});
    EXPECT_EQ(exported.status, 0);
    // The text after the first newline is the line of counts. It says 160 and not 163 because a
    // world, tileset and image that are already there are kept without being compared, and kept
    // files are not counted.
    EXPECT_EQ(exported.output.substr(exported.output.find('\n') + 1), "0 files replaced, 160 already up to date\n");
    const test::RunResult imported = run({"import", "maps"});
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.output.substr(imported.output.find('\n') + 1), "0 files replaced, 160 already up to date\n");
    EXPECT_TRUE(test::snapshot(dir.path()) == before);
    for (const fs::path& file : files) EXPECT_EQ(fs::last_write_time(file), times[file]) << file;

    // One changed tile in one area must lead to one rewritten document. The area's own file is set
    // back to the old time and recorded again, because the test has just written it and the loop
    // below would otherwise take that for a rewrite by the export.
    grids[42][5] = 7;
    test::writeFile(dir / "OW042.q16", test::q16Of(grids[42]));
    fs::last_write_time(dir / "OW042.q16", old);
    times[dir / "OW042.q16"] = fs::last_write_time(dir / "OW042.q16");
    const test::RunResult one = run({"export", "maps"});
    EXPECT_EQ(one.output.substr(one.output.find('\n') + 1), "1 file replaced, 159 already up to date\n");
    for (const fs::path& file : files) {
        // Compares two truths: the time must be unchanged for each file other than OW042.tmx, and
        // must have changed for that one. A document that was wrongly left alone therefore fails
        // here as well.
        EXPECT_EQ(fs::last_write_time(file) == times[file], file.filename() != "OW042.tmx") << file;
    }
}

// Holds the export of all areas against 160 single runs of Quarnexport. The two programs must
// agree byte for byte, so a change to the document format has to reach both.
TEST_F(Quarnworld, ExportWritesWhatQuarnexportWritesAndTheWorld) {
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    expectSucceeds({"export", "maps"}, dir.path());
    // The reference documents go beside maps/ and not into it, or the count of 163 entries at the
    // end would include them.
    fs::create_directory(dir / "reference");
    for (std::size_t n = 0; n < 160; ++n) {
        const std::string document = "reference" + sep + area(n, ".tmx");
        // Quarnexport exits with 1 when it succeeds, the reverse of Quarnworld. The same holds for
        // Quarnimport and Quarnpack in the tests below.
        ASSERT_EQ(test::runProgram(QUARNEXPORT_EXE, {area(n, ".q16"), document}, dir.path()).status, 1);
        ASSERT_EQ(test::readFile(maps() / area(n, ".tmx")), test::readFile(dir / document)) << n;
    }
    EXPECT_EQ(test::readText(maps() / "overworld.world"), expectedWorld());
    EXPECT_EQ(test::readFile(maps() / "QUAR16.tsx"), test::readFile(QUARN_SAMPLE_TILESET));
    EXPECT_EQ(test::readFile(maps() / "QUAR16.png"), test::readFile(QUARN_SAMPLE_IMAGE));
    EXPECT_EQ(test::snapshot(maps()).size(), 163u);
}

// Tiled's own renderer draws the exported world: in a picture at 1/16 scale,
// one pixel per tile, each pixel must show the tile of its area and cell.
TEST_F(Quarnworld, TiledDrawsTheExportedWorld) {
    if (std::string(TMXRASTERIZER_EXE).empty()) {
        GTEST_SKIP() << "*** SKIPPED: " << TMXRASTERIZER_MISSING << "; the world was not drawn ***";
    }
    const Overworld areas = workspace::sampleOverworld();
    workspace::writeOverworld(dir.path(), areas);
    test::writeTileset(maps());  // tile n drawn in grey n % 256; kept by the export
    expectSucceeds({"export", "maps"}, dir.path());
#ifndef _WIN32
    // Qt can draw without a display on its offscreen platform. It also expects a runtime folder
    // that nobody but the owner can enter, so one is made inside the workspace with just those
    // permissions.
    const fs::path runtime = dir / "xdg-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", runtime.string().c_str(), 1);
#endif
    // At 0.0625 a tile of 16 pixels becomes one pixel and an area of 512 becomes 32, so the
    // picture is 16 * 32 = 512 wide and 10 * 32 = 320 high. Smoothing would blend neighbouring
    // tiles and spoil the exact comparison of greys.
    const test::RunResult drawn = test::runProgram(
        TMXRASTERIZER_EXE, {"--scale", "0.0625", "--no-smoothing", "maps/overworld.world", "world.ppm"}, dir.path());
    ASSERT_EQ(drawn.status, 0) << drawn.output;

    // A binary PPM: "P6", width, height, 255, one white space, RGB rows.
    const Bytes image = test::readFile(dir / "world.ppm");
    // The header is short text, so the first 64 bytes are enough to parse it without copying the
    // picture. The smaller of the two sizes is taken in case the file is shorter than that.
    std::string header(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(image.size(), 64)));
    std::istringstream fields(header);
    std::string magic;
    std::size_t width = 0, height = 0, maximum = 0;
    fields >> magic >> width >> height >> maximum;
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(width, 16u * 32u);
    ASSERT_EQ(height, 10u * 32u);
    ASSERT_EQ(maximum, 255u);
    // After the last number the stream stands on the one white space that ends the header, and the
    // rows begin just behind it. With the header "P6", "512 320", "255" on three lines, tellg
    // gives 14 and the pixels start at byte 15.
    const std::size_t pixels = static_cast<std::size_t>(fields.tellg()) + 1;
    ASSERT_EQ(image.size(), pixels + 3 * width * height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            // Cell (r, c) of an area is quadrant (r % 2) * 2 + c % 2 of its
            // block (r / 2) * 16 + c / 2.
            const std::size_t r = y % 32, c = x % 32;
            // Pixel x = 35, y = 2 falls in area 1 at row 2, column 3. That is block 1 * 16 + 1 =
            // 17 and quadrant 0 * 2 + 1 = 1, the top-right tile of the block.
            const TileNumber tile = areas[(y / 32) * 16 + x / 32][(r / 2) * 16 + c / 2].tiles[(r % 2) * 2 + c % 2];
            // The first of the three colour bytes is enough, since the tiles are drawn in grey.
            // Tiles 256 apart share a grey, so this pixel cannot tell them from one another.
            ASSERT_EQ(image[pixels + 3 * (y * width + x)], tile % 256) << "pixel " << x << ", " << y;
        }
    }
}

// An existing world, tileset or image is the user's and stays as it is, while documents are always
// brought up to date. The three kept files hold content the export would never produce, so
// overwriting one of them could not go unnoticed.
TEST_F(Quarnworld, ExportKeepsAnExistingTilesetAndWorldAndReplacesTheRest) {
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    test::writeFile(maps() / "QUAR16.tsx", "the user's own tileset");
    // The extension's world of the Q16 files lists none of the documents.
    const std::string q16World = test::readText(QUARN_DIST_WORLD);
    test::writeFile(maps() / "overworld.world", q16World);
    test::writeFile(maps() / "QUAR16.png", "the user's own image");
    // The old content is longer than the new, so an export that wrote over the start of the file
    // without cutting it off would leave a tail of x behind. The size check at the end looks for
    // that.
    test::writeFile(maps() / "OW005.tmx", Bytes(9000, 'x'));  // longer than any document
    // The folder is given with a trailing separator. The message repeats it as typed, but the path
    // of the world file in the warning must not get a second separator.
    const test::RunResult result = run({"export", "maps" + sep});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Exported OW000.q16 .. OW159.q16 to maps" + sep +
                                 ": 160 maps, overworld.world (already there, kept), QUAR16.tsx (already there, kept), "
                                 "QUAR16.png (already there, kept)\n"
                                 "160 files replaced, 0 already up to date\n"
                                 "maps" + sep + "overworld.world does not list OW000.tmx .. OW159.tmx: add them with "
                                 "Tiled's World Tool, or move it away and export again\n");
    EXPECT_EQ(test::readText(maps() / "QUAR16.tsx"), "the user's own tileset");
    EXPECT_EQ(test::readText(maps() / "QUAR16.png"), "the user's own image");
    EXPECT_EQ(test::readText(maps() / "overworld.world"), q16World);
    EXPECT_LT(fs::file_size(maps() / "OW005.tmx"), 9000u);
    EXPECT_EQ(test::snapshot(maps()).size(), 163u);
}

// A folder with the user's tileset but no image gets the stand-in image.
TEST_F(Quarnworld, ExportAddsTheImageBesideAnExistingTileset) {
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    test::writeFile(maps() / "QUAR16.tsx", "the user's own tileset");
    // 162 is the 160 documents, the world and the image. The kept tileset is in neither count.
    const test::RunResult result = run({"export", "maps"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Exported OW000.q16 .. OW159.q16 to maps: 160 maps, overworld.world, QUAR16.tsx (already "
                             "there, kept), QUAR16.png\n162 files replaced, 0 already up to date\n");
    EXPECT_EQ(test::readText(maps() / "QUAR16.tsx"), "the user's own tileset");
    EXPECT_EQ(test::readFile(maps() / "QUAR16.png"), test::readFile(QUARN_SAMPLE_IMAGE));
}

// The user may move maps about in the world file or take some out, and the export must not undo
// that. It leaves the file alone, names the areas the world does not list and still exits with 0.
TEST_F(Quarnworld, AnArrangedWorldSurvivesTheNextExport) {
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    expectSucceeds({"export", "maps"}, dir.path());
    // Arranged in the World Tool: one column, OW020 named with its folder,
    // OW003 and OW010 .. OW012 taken out; then also OW159.
    const auto arranged = [](const std::set<int>& left) {
        std::string text = "{\n    \"maps\": [\n";
        for (int n = 0; n < 160; ++n) {
            if (left.count(n) != 0) continue;
            const std::string name = (n == 20 ? "./" : "") + area(static_cast<std::size_t>(n), ".tmx");
            text += "        {\n            \"fileName\": \"" + name + "\",\n            \"height\": 512,\n"
                    "            \"width\": 512,\n            \"x\": 0,\n            \"y\": " + std::to_string(n * 512) +
                    "\n        },\n";
        }
        return text + "    ],\n    \"type\": \"world\"\n}\n";
    };
    const std::string exported = "Exported OW000.q16 .. OW159.q16 to maps: 160 maps, overworld.world (already there, "
                                 "kept), QUAR16.tsx (already there, kept), QUAR16.png (already there, kept)\n"
                                 "0 files replaced, 160 already up to date\n";
    const std::string lacks = "maps" + sep + "overworld.world does not list ";
    const std::string todo = ": add them with Tiled's World Tool, or move it away and export again\n";
    // Missing areas that follow one another are drawn together into a range, and single ones are
    // named alone: 3, 10, 11 and 12 become "OW003.tmx, OW010.tmx .. OW012.tmx". Areas 0 and 159
    // test both ends of the list. The first case must give no warning, though OW020 is listed as
    // "./OW020.tmx".
    const struct {
        std::set<int> left;
        std::string output;
    } cases[] = {
        {{}, exported},
        {{3, 10, 11, 12}, exported + lacks + "OW003.tmx, OW010.tmx .. OW012.tmx" + todo},
        {{0, 159}, exported + lacks + "OW000.tmx, OW159.tmx" + todo},
    };
    for (const auto& c : cases) {
        // The documents stay from the export at the start, which is why each case reports 160
        // files up to date and none replaced.
        const std::string world = arranged(c.left);
        test::writeFile(maps() / "overworld.world", world);
        const test::RunResult result = run({"export", "maps"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(test::readText(maps() / "overworld.world"), world);
    }
}

// Compares the import of all areas with 160 single runs of Quarnimport, and then with the bytes
// the test works out for itself, so an error common to both programs is found too.
TEST_F(Quarnworld, ImportWritesWhatQuarnimportWrites) {
    // Documents as Quarnexport writes them and as Tiled saves them on Linux.
    for (std::size_t n = 0; n < 160; ++n) {
        // The area number is the seed. The last check below asks for the grid again by the same
        // number, so the generator must give the same grid for the same seed.
        const AreaGrid grid = test::randomImportableGrid(static_cast<std::uint32_t>(n));
        // Even areas get CRLF line ends and odd ones LF, so one import has to cope with both.
        test::writeFile(maps() / area(n, ".tmx"), test::expectedDocument(grid, n % 2 == 0 ? "\r\n" : "\n"));
    }
    expectSucceeds({"import", "maps"}, dir.path());
    fs::create_directory(dir / "reference");
    for (std::size_t n = 0; n < 160; ++n) {
        const std::string document = "maps" + sep + area(n, ".tmx");
        const std::string q16 = "reference" + sep + area(n, ".q16");
        ASSERT_EQ(test::runProgram(QUARNIMPORT_EXE, {document, q16}, dir.path()).status, 1);
        ASSERT_EQ(test::readFile(dir / area(n, ".q16")), test::readFile(dir / q16)) << n;
        ASSERT_EQ(test::readFile(dir / area(n, ".q16")), test::q16Of(test::randomImportableGrid(static_cast<std::uint32_t>(n))));
    }
}

// A workspace whose every output already exists with other content: the
// sample's Q16 files, and documents of other grids in maps/.
void writeUsedWorkspace(const fs::path& dir) {
    // Each caller creates maps/ before calling this. The seeds from 1000 on give the documents
    // grids of their own, so that an export or import that went ahead would change files and show
    // in the snapshot.
    workspace::writeOverworld(dir, workspace::sampleOverworld());
    for (std::size_t n = 0; n < 160; ++n) {
        test::writeFile(dir / "maps" / area(n, ".tmx"),
                        test::expectedDocument(test::randomImportableGrid(static_cast<std::uint32_t>(1000 + n))));
    }
    test::writeFile(dir / "maps" / "overworld.world", "an older world");
    test::writeFile(dir / "notes.txt", "not a folder");
}

// Puts one tile number into a Q16 file, high byte first: 3999 is stored as 0x0F, 0x9F. The offset
// is in bytes, 8 for each record and 2 for each quadrant within it, and has to be even to hit a
// whole tile.
void setTile(const fs::path& q16, std::size_t offset, unsigned tile) {
    Bytes bytes = test::readFile(q16);
    bytes[offset] = static_cast<std::uint8_t>(tile >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(tile & 0xFF);
    test::writeFile(q16, bytes);
}

// Damages one input at a time and expects the run to fail with a message that names it, with no
// output touched. Most faults sit in area 100 or later or are found late, so a program that wrote
// while it read would already have replaced earlier files.
TEST_F(Quarnworld, AFailingInputLeavesEveryOutputAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // A plain function pointer, so the lambdas in the table can capture nothing and get the
        // workspace as their argument. This is what lets each case run in a folder made after the
        // table.
        void (*damage)(const fs::path& dir);
        std::string output;
    };
    const std::string maps100 = "maps" + sep + "OW100.tmx";
    // The offset 2046 used for OW159 is 255 * 8 + 6, the last quadrant of the last record, which
    // is cell 1023. With the fault in the very last tile of the last area, everything before it
    // has been read without complaint.
    const Case cases[] = {
        {"missing area", {"export", "maps"}, [](const fs::path& d) { fs::remove(d / "OW037.q16"); },
         "Error Opening Q16 file OW037.q16\nNothing was written.\n"},
        // Record 17, bytes 2 and 3: the top-right tile of block row 1,
        // column 1, which is cell 67 (row 2, column 3).
        {"bad cell in area 100", {"export", "maps"}, [](const fs::path& d) { setTile(d / "OW100.q16", 8 * 17 + 2, 3999); },
         "OW100.q16: Error-#1 reading tilemap at 67 (row 2, column 3): tile number 3999, a map carries 0 to 3998\n"
         "Nothing was written.\n"},
        {"tile number 4000 or more", {"export", "maps"}, [](const fs::path& d) { setTile(d / "OW159.q16", 2046, 0xFFFF); },
         "OW159.q16: Error-#0 reading tilemap at 1023 (row 31, column 31): tile number 65535, a map carries 0 to 3998\n"
         "Nothing was written.\n"},
        {"missing folder", {"export", "nosuch"}, [](const fs::path&) {}, "Folder not found: nosuch\nNothing was written.\n"},
        {"not a folder", {"export", "notes.txt"}, [](const fs::path&) {}, "Not a folder: notes.txt\nNothing was written.\n"},
        {"missing document", {"import", "maps"}, [](const fs::path& d) { fs::remove(d / "maps" / "OW100.tmx"); },
         "Error loading Tiled file " + maps100 + "\nNothing was written.\n"},
        {"bad document 100", {"import", "maps"},
         [](const fs::path& d) {
             // An empty grid gives cells that read 1, the tile number plus one. Writing '0' over
             // the digit at byte 368 makes that cell stand for tile -1, and the message must give
             // the same position.
             std::string document = test::expectedDocument(AreaGrid{});
             document[368] = '0';  // cell value 0
             test::writeFile(d / "maps" / "OW100.tmx", document);
         },
         maps100 + ": Error-#2 reading tilemap at 368\n INVALID TILENUMBER: -1\nNothing was written.\n"},
        {"import from a missing folder", {"import", "nosuch"}, [](const fs::path&) {},
         "Folder not found: nosuch\nNothing was written.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir workspace;
        fs::create_directory(workspace / "maps");
        writeUsedWorkspace(workspace.path());
        c.damage(workspace.path());
        // Taken after the damage, so that the comparison sees just what the program did.
        const auto before = test::snapshot(workspace.path());
        const test::RunResult result = run(c.args, workspace.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.output);
        EXPECT_TRUE(test::snapshot(workspace.path()) == before) << "a file changed, appeared or went";
    }
}

// Whether system/output_file writes a regular file through a temporary
// one: only then can an output that fails leave the earlier ones untouched.
bool outputsReplacedSafely() {
    // The probe file exists before it is opened, because the question is how an existing output is
    // replaced. The answer is read before the output is abandoned, and abandoning leaves no
    // half-made output behind. Tests that depend on the answer skip themselves when it is false.
    const test::TempDir scratch;
    test::writeFile(scratch / "probe", "x");
    OutputFile out;
    const bool safe = openOutputFile(out, (scratch / "probe").string().c_str()) && !out.inPlace;
    abandonOutputFile(out);
    return safe;
}

// Puts a folder where an output file should go, so that this one output cannot be created. With
// OW042 there are 42 areas before it, and their outputs must keep the old content although nothing
// was wrong with them.
TEST_F(Quarnworld, AFailingOutputLeavesEveryOutputAsItWas) {
    if (!outputsReplacedSafely()) {
        GTEST_SKIP() << "*** SKIPPED: system/output_file writes outputs in place here, so an output that cannot be "
                        "written takes the earlier ones with it ***";
    }
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string folderInTheWay;  // an output that is a folder
        std::string output;
    };
    const Case cases[] = {
        {"document", {"export", "maps"}, "maps/OW042.tmx", "Error creating maps" + sep + "OW042.tmx\nNothing was written.\n"},
        {"world file", {"export", "maps"}, "maps/overworld.world",
         "Error creating maps" + sep + "overworld.world\nNothing was written.\n"},
        {"Q16 file", {"import", "maps"}, "OW042.q16", "Error creating OW042.q16\nNothing was written.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir workspace;
        fs::create_directory(workspace / "maps");
        writeUsedWorkspace(workspace.path());
        // writeUsedWorkspace has left a file under this name, and a folder cannot be created while
        // it is there.
        fs::remove(workspace / c.folderInTheWay);
        fs::create_directory(workspace / c.folderInTheWay);
        const auto before = test::snapshot(workspace.path());
        const test::RunResult result = run(c.args, workspace.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.output);
        EXPECT_TRUE(test::snapshot(workspace.path()) == before) << "a file changed, appeared or went";
    }
}

TEST_F(Quarnworld, AWriteThatFailsLeavesEveryOutputAsItWas) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: Windows has no file-size limit to make a write fail ***";
#else
    if (!outputsReplacedSafely()) {
        GTEST_SKIP() << "*** SKIPPED: system/output_file writes outputs in place here, so an output that cannot be "
                        "written takes the earlier ones with it ***";
    }
    // Areas 000 to 099 give documents of 2507 bytes, area 100 one of 5579:
    // under a limit of 4096 bytes per file, its write is the first to fail.
    std::vector<AreaGrid> grids(160);
    // The first 100 grids stay at tile 0, whose cells take one digit. Tile 3000 is written as
    // 3001, three characters more in each of 1024 cells: 2507 + 3072 = 5579 bytes.
    for (std::size_t n = 100; n < 160; ++n) grids[n].fill(3000);
    writeGrids(dir.path(), grids);
    // Every document exists already with other content, so the snapshot would show each of the
    // first 100 areas if it had been replaced before the failure.
    for (std::size_t n = 0; n < 160; ++n) test::writeFile(maps() / area(n, ".tmx"), "an older document");
    const auto before = test::snapshot(dir.path());
    // sh's ulimit -f counts blocks of 512 bytes; an ignored SIGXFSZ stays
    // ignored in the program, whose write then fails with EFBIG.
    const test::RunResult result = test::runProgram(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" \"$@\"", QUARNWORLD_EXE, "export", "maps"}, dir.path());
    EXPECT_EQ(result.status, 1);
    // The world file is longer than 4096 bytes too, so this message also depends on the documents
    // being written before it.
    EXPECT_EQ(result.output, "Error writing maps/OW100.tmx\nFile too large\nNothing was written.\n");
    EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
#endif
}

// A map saved from Tiled as a TMX document under an area's name is refused
// by every program that reads areas, naming it and saying how to save it;
// Quarnpack's own message comes first, and both go to its log.
TEST_F(Quarnworld, ATiledDocumentUnderAnAreasNameIsRefused) {
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    workspace::writeBlankRom(dir / "overworld.sfc", 1 << 20, 0x5A);
    // Quarnpack first runs over intact areas. The check case further down then fails because of
    // the document in OW005.q16 and not because the Q32 files it compares are missing.
    ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {"overworld.sfc"}, dir.path()).status, 1);
    AreaGrid grid{};
    grid.fill(12);
    test::writeFile(dir / "OW005.q16", test::expectedDocument(grid));
    const std::string advice =
        "OW005.q16 holds a Tiled document, not an area: save it from Tiled with the file type \"Q16 area (*.q16)\"\n";
    const std::string packFailure = "\nError reading 'OW005.q16'     \n";
    // The statuses differ by program: Quarnpack and Quarnexport report failure with 0, Quarnworld
    // with 1. The commands of Quarnworld that write nothing leave out the closing "Nothing was
    // written."
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string output;  // Quarnpack: how its output ends
    } cases[] = {
        {QUARNPACK_EXE, {"overworld.sfc"}, 0, packFailure + advice},
        {QUARNEXPORT_EXE, {"OW005.q16", "OW005.tmx"}, 0, "Error Reading Q16 file OW005.q16\n" + advice},
        {QUARNWORLD_EXE, {"export", "maps"}, 1, advice + "Nothing was written.\n"},
        {QUARNWORLD_EXE, {"blocks"}, 1, advice},
        {QUARNWORLD_EXE, {"check", "overworld.sfc"}, 1, advice},
        {QUARNWORLD_EXE, {"show", "OW005.q16"}, 1, advice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.program).filename().string() + " " + c.args[0]);
        // Without the old log, the records read below can come from this run alone. The log is
        // left out of both snapshots because Quarnpack is expected to write it.
        fs::remove(dir / "Quarnpack-log.txt");
        const auto before = test::snapshot(dir.path(), "Quarnpack-log.txt");
        const test::RunResult result = test::runProgram(c.program, c.args, dir.path());
        EXPECT_EQ(result.status, c.status);
        // One side has to be a std::string, or this would compare two pointers instead of the
        // text.
        if (c.program == std::string(QUARNPACK_EXE)) {
            // Quarnpack prints more before it reaches the bad area, so just the end of its output
            // is compared. The size is checked first because the subtraction below is unsigned and
            // would wrap on a shorter output.
            ASSERT_GE(result.output.size(), c.output.size());
            EXPECT_EQ(result.output.substr(result.output.size() - c.output.size()), c.output) << result.output;
            const std::vector<std::string> records = test::logRecords(dir / "Quarnpack-log.txt");
            ASSERT_GE(records.size(), 2u);
            EXPECT_EQ(records[records.size() - 2], packFailure);
            EXPECT_EQ(records.back(), advice);
        } else {
            EXPECT_EQ(result.output, c.output);
        }
        EXPECT_TRUE(test::snapshot(dir.path(), "Quarnpack-log.txt") == before) << "a file changed, appeared or went";
    }
}

TEST_F(Quarnworld, WrongArgumentsShowTheUsageAndFail) {
    // The usage shows the program under the name it was called by, so the expected text is put
    // together with that name.
    const std::string name = test::invocationName(QUARNWORLD_EXE);
    const std::string usage =
        "Quarnworld: the 160 overworld areas at once\n"
        "Written by the Quarn tools developers\n"
        "\n"
        "Run it in the folder of the 160 'OW###.q16' files:\n"
        "\n"
        "    " + name + " export DIR\n"
        "        OW000.q16 .. OW159.q16 to DIR/OW000.tmx .. DIR/OW159.tmx, as Quarnexport\n"
        "        writes each, and DIR/overworld.world, DIR/QUAR16.tsx and DIR/QUAR16.png\n"
        "        (a stand-in image of numbered tiles) when DIR has none\n"
        "    " + name + " import DIR\n"
        "        DIR/OW000.tmx .. DIR/OW159.tmx back to OW000.q16 .. OW159.q16, as Quarnimport\n"
        "        reads and writes each\n"
        "    " + name + " blocks\n"
        "        the distinct blocks of the 160 areas against Quarnpack's limit of 8872;\n"
        "        writes nothing\n"
        "    " + name + " blocks OW###\n"
        "        which blocks of the area no other area uses, as # in a picture of its\n"
        "        16 x 16 blocks; writes nothing\n"
        "    " + name + " blocks --image FILE.png\n"
        "        a picture of the 160 areas' blocks: red where no other area uses one\n"
        "    " + name + " check ROM\n"
        "        whether OW000.q32 .. OW159.q32 and ROM's quadrant tables give back the tiles\n"
        "        of OW000.q16 .. OW159.q16: did Quarnpack run after the last edit?\n"
        "    " + name + " unpack ROM DIR\n"
        "        DIR/OW000.q16 .. DIR/OW159.q16 rebuilt from OW000.q32 .. OW159.q32 and ROM's\n"
        "        tables; it replaces this folder's own Q16 files only when DIR is '.' itself\n"
        "        (not './' or another name for this folder, nor links to those files)\n"
        "    " + name + " show FILE\n"
        "        an OW###.q16 file as 32 lines of 32 tile numbers, an OW###.q32 file as\n"
        "        16 lines of 16 block indices (a textconv driver for git diff)\n"
        "\n"
        "Every input is read and checked before anything is written.\n"
        "Exit status: 0 after success, 1 after a failure or a difference found.\n";
    // Covers missing arguments, too many arguments and unknown commands. "Export" is among them
    // because command names must match in case. All of these get the same full usage text and
    // status 1.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"export"}, {"import", "maps", "more"}, {"blocks", "--image"}, {"blocks", "OW001", "OW002"}, {"Export", "maps"}, {"pack", "maps"},
             {"check"}, {"unpack", "rom.sfc"}, {"show"}, {"show", "OW000.q16", "OW001.q16"}}) {
        const test::RunResult result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, usage);
    }
    EXPECT_EQ(test::snapshot(dir.path()).size(), 1u);  // maps/, still empty
}

// What the blocks command says, read back from its text.
struct Budget {
    // Stays at -1 when the first line does not match, so a changed wording fails the comparison of
    // totals and not the parsing.
    int total = -1;
    std::string verdict;         // the rest of the first line
    std::string stop;            // the line saying where Quarnpack stops, if any
    std::vector<int> added;      // per area, from the table
    std::vector<std::pair<int, int>> own;  // area, blocks of its own
};

// Reads the report line by line: the first line gives the total and the verdict, and later lines
// are told apart by their shape. Lines that match no pattern are passed over, so headings may
// change without breaking this.
Budget parseBudget(const std::string& output) {
    Budget budget;
    std::smatch match;
    const std::string first = output.substr(0, output.find('\n'));
    // The pattern wants the plural "blocks". A report of one distinct block does not match, and
    // its test reads the line directly.
    if (std::regex_match(first, match, std::regex(R"(160 areas: (\d+) distinct blocks, (.*))"))) {
        budget.total = std::stoi(match[1]);
        budget.verdict = match[2];
    }
    // A row of the table has the name of its first area and 16 numbers, one per area. The lines
    // about areas with blocks of their own begin with two spaces, which keeps the two patterns
    // from matching the same line.
    const std::regex row(R"(OW(\d{3}) ((?: +\d+){16}))");
    const std::regex ownRow(R"(  OW(\d{3}) +(\d+))");
    std::size_t at = output.find('\n') + 1;
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        at = end + 1;
        if (line.rfind("Quarnpack would stop", 0) == 0) budget.stop = line;
        if (std::regex_match(line, match, row)) {
            // The label must agree with the number of values read so far: the third row has to be
            // OW032. A row left out or repeated is found here.
            EXPECT_EQ(std::stoi(match[1]), static_cast<int>(budget.added.size()));
            std::istringstream numbers(match[2].str());
            for (int n; numbers >> n;) budget.added.push_back(n);
        } else if (std::regex_match(line, match, ownRow)) {
            budget.own.emplace_back(std::stoi(match[1]), std::stoi(match[2]));
        }
    }
    return budget;
}

// Worked out apart: for each distinct block, the areas that use it.
struct Expected {
    int total = 0;
    // Parentheses give 160 zeros. Braces would make a vector with the single element 160.
    std::vector<int> added = std::vector<int>(160);
    std::vector<std::pair<int, int>> ownTop;  // the ten areas with most blocks of their own
};

Expected expectedBudget(const Overworld& areas) {
    Expected expected;
    // Blocks are the same when their four tiles are the same in the same order. The set holds area
    // numbers, so a block that an area uses several times still counts as one user.
    std::map<std::array<TileNumber, 4>, std::set<int>> users;
    for (int n = 0; n < 160; ++n) {
        for (const BlockDef& block : areas[static_cast<std::size_t>(n)]) {
            auto& used = users[block.tiles];
            // The areas are visited in rising order, so a block is credited to the lowest area
            // that uses it, as when Quarnpack meets it for the first time.
            if (used.empty()) ++expected.added[static_cast<std::size_t>(n)];
            used.insert(n);
        }
    }
    expected.total = static_cast<int>(users.size());
    std::vector<int> own(160);
    for (const auto& [block, used] : users) {
        // A single user means the block is that area's own, however often the area repeats it.
        if (used.size() == 1) ++own[static_cast<std::size_t>(*used.begin())];
    }
    for (int n = 0; n < 160; ++n) {
        if (own[static_cast<std::size_t>(n)] > 0) expected.ownTop.emplace_back(n, own[static_cast<std::size_t>(n)]);
    }
    // A stable sort leaves areas with equal counts in the order of their numbers. The report must
    // break ties the same way, because the lists are compared in order.
    std::stable_sort(expected.ownTop.begin(), expected.ownTop.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (expected.ownTop.size() > 10) expected.ownTop.resize(10);
    return expected;
}

// Quarnpack's own account: the block count after each area it completed,
// and the area it stopped in (-1 when it completed).
struct Packed {
    std::vector<int> counts;
    int stoppedIn = -1;
};

// Runs the real Quarnpack in the folder and reads its progress lines, so the test's idea of the
// limit is checked against the program that sets it. It writes into the folder, so any snapshot
// comparison has to come first.
Packed runQuarnpack(const fs::path& dir) {
    workspace::writeBlankRom(dir / "rom.sfc", 1 << 20, 0);
    const test::RunResult result = test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir);
    Packed packed;
    const std::regex completed(R"(Completed Area \d{3} : Current Block Count = (\d+))");
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), completed); it != std::sregex_iterator(); ++it) {
        packed.counts.push_back(std::stoi((*it)[1]));
    }
    std::smatch match;
    if (std::regex_search(result.output, match, std::regex(R"(TOO MANY UNIQUE TILES \n\nDuring conversion of OW(\d{3}))"))) {
        packed.stoppedIn = std::stoi(match[1]);
    }
    // The exit status must agree with the text: 1 when no stop was reported, 0 when one was.
    EXPECT_EQ(result.status, packed.stoppedIn < 0 ? 1 : 0) << result.output;
    return packed;
}

// Every record of every area a block of its own: 40,960 distinct blocks.
Overworld allDistinct() {
    Overworld areas(160);
    // Numbers the records through all areas, 256 to each. Index 8872, the first that no longer
    // fits, is 34 * 256 + 168, which is why the stop is expected in OW034 at record 168.
    for (std::size_t r = 0; r < 160 * areaBlocks; ++r) areas[r / areaBlocks][r % areaBlocks] = workspace::distinctBlock(r);
    return areas;
}

// Two areas (007 and 008) with the same 256 blocks, found in no other area;
// area 020 with three blocks of its own; one block everywhere else.
Overworld twoAreasSharingAllTheirBlocks() {
    Overworld areas(160);
    for (AreaBlocks& blocks : areas) blocks.fill(BlockDef{{1, 1, 1, 1}});
    // Area 008 holds the blocks in reverse order, so they can be found to be the same by their
    // tiles but not by their position. The numbers 100 to 355 stay clear of the ones used for area
    // 020.
    for (std::size_t k = 0; k < areaBlocks; ++k) areas[7][k] = areas[8][255 - k] = workspace::distinctBlock(100 + k);
    for (std::size_t k = 0; k < 3; ++k) areas[20][10 * k] = workspace::distinctBlock(1000 + k);
    return areas;
}

// One block everywhere, and area 005 with a block of its own at records 0
// and 1: used twice, still its own.
Overworld usedTwiceInOneArea() {
    Overworld areas(160);
    for (AreaBlocks& blocks : areas) blocks.fill(BlockDef{{1, 1, 1, 1}});
    // Counting uses instead of areas would give this block two users and wrongly deny that it is
    // the area's own.
    areas[5][0] = areas[5][1] = workspace::distinctBlock(2000);
    return areas;
}

// Areas 000 and 001 the same 256 blocks, every other area area 000's first
// block: no block is any area's own.
Overworld noBlockOfItsOwn() {
    Overworld areas(160);
    for (std::size_t k = 0; k < areaBlocks; ++k) areas[0][k] = areas[1][k] = workspace::distinctBlock(k);
    // The other areas repeat a block that is there already, so the total stays at 256 and the
    // verdict at 8872 - 256 = 8616 under the limit.
    for (std::size_t n = 2; n < 160; ++n) areas[n].fill(areas[0][0]);
    return areas;
}

// Checks the blocks command twice for each overworld: against the count made by expectedBudget,
// and against what Quarnpack does with the same files. The first finds errors in the report, the
// second finds a limit or a stopping rule that no longer fits Quarnpack.
TEST_F(Quarnworld, BlocksCountsWhatQuarnpackCounts) {
    struct Case {
        const char* what;
        Overworld areas;
        std::string verdict;
        std::string stop;
    };
    // Reaching the limit is allowed, but no record may follow. With the 8872nd block at the end of
    // area 100 the total is exactly the limit, so record 0 of OW101 can only repeat a known block,
    // and still Quarnpack stops there. With that block in the last record of all, nothing follows
    // and it completes.
    const Case cases[] = {
        {"sample", workspace::sampleOverworld(), "6456 under Quarnpack's limit of 8872.", ""},
        {"8871 distinct, then repeats", workspace::worstCaseOverworld(), "1 under Quarnpack's limit of 8872.", ""},
        {"8872nd block in the last record", workspace::fullSetOverworld(159, 255), "exactly Quarnpack's limit of 8872.", ""},
        {"8872nd block at the end of area 100", workspace::fullSetOverworld(100, 255), "exactly Quarnpack's limit of 8872.",
         "Quarnpack would stop in OW101, at record 0: its set is full there (TOO MANY UNIQUE TILES)."},
        {"every record distinct", allDistinct(), "32088 over Quarnpack's limit of 8872.",
         "Quarnpack would stop in OW034, at record 168: its set is full there (TOO MANY UNIQUE TILES)."},
        {"two areas sharing all their blocks", twoAreasSharingAllTheirBlocks(), "8612 under Quarnpack's limit of 8872.", ""},
        {"a block used twice inside one area", usedTwiceInOneArea(), "8870 under Quarnpack's limit of 8872.", ""},
        {"no area with a block of its own", noBlockOfItsOwn(), "8616 under Quarnpack's limit of 8872.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir workspace;
        workspace::writeOverworld(workspace.path(), c.areas);
        const auto before = test::snapshot(workspace.path());
        const test::RunResult result = run({"blocks"}, workspace.path());
        // Status 1 goes with a predicted stop and not with the total: two cases have exactly 8872
        // blocks, and one of them succeeds.
        EXPECT_EQ(result.status, c.stop.empty() ? 0 : 1);
        EXPECT_TRUE(test::snapshot(workspace.path()) == before) << "blocks wrote something";
        const Budget budget = parseBudget(result.output);
        const Expected expected = expectedBudget(c.areas);
        EXPECT_EQ(budget.total, expected.total) << result.output;
        EXPECT_EQ(budget.verdict, c.verdict);
        EXPECT_EQ(budget.stop, c.stop);
        EXPECT_EQ(budget.added, expected.added);
        EXPECT_EQ(budget.own, expected.ownTop);
        // With no block of its own anywhere, the report says so in place of the table.
        const std::string noneOwn = "\nEvery block is used in more than one area.\n";
        EXPECT_EQ(result.output.ends_with(noneOwn), expected.ownTop.empty()) << result.output;
        EXPECT_EQ(result.output.find("Areas with the most blocks") == std::string::npos, expected.ownTop.empty());
        int sum = 0;
        for (int added : budget.added) sum += added;
        // Each distinct block is credited to one area, so the table must add up to the total even
        // when Quarnpack would stop early.
        EXPECT_EQ(sum, budget.total);

        // Comes after the snapshot comparison because Quarnpack and the blank ROM add files to the
        // workspace.
        const Packed packed = runQuarnpack(workspace.path());
        if (c.stop.empty()) {
            ASSERT_EQ(packed.counts.size(), 160u);
            EXPECT_EQ(packed.counts.back(), budget.total);
        } else {
            // Quarnpack stops in the area named, its count until then the sum
            // of what the areas before it add.
            EXPECT_EQ(c.stop, "Quarnpack would stop in " + area(static_cast<std::size_t>(packed.stoppedIn), "") +
                                  c.stop.substr(c.stop.find(',')));
            // One progress line for each completed area, so a stop in OW034 leaves 34 of them,
            // areas 000 to 033. The last then reads 34 * 256 = 8704, which must also be the sum of
            // what those areas add.
            ASSERT_EQ(packed.counts.size(), static_cast<std::size_t>(packed.stoppedIn));
            int addedBefore = 0;
            for (int n = 0; n < packed.stoppedIn; ++n) addedBefore += budget.added[static_cast<std::size_t>(n)];
            EXPECT_EQ(packed.counts.back(), addedBefore);
        }
    }
}

// Separates two figures that are easily confused. Area 007 adds 256 blocks because it comes first
// and area 008 adds none, yet neither has a block of its own, since each block has two users. Just
// area 020 is listed.
TEST_F(Quarnworld, TwoAreasSharingAllTheirBlocksHaveNoneOfTheirOwn) {
    workspace::writeOverworld(dir.path(), twoAreasSharingAllTheirBlocks());
    const Budget budget = parseBudget(run({"blocks"}).output);
    ASSERT_EQ(budget.added.size(), 160u);
    EXPECT_EQ(budget.total, 1 + 256 + 3);
    EXPECT_EQ(budget.added[0], 1);
    EXPECT_EQ(budget.added[7], 256);
    EXPECT_EQ(budget.added[8], 0);
    EXPECT_EQ(budget.added[20], 3);
    EXPECT_EQ(budget.own, (std::vector<std::pair<int, int>>{{20, 3}}));
}

// One block in all 160 areas: the count is said in the singular.
TEST_F(Quarnworld, BlocksSaysOneDistinctBlock) {
    // 2048 zero bytes are 256 records of four times tile 0, the same block throughout, which
    // leaves 8872 - 1 = 8871.
    for (int area = 0; area < 160; ++area) test::writeFile(dir / test::areaName(area, ".q16"), Bytes(2048, 0));
    const std::string output = run({"blocks"}).output;
    EXPECT_EQ(output.substr(0, output.find('\n')), "160 areas: 1 distinct block, 8871 under Quarnpack's limit of 8872.");
}

// Faults that only the system gives (strace injects them): an area that
// cannot be read, a tileset that cannot be examined, a file that cannot be
// made durable. Each is a failure naming the file, and nothing is written: the user's tileset above all
// is never taken for missing and written over.
TEST_F(Quarnworld, ReadAndExamineErrorsAreFailuresThatWriteNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the errors come from strace, a Linux tool; " << test::needsPosixShell << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Options for strace: -P limits the fault to calls on one path, and inject makes the named
        // system calls return the given error. A case without -P counts calls over the whole run.
        std::vector<std::string> strace;
        std::string output;
    };
    // The cases for blocks and check expect no "Nothing was written.", because these commands have
    // no outputs to speak of.
    const Case cases[] = {
        {"area not readable", {"export", "maps"}, {"-P", "OW042.q16", "-e", "inject=read,pread64:error=EIO"},
         "Error Reading Q16 file OW042.q16\nNothing was written.\n"},
        {"area not readable for blocks", {"blocks"}, {"-P", "OW042.q16", "-e", "inject=read,pread64:error=EIO"},
         "Error Reading Q16 file OW042.q16\n"},
        {"area not readable for check", {"check", "overworld.sfc"}, {"-P", "OW042.q16", "-e", "inject=read,pread64:error=EIO"},
         "Error Reading Q16 file OW042.q16\n"},
        {"tileset not examinable", {"export", "maps"},
         {"-P", "maps/QUAR16.tsx", "-e", "inject=newfstatat,stat:error=EIO"},
         "Cannot examine maps/QUAR16.tsx\nNothing was written.\n"},
        {"folder not examinable", {"export", "maps"}, {"-P", "maps", "-e", "inject=newfstatat,stat:error=ESTALE"},
         "Cannot examine folder: maps\nNothing was written.\n"},
        // An output that cannot be examined is not taken for missing.
        {"document not examinable", {"export", "maps"},
         {"-P", "maps/OW042.tmx", "-e", "inject=lstat,newfstatat,stat,statx:error=EIO"},
         "Error creating maps/OW042.tmx\nNothing was written.\n"},
        {"area not examinable", {"import", "maps"},
         {"-P", "OW042.q16", "-e", "inject=lstat,newfstatat,stat,statx:error=ESTALE"},
         "Error creating OW042.q16\nNothing was written.\n"},
        // The batch's syncfs fails, then the fsync of each file on its own,
        // at the 50th: that file is named. The first fsync is the folder's,
        // for the lock file the run made there before its first temporary.
        {"sync fails at the 50th file", {"import", "maps"},
         {"-e", "inject=syncfs:error=EIO", "-e", "inject=fsync:error=EIO:when=51"},
         "Error writing OW049.q16\nInput/output error\nNothing was written.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir workspace;
        fs::create_directory(workspace / "maps");
        writeUsedWorkspace(workspace.path());
        // With a tileset present, an export that took the failed examination for a missing file
        // would write over it, and the snapshot would show the loss.
        test::writeFile(workspace / "maps" / "QUAR16.tsx", "the user's own tileset");
        test::writeFile(workspace / "overworld.sfc", Bytes(0x26800, 0));  // as long as its tables need
        const auto before = test::snapshot(workspace.path());
        const test::RunResult result =
            test::runProgramWith(QUARNWORLD_EXE, c.args, workspace.path(), test::underStrace(c.strace));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.output);
        EXPECT_TRUE(test::snapshot(workspace.path()) == before) << "a file changed, appeared or went";
    }
#endif
}

// The block report is what blocks is run for: one that cannot be written
// (a full disk, here /dev/full) is a failed run.
TEST_F(Quarnworld, ReportThatCannotBeWrittenIsAFailure) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the redirection to the full device goes through a POSIX shell ***";
#else
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    // The same command succeeds with its usual output first, so the failure that follows can only
    // come from the redirection to the full device.
    ASSERT_EQ(run({"blocks"}).status, 0);
    const std::string full = std::string("> ") + test::fullDevice();
    EXPECT_EQ(test::runProgramWith(QUARNWORLD_EXE, {"blocks"}, dir.path(), {"", {}, full}).status, 1);
    EXPECT_EQ(test::runProgramWith(QUARNWORLD_EXE, {"export", "maps"}, dir.path(), {"", {}, full}).status, 1);
    // What was to be written is, but for the console's line.
    EXPECT_EQ(test::snapshot(maps()).size(), 163u);
#endif
}

// As with export, the missing area is named and the status is 1, but the message ends there, since
// blocks writes no files in any case.
TEST_F(Quarnworld, BlocksNamesAMissingArea) {
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    fs::remove(dir / "OW077.q16");
    const test::RunResult result = run({"blocks"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Error Opening Q16 file OW077.q16\n");
}

}  // namespace
}  // namespace quarn
