// Programs stopped by SIGINT, SIGTERM or SIGHUP leave no temporary file and
// their outputs old or new, never a mix; every output has one temporary
// name, so two runs on one output cannot both write it; a name near the
// folder's limit still gets a temporary name that fits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/model/model.h"
#include "tests/support/support.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Written by every run, finished or not.
const std::string compilerLog = "Quarnpack-log.txt";

struct Program {
    const char* name;
    const char* path;
    std::vector<std::string> args;
    void (*make)(const fs::path& dir);  // the inputs and the old outputs
};

void makePack(const fs::path& dir) {
    workspace::writeOverworld(dir, workspace::sampleOverworld());
    for (int a = 0; a < 160; ++a) test::writeFile(dir / test::areaName(a, ".q32"), test::randomBytes(512, 900u + a));
    test::writeFile(dir / "rom.sfc", test::randomBytes(0x100000, 5));
}

void makeExport(const fs::path& dir) {
    workspace::writeOverworld(dir, workspace::sampleOverworld());
    test::writeFile(dir / "doc.tmx", "an older document");
}

void makeWorld(const fs::path& dir) {
    workspace::writeOverworld(dir, workspace::sampleOverworld());
    fs::create_directory(dir / "maps");
    for (int a = 0; a < 160; ++a) test::writeFile(dir / "maps" / test::areaName(a, ".tmx"), "an older document");
}

const Program programs[] = {
    {"Quarnpack", QUARNPACK_EXE, {"rom.sfc"}, makePack},
    {"Quarnexport", QUARNEXPORT_EXE, {"OW000.q16", "doc.tmx"}, makeExport},
    {"Quarnworld", QUARNWORLD_EXE, {"export", "maps"}, makeWorld},
};

struct Stop {
    const Program* program;
    const char* call;  // where the signal comes
    const char* signal;
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.program->name << " at " << s.call << " by SIG" << s.signal; }

std::vector<Stop> stops() {
    std::vector<Stop> all;
    for (const Program& program : programs) {
        for (const char* call : {"fsync,syncfs", "rename"}) {
            for (const char* signal : {"INT", "TERM", "HUP"}) all.push_back(Stop{&program, call, signal});
        }
    }
    return all;
}

class Interrupted : public ::testing::TestWithParam<Stop> {};

TEST_P(Interrupted, LeavesNoTemporaryFileAndNoMix) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the signal comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const Stop& stop = GetParam();
    const test::TempDir old;
    const test::TempDir fresh;
    stop.program->make(old.path());
    stop.program->make(fresh.path());
    const auto before = test::snapshot(old.path(), compilerLog);
    test::runProgram(stop.program->path, stop.program->args, fresh.path());
    const auto after = test::snapshot(fresh.path(), compilerLog);
    ASSERT_FALSE(after == before);

    const std::string injection = std::string("inject=") + stop.call + ":signal=" + stop.signal + ":when=1";
    const test::RunResult result =
        test::runProgramWith(stop.program->path, stop.program->args, old.path(), test::underStrace({"-e", injection}));
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.status, 1);  // ended by the signal
    EXPECT_EQ(test::temporaryFiles(old.path()), std::vector<std::string>{});
    const auto now = test::snapshot(old.path(), compilerLog);
    EXPECT_TRUE(now == before || now == after) << "some outputs are new, some old";
}

INSTANTIATE_TEST_SUITE_P(Stops, Interrupted, ::testing::ValuesIn(stops()), [](const ::testing::TestParamInfo<Stop>& p) {
    std::string call = p.param.call;
    return std::string(p.param.program->name) + "At" + (call == "rename" ? "Rename" : "Sync") + "By" + p.param.signal;
});

// Output into a pipe whose reader has gone ends the program by SIGPIPE,
// which removes the temporary files too.
TEST(Interrupted, ReaderOfTheOutputGone) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: " << test::needsPosixShell << " ***";
#endif
    const test::TempDir old;
    const test::TempDir fresh;
    makePack(old.path());
    makePack(fresh.path());
    const auto before = test::snapshot(old.path(), compilerLog);
    test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, fresh.path());
    test::runProgramWith(QUARNPACK_EXE, {"rom.sfc"}, old.path(), {"", {}, "| true"});
    EXPECT_EQ(test::temporaryFiles(old.path()), std::vector<std::string>{});
    const auto now = test::snapshot(old.path(), compilerLog);
    EXPECT_TRUE(now == before || now == test::snapshot(fresh.path(), compilerLog)) << "some outputs are new, some old";
}

// A signal the program was started with ignored stays ignored.
TEST(Interrupted, IgnoredSignalStaysIgnored) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the signal comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const test::TempDir dir;
    makeExport(dir.path());
    test::ShellRun shell = test::underStrace({"-e", "inject=fsync:signal=HUP:when=1"});
    shell.setup = shell.setup.empty() ? "trap '' HUP" : shell.setup + " && trap '' HUP";
    EXPECT_EQ(test::runProgramWith(QUARNEXPORT_EXE, {"OW000.q16", "doc.tmx"}, dir.path(), shell).status, 1);
    EXPECT_NE(test::readText(dir / "doc.tmx"), "an older document");
    EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
}

// A second run on the folder of an output that another run is writing
// (held at its sync for a while) stops at once, naming that run, and
// leaves its temporary file alone; the other completes.
TEST(OneOutput, TwoRunsAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the first run is held by strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const test::TempDir dir;
    makeExport(dir.path());
    const fs::path temporary = dir / "doc.tmx.tmp-quarn";
    auto first = std::async(std::launch::async, [&] {
        return test::runProgramWith(QUARNEXPORT_EXE, {"OW000.q16", "doc.tmx"}, dir.path(),
                                    test::underStrace({"-e", "inject=fsync:delay_enter=1500000"}));
    });
    for (int wait = 0; wait < 500 && !fs::exists(temporary); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(temporary));
    const test::RunResult second = test::runProgram(QUARNEXPORT_EXE, {"OW000.q16", "doc.tmx"}, dir.path());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output.rfind("another run is working in this folder (Quarnexport, process ", 0), 0u) << second.output;
    EXPECT_TRUE(second.output.ends_with("): nothing was written\n")) << second.output;
    EXPECT_TRUE(fs::exists(temporary)) << "the second run took the first one's temporary file";
    EXPECT_EQ(first.get().status, 1);
    EXPECT_EQ(test::readText(dir / "doc.tmx").rfind("<?xml", 0), 0u);
    EXPECT_FALSE(fs::exists(temporary));
}

// A converter that refuses its input names the input, even when its
// output could not have been created either, and leaves nothing behind.
TEST(Refusals, NameTheInputAndLeaveNoTemporaryFile) {
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {"bad cell, output kept", QUARNEXPORT_EXE, {"bad.q16", "old.tmx"}, "Error-#0 reading tilemap at 0\n"},
        {"bad cell, no folder for the output", QUARNEXPORT_EXE, {"bad.q16", "nosuch/out.tmx"},
         "Error-#0 reading tilemap at 0\n"},
        {"missing document, output kept", QUARNIMPORT_EXE, {"nosuch.tmx", "old.q16"},
         "Error loading Tiled file nosuch.tmx\n"},
        {"missing document, no folder for the output", QUARNIMPORT_EXE, {"nosuch.tmx", "nosuch/out.q16"},
         "Error loading Tiled file nosuch.tmx\n"},
        {"refused document", QUARNIMPORT_EXE, {"bad.tmx", "old.q16"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir;
        // Cell 0 holds tile number 4000 (0x0FA0, big-endian): past what a map carries.
        test::writeFile(dir / "bad.q16", Bytes{0x0F, 0xA0});
        test::writeFile(dir / "bad.tmx", "<map width=\"16\" height=\"16\"></map>");
        test::writeFile(dir / "old.tmx", "an older document");
        test::writeFile(dir / "old.q16", "an older area");
        const auto before = test::snapshot(dir.path(), compilerLog);
        const test::RunResult result = test::runProgram(c.program, c.args, dir.path());
        EXPECT_EQ(result.status, 0);
        if (!c.output.empty()) {
            EXPECT_EQ(result.output, c.output);
        }
        EXPECT_TRUE(test::snapshot(dir.path(), compilerLog) == before);
        EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
    }
}

// File names up to the 255 bytes a folder allows: the temporary name is
// the name + ".tmp-quarn" while that fits, else the name cut to 236 bytes,
// "~", 8 hex digits and ".tmp-quarn" (255 bytes). Two long names that
// share their first 236 bytes are written side by side.
TEST(LongNames, EveryOutputNameUpToTheLimit) {
    const test::TempDir dir;
    makeExport(dir.path());
    for (const std::size_t length : {std::size_t{245}, std::size_t{246}, std::size_t{250}, std::size_t{255}}) {
        SCOPED_TRACE(length);
        for (const char last : {'a', 'b'}) {
            std::string name(length - 5, 'n');
            name += last;
            name += ".tmx";
            const test::RunResult result = test::runProgram(QUARNEXPORT_EXE, {"OW000.q16", name}, dir.path());
            EXPECT_EQ(result.status, 1) << result.output;
            EXPECT_EQ(test::readText(dir / name).rfind("<?xml", 0), 0u);
        }
    }
    EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
    // Where the temporary file goes: held at its sync, a run shows it.
#ifndef _WIN32
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const std::string name = std::string(250, 'x') + ".tmx";
    const test::ShellRun held = test::underStrace({"-e", "inject=fsync:signal=KILL:when=1"});
    test::runProgramWith(QUARNEXPORT_EXE, {"OW000.q16", name}, dir.path(), held);
    const std::vector<std::string> left = test::temporaryFiles(dir.path());
    ASSERT_EQ(left.size(), 1u);
    const std::string leftName = fs::path(left[0]).filename().string();
    EXPECT_EQ(leftName.size(), 255u);
    EXPECT_EQ(leftName.substr(0, 236), name.substr(0, 236));
    EXPECT_EQ(leftName[236], '~');
    EXPECT_EQ(leftName.find_first_not_of("0123456789abcdef", 237), 245u);
    EXPECT_EQ(leftName.substr(245), ".tmp-quarn");
#endif
}

}  // namespace
}  // namespace quarn
