// A batch whose rename fails part way (strace makes rename number k fail)
// leaves the files before it replaced and the rest as they were (the new
// ones waiting in their temporary files for the next run), and the run says
// exactly which file failed and how many are on each side: at the
// first, a middle and the last place of the batch, for Quarnpack (the ROM,
// then the Q32 files), Quarnworld import and Quarnworld unpack.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The line after the failure when some files were replaced: the one place
// this test holds its wording.
std::string onlySomeReplaced(std::size_t before, std::size_t after) {
    return "Only the " + std::to_string(before) + " files before it were replaced; it and the " + std::to_string(after) +
           " after it wait, complete, in their temporary files. The batch is recorded: the next run of any of the "
           "programs in this folder finishes it first, and until then the files are a mix of old and new. Run again.\n";
}

std::string printed(const char* format, int area) {
    char text[128];
    std::snprintf(text, sizeof text, format, area);
    return text;
}

struct Batch {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    void (*make)(const fs::path& dir);  // a workspace where every output of the batch changes
    std::vector<std::string> outputs;   // the batch, in the order of its renames
    // The end of the output when output k (from 0) fails to be renamed.
    std::string (*failure)(std::size_t k, std::size_t count);
};

std::vector<std::string> areaFiles(const std::string& folder, const char* extension) {
    std::vector<std::string> names;
    for (int n = 0; n < 160; ++n) names.push_back(folder + test::areaName(n, extension));
    return names;
}

void makePack(const fs::path& dir) {
    workspace::writeOverworld(dir, workspace::sampleOverworld());
    test::writeFile(dir / "rom.sfc", test::randomBytes(0x100000, 8));
    for (int n = 0; n < 160; ++n) test::writeFile(dir / test::areaName(n, ".q32"), test::randomBytes(512, 700u + n));
}

std::string packFailure(std::size_t k, std::size_t count) {
    const std::string failed = k == 0 ? "\nFailed writing rom file 'rom.sfc'\n"
                                      : printed("\nError writing 'OW%03d.q32'     \n", static_cast<int>(k - 1));
    return failed + "Input/output error\n" + (k == 0 ? "" : onlySomeReplaced(k, count - k - 1));
}

void makeImport(const fs::path& dir) {
    workspace::writeOverworld(dir, workspace::sampleOverworld());
    fs::create_directories(dir / "maps");
    ASSERT_EQ(test::runProgram(QUARNWORLD_EXE, {"export", "maps"}, dir).status, 0);
    // Each area then holds the one after it: every map changes its area.
    const Bytes first = test::readFile(dir / "OW000.q16");
    for (int n = 0; n < 160; ++n) {
        test::writeFile(dir / test::areaName(n, ".q16"), n < 159 ? test::readFile(dir / test::areaName(n + 1, ".q16")) : first);
    }
}

// Quarnworld's batches: the area named with its folder, the system's reason,
// then what was replaced.
std::string worldFailure(const std::string& folder, std::size_t k, std::size_t count) {
    return "Error writing " + folder + printed("OW%03d.q16\n", static_cast<int>(k)) + "Input/output error\n" +
           (k == 0 ? "Nothing was written.\n" : onlySomeReplaced(k, count - k - 1));
}

std::string importFailure(std::size_t k, std::size_t count) {
    return worldFailure("", k, count);
}

void makeUnpack(const fs::path& dir) {
    workspace::writeOverworld(dir, workspace::sampleOverworld());
    workspace::writeBlankRom(dir / "rom.sfc", 1 << 20, 0);
    ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir).status, 1);
    fs::create_directories(dir / "out");
    for (int n = 0; n < 160; ++n) test::writeFile(dir / "out" / test::areaName(n, ".q16"), "an older area");
}

std::string unpackFailure(std::size_t k, std::size_t count) {
    return worldFailure("out" + test::sep, k, count);
}

std::vector<std::string> withRom(std::vector<std::string> q32) {
    q32.insert(q32.begin(), "rom.sfc");
    return q32;
}

const Batch batches[] = {
    {"Quarnpack", QUARNPACK_EXE, {"rom.sfc"}, makePack, withRom(areaFiles("", ".q32")), packFailure},
    {"QuarnworldImport", QUARNWORLD_EXE, {"import", "maps"}, makeImport, areaFiles("", ".q16"), importFailure},
    {"QuarnworldUnpack", QUARNWORLD_EXE, {"unpack", "rom.sfc", "out"}, makeUnpack, areaFiles("out/", ".q16"),
     unpackFailure},
};

struct Failure {
    const Batch* batch;
    const char* place;
    std::size_t k;  // the output whose rename fails, from 0; past the end: the last
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.batch->name << " at the " << f.place; }

std::vector<Failure> failures() {
    std::vector<Failure> all;
    for (const Batch& batch : batches) {
        all.push_back({&batch, "first", 0});
        all.push_back({&batch, "middle", 80});
        all.push_back({&batch, "last", batch.outputs.size() - 1});
    }
    return all;
}

class PartialCommit : public ::testing::TestWithParam<Failure> {};

TEST_P(PartialCommit, NamesTheFileAndCountsBothSides) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the failing rename comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const Failure& f = GetParam();
    const Batch& b = *f.batch;
    // Quarnpack's exit status is 1 after success, Quarnworld's 0.
    const bool quarnpack = b.program == std::string(QUARNPACK_EXE);
    const test::TempDir fresh;
    b.make(fresh.path());
    ASSERT_EQ(test::runProgram(b.program, b.args, fresh.path()).status, quarnpack ? 1 : 0);
    const test::TempDir dir;
    b.make(dir.path());
    const auto old = test::snapshot(dir.path());
    const auto replaced = test::snapshot(fresh.path());
    for (const std::string& name : b.outputs) ASSERT_FALSE(old.at(name) == replaced.at(name)) << name << " does not change";

    const test::RunResult result = test::runProgramWith(
        b.program, b.args, dir.path(), test::underStrace({"-e", "inject=rename:error=EIO:when=" + std::to_string(f.k + 1)}));
    EXPECT_EQ(result.status, quarnpack ? 0 : 1);
    const std::string expected = b.failure(f.k, b.outputs.size());
    // Quarnpack's whole output is the log's; what matters is its end.
    if (quarnpack) {
        EXPECT_EQ(result.output.substr(result.output.size() < expected.size() ? 0 : result.output.size() - expected.size()),
                  expected);
    } else {
        EXPECT_EQ(result.output, expected);
    }
    const auto now = test::snapshot(dir.path());
    for (std::size_t i = 0; i < b.outputs.size(); ++i) {
        const std::string& name = b.outputs[i];
        EXPECT_TRUE(now.at(name) == (i < f.k ? replaced.at(name) : old.at(name)))
            << name << (i < f.k ? " was not replaced" : " was replaced");
    }
    // The files not replaced wait, complete, in their temporary files; none
    // is left when nothing was replaced.
    EXPECT_EQ(test::temporaryFiles(dir.path()).size(), f.k == 0 ? 0 : b.outputs.size() - f.k);
#endif
}

INSTANTIATE_TEST_SUITE_P(Batches, PartialCommit, ::testing::ValuesIn(failures()),
                         [](const ::testing::TestParamInfo<Failure>& p) {
                             std::string place = p.param.place;
                             place[0] = static_cast<char>(place[0] - 'a' + 'A');
                             return std::string(p.param.batch->name) + "At" + place;
                         });

}  // namespace
}  // namespace quarn
