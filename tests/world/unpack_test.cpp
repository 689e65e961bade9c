// Quarnworld unpack against the real Quarnpack: the areas rebuilt from the
// ROM and the Q32 files (and check agreeing with them), all or none written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/model/model.h"

#include "tests/support/support.h"
#include "tests/world/packed_world_fixture.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace packed;
using test::sep;

// Each case packs an overworld, then lets check and unpack work from the same ROM and Q32 files.
// The rebuilt bytes are held against two references: the blocks that went in, and the area as
// areaInRom gives it from the ROM and the Q32 file.
TEST_F(PackedWorld, RoundTripThroughQuarnpack) {
    const struct {
        const char* what;
        Overworld areas;
    } cases[] = {
        {"sample", workspace::sampleOverworld()},
        {"8871 distinct blocks", workspace::worstCaseOverworld()},
        {"8872 blocks, the last of the tables in the last record", workspace::fullSetOverworld(159, 255)},
        {"tile numbers of 4096 and more", withHighBits()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty folder: areas left by the case before could already hold the
        // right bytes, and the count of 160 replaced files expected below would not be met. Files
        // that did not exist before count as replaced too.
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        pack(c.areas);
        const test::RunResult checked = run({"check", "overworld.sfc"});
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.output, "All 160 areas match overworld.sfc.\n");

        const test::RunResult unpacked = run({"unpack", "overworld.sfc", "out"});
        EXPECT_EQ(unpacked.status, 0);
        EXPECT_EQ(unpacked.output,
                  "Unpacked overworld.sfc with OW000.q32 .. OW159.q32 to out: 160 areas, OW000.q16 .. OW159.q16\n"
                  "160 files replaced, 0 already up to date\n");
        const Bytes rom = test::readFile(dir / "overworld.sfc");
        for (int n = 0; n < 160; ++n) {
            // Tile numbers come back with their low 12 bits alone, so the expected area is masked
            // the same way: 4097 (0x1001) comes back as 1. The cases of distinct blocks need this
            // too: their block 4096 starts with tile 4096, which comes back as 0.
            AreaBlocks kept = c.areas[static_cast<std::size_t>(n)];
            for (BlockDef& block : kept) {
                for (TileNumber& tile : block.tiles) tile &= 0x0FFF;
            }
            const Bytes back = test::readFile(dir / "out" / area(n, ".q16"));
            ASSERT_EQ(back, test::q16OfBlocks(kept)) << n;
            ASSERT_EQ(back, areaInRom(rom, dir / area(n, ".q32"))) << n;
        }
        // The loop has read all 160 areas, so a larger count means something else was left in the
        // folder, such as a temporary file.
        EXPECT_EQ(test::snapshot(dir / "out").size(), 160u);
    }
}

// The areas unpack reads beside are replaced only through "." itself: not
// through another name of the folder, nor through links to them in DIR.
TEST_F(PackedWorld, UnpackReplacesTheAreasItReadsOnlyWhenGivenDot) {
    // Tile numbers of 4096 and more lose their high bits in an unpack, so these areas differ from
    // what unpack would write. Areas that survive the round trip exactly would be left alone as up
    // to date, and a folder accepted by mistake would go unnoticed.
    const Overworld areas = withHighBits();
    pack(areas);
    const std::string absolute = dir.path().string();
    const std::string giveDot = "To replace this folder's areas, give the folder as '.'.\nNothing was written.\n";
    const std::string thisFolder = " is this folder: its OW000.q16 .. OW159.q16 would be replaced. " + giveDot;
    // path is the name reached through DIR, own the area of this folder it leads to. The two
    // differ when a link bears another area's name.
    const auto ownArea = [&](const std::string& path, const char* own) {
        return path + " is this folder's " + own + " (a link to it or another name of it): it would be replaced. " +
               giveDot;
    };
    struct Case {
        const char* what;
        std::string into;
        // A plain function pointer, so the lambdas given here cannot capture and get the folder as
        // their argument.
        void (*setUp)(const fs::path& dir);  // nullptr: nothing to set up
        std::string output;
    };
    std::vector<Case> cases = {
        {"the absolute path", absolute, nullptr, absolute + thisFolder},
        {"dot and a separator", "." + sep, nullptr, "." + sep + thisFolder},
        {"a hard link to one area", "out",
         [](const fs::path& d) {
             fs::create_directory(d / "out");
             fs::create_hard_link(d / "OW042.q16", d / "out" / "OW042.q16");
         },
         ownArea("out" + sep + "OW042.q16", "OW042.q16")},
    };
#ifndef _WIN32
    // The link lies inside the folder it points to, so link/OW000.q16 is the packed OW000.q16
    // itself.
    cases.push_back({"a symbolic link to the folder", "link",
                     [](const fs::path& d) { fs::create_directory_symlink(d, d / "link"); }, "link" + thisFolder});
    // OW150.q16 in DIR leads to OW007.q16 here: the message has to name the area that would be
    // lost, not the one with the same name.
    cases.push_back({"a symbolic link to another area", "out",
                     [](const fs::path& d) {
                         fs::create_directory(d / "out");
                         fs::create_symlink(d / "OW007.q16", d / "out" / "OW150.q16");
                     },
                     ownArea("out" + sep + "OW150.q16", "OW007.q16")});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all does not follow symbolic links, and removing a hard link drops just that
        // name, so clearing up after a case leaves the packed areas in place.
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "link");
        if (c.setUp != nullptr) c.setUp(dir.path());
        // Taken after setUp, so the links a case makes do not count as a change.
        const auto before = test::snapshot(dir.path());
        const test::RunResult refused = run({"unpack", "overworld.sfc", c.into});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, c.output);
        EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
    }

    fs::remove_all(dir / "out");
    fs::remove_all(dir / "link");
    // Taken once out and link are gone, so that the count at the end is of the same set of files.
    const auto before = test::snapshot(dir.path());
    const test::RunResult result = run({"unpack", "overworld.sfc", "."});
    EXPECT_EQ(result.status, 0) << result.output;
    for (int n = 0; n < 160; ++n) {
        AreaBlocks kept = areas[static_cast<std::size_t>(n)];
        for (BlockDef& block : kept) {
            for (TileNumber& tile : block.tiles) tile &= 0x0FFF;
        }
        ASSERT_EQ(test::readFile(dir / area(n, ".q16")), test::q16OfBlocks(kept)) << n;
    }
    // The areas' bytes have changed by now, so the number of files is compared, not their
    // contents.
    EXPECT_EQ(test::snapshot(dir.path()).size(), before.size());
}

// Areas that hold their bytes already are not written again: their
// modification times stay, and the closing line counts them.
TEST_F(PackedWorld, UnpackLeavesUnchangedAreasAlone) {
    pack(workspace::sampleOverworld());
    fs::create_directory(dir / "out");
    ASSERT_EQ(run({"unpack", "overworld.sfc", "out"}).status, 0);
    // An hour back, so a rewrite shows even on a file system that keeps coarse times.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::map<fs::path, fs::file_time_type> times;  // as the file system keeps them (Windows rounds)
    for (int n = 0; n < 160; ++n) {
        fs::last_write_time(dir / "out" / area(n, ".q16"), old);
        times[dir / "out" / area(n, ".q16")] = fs::last_write_time(dir / "out" / area(n, ".q16"));
    }
    const std::string unpacked = "Unpacked overworld.sfc with OW000.q32 .. OW159.q32 to out: 160 areas, OW000.q16 .. OW159.q16\n";
    const test::RunResult again = run({"unpack", "overworld.sfc", "out"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, unpacked + "0 files replaced, 160 already up to date\n");
    for (const auto& [file, time] : times) EXPECT_EQ(fs::last_write_time(file), time) << file;

    // One area now differs from what the ROM gives, so one is written and 159 are left.
    test::writeFile(dir / "out" / "OW042.q16", "an edit since");
    const test::RunResult one = run({"unpack", "overworld.sfc", "out"});
    EXPECT_EQ(one.output, unpacked + "1 file replaced, 159 already up to date\n");
    // The sample's tile numbers stay below 4096, so the rebuilt area has the very bytes that were
    // packed.
    EXPECT_EQ(test::readFile(dir / "out" / "OW042.q16"), test::readFile(dir / "OW042.q16"));
    for (const auto& [file, time] : times) {
        // Compares two truth values: the time must still stand for 159 areas (true and true) and
        // must have moved for OW042.q16 (false and false).
        EXPECT_EQ(fs::last_write_time(file) == time, file.filename() != "OW042.q16") << file;
    }
}

TEST_F(PackedWorld, AnUnpackWhoseWriteFailsReplacesNoArea) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: " << test::needsPosixShell << " (a file-size limit) ***";
#else
    pack(workspace::sampleOverworld());
    fs::create_directory(dir / "out");
    // All 160 areas exist with old contents, so replacing even one would show in the comparison
    // below.
    for (int n = 0; n < 160; ++n) test::writeFile(dir / "out" / area(n, ".q16"), "an older area");
    const auto before = test::snapshot(dir.path());
    // The limit holds for this run alone; packing was done without it. The write already fails at
    // the first area, OW000.
    const test::RunResult result =
        test::runProgramWith(QUARNWORLD_EXE, {"unpack", "overworld.sfc", "out"}, dir.path(), test::fileSizeLimit(1024));
    EXPECT_EQ(result.status, 1);
    // The system's reason on a line of its own.
    EXPECT_EQ(result.output, "Error writing out/OW000.q16\nFile too large\nNothing was written.\n");
    EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
    EXPECT_TRUE(test::temporaryFiles(dir / "out").empty());
#endif
}

}  // namespace
}  // namespace quarn
