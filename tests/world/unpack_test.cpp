// Quarnworld unpack against the real Quarnpack: the areas rebuilt from the
// ROM and the Q32 files (and check agreeing with them), all or none written.
#include <gtest/gtest.h>

#include <filesystem>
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
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        pack(c.areas);
        const test::RunResult checked = run({"check", "overworld.sfc"});
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.output, "All 160 areas match overworld.sfc.\n");

        const test::RunResult unpacked = run({"unpack", "overworld.sfc", "out"});
        EXPECT_EQ(unpacked.status, 0);
        EXPECT_EQ(unpacked.output,
                  "Unpacked overworld.sfc with OW000.q32 .. OW159.q32 to out: 160 areas, OW000.q16 .. OW159.q16\n");
        const Bytes rom = test::readFile(dir / "overworld.sfc");
        for (int n = 0; n < 160; ++n) {
            AreaBlocks kept = c.areas[static_cast<std::size_t>(n)];
            for (BlockDef& block : kept) {
                for (TileNumber& tile : block.tiles) tile &= 0x0FFF;
            }
            const Bytes back = test::readFile(dir / "out" / area(n, ".q16"));
            ASSERT_EQ(back, test::q16OfBlocks(kept)) << n;
            ASSERT_EQ(back, areaInRom(rom, dir / area(n, ".q32"))) << n;
        }
        EXPECT_EQ(test::snapshot(dir / "out").size(), 160u);
    }
}

TEST_F(PackedWorld, UnpackReplacesTheAreasItReadsOnlyWhenGivenDot) {
    const Overworld areas = withHighBits();
    pack(areas);
    const auto before = test::snapshot(dir.path());
    const std::string absolute = dir.path().string();
    const test::RunResult refused = run({"unpack", "overworld.sfc", absolute});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, absolute +
                                  " is this folder: its OW000.q16 .. OW159.q16 would be replaced. To replace them, "
                                  "give the folder as '.'.\nNothing was written.\n");
    EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";

    for (const std::string& dot : {"." + sep, std::string(".")}) {
        SCOPED_TRACE(dot);
        const test::RunResult result = run({"unpack", "overworld.sfc", dot});
        EXPECT_EQ(result.status, 0) << result.output;
        for (int n = 0; n < 160; ++n) {
            AreaBlocks kept = areas[static_cast<std::size_t>(n)];
            for (BlockDef& block : kept) {
                for (TileNumber& tile : block.tiles) tile &= 0x0FFF;
            }
            ASSERT_EQ(test::readFile(dir / area(n, ".q16")), test::q16OfBlocks(kept)) << n;
        }
        EXPECT_EQ(test::snapshot(dir.path()).size(), before.size());
    }
}

TEST_F(PackedWorld, AnUnpackWhoseWriteFailsReplacesNoArea) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: " << test::needsPosixShell << " (a file-size limit) ***";
#else
    pack(workspace::sampleOverworld());
    fs::create_directory(dir / "out");
    for (int n = 0; n < 160; ++n) test::writeFile(dir / "out" / area(n, ".q16"), "an older area");
    const auto before = test::snapshot(dir.path());
    const test::RunResult result =
        test::runProgramWith(QUARNWORLD_EXE, {"unpack", "overworld.sfc", "out"}, dir.path(), test::fileSizeLimit(1024));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Error writing out/OW000.q16\nNothing was written.\n");
    EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
    EXPECT_TRUE(test::temporaryFiles(dir / "out").empty());
#endif
}

}  // namespace
}  // namespace quarn
