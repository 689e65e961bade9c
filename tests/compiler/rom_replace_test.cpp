// Quarnpack's ROM is replaced, never rewritten in place: real faults (a
// file-size limit, a kill part way, closed standard handles, a log on a
// full device) leave the old ROM or the new one, never a mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/model/model.h"
#include "tests/support/support.h"
#include "tools/workspace.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

using test::romAfterRun;

const std::string failedWriting = "\nFailed writing rom file 'rom.sfc'\n";
const std::string logError = "\nError writing 'Quarnpack-log.txt'\n";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class RomReplace : public ::testing::Test {
protected:
    test::TempDir dir;
    workspace::Overworld areas = workspace::sampleOverworld();

    void SetUp() override { workspace::writeOverworld(dir.path(), areas); }
    Bytes writeRom(std::size_t size, const std::string& name = "rom.sfc") {
        Bytes rom = test::randomBytes(size, static_cast<std::uint32_t>(size));
        test::writeFile(dir / name, rom);
        return rom;
    }
    test::RunResult run(const test::ShellRun& shell = {}) {
        return shell.setup.empty() && shell.wrapper.empty() && shell.redirections.empty()
                   ? test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path())
                   : test::runProgramWith(QUARNPACK_EXE, {"rom.sfc"}, dir.path(), shell);
    }
};

// On Windows (under Wine) this also holds that Quarnpack closes the ROM
// before its batch renames the new one over it: a ROM it still held open
// could not be replaced, and the run would fail.
TEST_F(RomReplace, RomsThatHoldTheTablesGetThem) {
    for (std::size_t size : {std::size_t{0x26800}, std::size_t{0x100000}, std::size_t{0x300001}}) {
        SCOPED_TRACE(size);
        const Bytes rom = writeRom(size);
        ASSERT_EQ(run().status, 1);
        EXPECT_TRUE(test::readFile(dir / "rom.sfc") == romAfterRun(rom, areas));
        EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
    }
}

struct HeaderCase {
    std::size_t size;
    const char* refusal;  // the first message, or null: not refused
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.size << " bytes"; }

const char* const header = "\nRom file 'rom.sfc' starts with a 512-byte header: remove it first\n";

class RomHeader : public RomReplace, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(RomHeader, A512ByteHeaderIsRefusedAndTheRomKept) {
    const HeaderCase c = GetParam();
    const Bytes rom = writeRom(c.size);
    const test::RunResult result = run();
    const std::vector<std::string> records = test::logRecords(dir / "Quarnpack-log.txt");
    ASSERT_EQ(records.size(), 165u);
    EXPECT_EQ(fs::exists(dir / "OW159.q32"), c.refusal == nullptr);
    if (c.refusal == nullptr) {
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(test::readFile(dir / "rom.sfc") == romAfterRun(rom, areas));
        return;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(records.front(), c.refusal);
    EXPECT_EQ(records.back(), "\nFailed opening rom file 'rom.sfc'                  \n");
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RomHeader,
                         ::testing::Values(HeaderCase{0x100200, header},  // 1 MiB + 512
                                           HeaderCase{0x28200, header},   // just past the tables' end
                                           // short, whatever its header: the tables do not fit
                                           HeaderCase{0x20200, "\nRom file 'rom.sfc' is 131584 bytes: a ROM holds its "
                                                               "quadrant tables up to offset 0x26800, so it has at "
                                                               "least 157696 bytes\n"},
                                           HeaderCase{0x100000, nullptr},
                                           HeaderCase{0x100201, nullptr}),
                         [](const ::testing::TestParamInfo<HeaderCase>& p) { return "Size" + std::to_string(p.param.size); });

// A ROM past 4 GiB with a header: in 32 bits (Windows' ftell) its size is
// 512 or no size at all, so only a 64-bit size refuses it. Sparse: nothing
// goes to the disk but its first bytes.
TEST_F(RomReplace, RomOverFourGibWithAHeaderIsRefused) {
    const std::uintmax_t size = 0x100000200ull;  // 4 GiB + 512
    const Bytes start = test::randomBytes(4096, 5);
    test::writeFile(dir / "rom.sfc", start);
    std::error_code error;
    fs::resize_file(dir / "rom.sfc", size, error);
    if (error) GTEST_SKIP() << "*** SKIPPED: no room for a sparse 4 GiB file here: " << error.message() << " ***";
    const test::RunResult result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test::logRecords(dir / "Quarnpack-log.txt").front(),
              "\nRom file 'rom.sfc' starts with a 512-byte header: remove it first\n");
    EXPECT_EQ(fs::file_size(dir / "rom.sfc"), size);
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
}

struct LimitCase {
    const char* name;
    std::size_t romSize;
    std::size_t limit;  // largest file the run may write
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class RomFileSizeLimit : public RomReplace, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RomFileSizeLimit, FailedCopyLeavesTheOldRom) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: a file-size limit is a POSIX resource limit; " << test::needsPosixShell << " ***";
#endif
    const LimitCase& c = GetParam();
    const Bytes rom = writeRom(c.romSize);
    const test::RunResult result = run(test::fileSizeLimit(c.limit));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(endsWith(result.output, failedWriting + "File too large\n")) << result.output.substr(result.output.size() - 200);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
    EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Roms, RomFileSizeLimit,
                         ::testing::Values(LimitCase{"LongRom", 0x100000, 0x80000},
                                           LimitCase{"LimitBeforeTheFirstTable", 0x100000, 0x17000},
                                           LimitCase{"LimitInsideTheLastTable", 0x26800, 0x24000}),
                         [](const ::testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.name); });

// A run stopped by SIGKILL at one system call leaves the old ROM or the new
// one. Every write from the last few before the copy to the last of the
// run is tried, and the fsync and the rename.
TEST_F(RomReplace, KilledPartWayLeavesTheOldRomOrTheNew) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the kill comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const Bytes rom = writeRom(0x100000);
    const Bytes fresh = romAfterRun(rom, areas);
    const fs::path trace = dir / "trace.txt";
    ASSERT_EQ(run(test::underStrace({"-e", "trace=write", "-o", trace.string()})).status, 1);
    const std::string calls = test::readText(trace);
    const auto writes = static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
    ASSERT_GT(writes, 30);
    fs::remove(trace);

    std::vector<std::string> injections;
    for (int n = writes - 24; n <= writes; ++n) injections.push_back("inject=write:signal=KILL:when=" + std::to_string(n));
    injections.push_back("inject=fsync:signal=KILL:when=1");
    injections.push_back("inject=rename:signal=KILL:when=1");
    bool sawOld = false;
    bool sawNew = false;
    for (const std::string& injection : injections) {
        SCOPED_TRACE(injection);
        test::writeFile(dir / "rom.sfc", rom);
        run(test::underStrace({"-e", injection}));
        const Bytes after = test::readFile(dir / "rom.sfc");
        const bool old = after == rom;
        const bool isNew = after == fresh;
        EXPECT_TRUE(old || isNew) << "the ROM is neither the old one nor the new one";
        sawOld = sawOld || old;
        sawNew = sawNew || isNew;
        for (const std::string& name : test::temporaryFiles(dir.path())) fs::remove(dir / name);
    }
    EXPECT_TRUE(sawOld && sawNew) << "the kills did not span the replacement";
}

struct ClosedHandles {
    bool input;
    bool output;
    bool error;
};

// Runs Quarnpack on rom.sfc in dir with the standard handles that closed
// names closed; gives its exit status.
int runWithClosedHandles(const fs::path& dir, const ClosedHandles& closed) {
#ifdef _WIN32
    // A launcher that gives no handle for a stream hands the program null.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = closed.input ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = closed.output ? nullptr : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = closed.error ? nullptr : GetStdHandle(STD_ERROR_HANDLE);
    std::string command = "\"";
    command += test::invocationName(QUARNPACK_EXE);
    command += "\" rom.sfc";
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.string().c_str(), &startup,
                        &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
#else
    std::string redirections;
    if (closed.input) redirections += " <&-";
    if (closed.output) redirections += " >&-";
    if (closed.error) redirections += " 2>&-";
    return test::runProgramWith(QUARNPACK_EXE, {"rom.sfc"}, dir, {"", {}, redirections}).status;
#endif
}

TEST_F(RomReplace, ClosedStandardHandlesTakeNoFileTheirPlace) {
    const Bytes rom = writeRom(0x100000);
    ASSERT_EQ(run().status, 1);
    const Bytes normalLog = test::readFile(dir / "Quarnpack-log.txt");
    for (const ClosedHandles closed : {ClosedHandles{true, true, false}, ClosedHandles{false, true, false},
                                       ClosedHandles{true, true, true}}) {
        SCOPED_TRACE(std::string(closed.input ? "input " : "") + (closed.output ? "output " : "") +
                     (closed.error ? "error " : "") + "closed");
        test::writeFile(dir / "rom.sfc", rom);
        fs::remove(dir / "Quarnpack-log.txt");
        EXPECT_EQ(runWithClosedHandles(dir.path(), closed), 1);
        EXPECT_TRUE(test::readFile(dir / "rom.sfc") == romAfterRun(rom, areas));
        EXPECT_TRUE(test::readFile(dir / "Quarnpack-log.txt") == normalLog);
    }
}

TEST_F(RomReplace, LogThatCannotBeWrittenIsAFailedRunAndTheRomIsKept) {
    const Bytes rom = writeRom(0x100000);
    if (!test::linkToFullDevice(dir / "Quarnpack-log.txt")) GTEST_SKIP() << test::noFullDeviceLink;
    const test::RunResult result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(endsWith(result.output, "\nFinished BlockSet48 creation, inserting to rom.       " + logError))
        << result.output.substr(result.output.size() - 200);
    EXPECT_EQ(result.output.find("successfully"), std::string::npos);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
    EXPECT_TRUE(fs::is_symlink(dir / "Quarnpack-log.txt"));
}

TEST_F(RomReplace, SymbolicLinkStaysAndTheRomKeepsItsPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: symbolic links and permission bits are POSIX ones ***";
#endif
    fs::create_directory(dir / "roms");
    const Bytes rom = writeRom(0x100000, "roms/real.sfc");
    fs::permissions(dir / "roms/real.sfc", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("roms/real.sfc", dir / "rom.sfc");
    ASSERT_EQ(run().status, 1);
    EXPECT_TRUE(fs::is_symlink(dir / "rom.sfc"));
    EXPECT_EQ(fs::read_symlink(dir / "rom.sfc"), "roms/real.sfc");
    EXPECT_TRUE(test::readFile(dir / "roms/real.sfc") == romAfterRun(rom, areas));
    EXPECT_EQ(fs::status(dir / "roms/real.sfc").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(test::temporaryFiles(dir / "roms").empty());
}

// A hard-linked ROM (say, linked into an emulator's folder) keeps its
// links: both names see the new ROM, which is still the one file.
TEST_F(RomReplace, HardLinkedRomKeepsItsLinks) {
    fs::create_directory(dir / "emulator");
    const Bytes rom = writeRom(0x100000);
    std::error_code error;
    fs::create_hard_link(dir / "rom.sfc", dir / "emulator/game.sfc", error);
    if (error) GTEST_SKIP() << "*** SKIPPED: no hard links here: " << error.message() << " ***";
    ASSERT_EQ(run().status, 1);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == romAfterRun(rom, areas));
    EXPECT_TRUE(test::readFile(dir / "emulator/game.sfc") == romAfterRun(rom, areas));
    EXPECT_TRUE(fs::equivalent(dir / "rom.sfc", dir / "emulator/game.sfc"));
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
}

// In a setgid folder a new file gets the folder's group: every file of the
// batch (the ROM and each Q32 file, not only the first) is given back the
// group its old file had, the user's own.
TEST_F(RomReplace, EveryFileOfTheBatchKeepsItsGroupInASetgidFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: owners and groups are POSIX ones ***";
#else
    if (const char* reason = test::noOtherUser()) GTEST_SKIP() << reason;
    const Bytes rom = writeRom(0x100000);
    std::vector<fs::path> outputs{dir / "rom.sfc"};
    for (int area = 0; area < 160; ++area) {
        char name[16];
        std::snprintf(name, sizeof name, "OW%03d.q32", area);
        outputs.push_back(dir / name);
        test::writeFile(outputs.back(), Bytes(512, 0));
        char q16[16];
        std::snprintf(q16, sizeof q16, "OW%03d.q16", area);
        ASSERT_EQ(chmod((dir / q16).c_str(), 0666), 0);  // areas are opened for update
    }
    for (const fs::path& output : outputs) {
        ASSERT_EQ(chown(output.c_str(), 2002, 2002), 0);
        ASSERT_EQ(chmod(output.c_str(), 0644), 0);
    }
    ASSERT_EQ(chown(dir.path().c_str(), 0, 3000), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 02775), 0);
    ASSERT_EQ(run(test::ShellRun{"", test::asUser(2002, 2002, {3000}), ""}).status, 1);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == romAfterRun(rom, areas));
    EXPECT_NE(test::readFile(dir / "OW159.q32"), Bytes(512, 0));
    for (const fs::path& output : outputs) {
        SCOPED_TRACE(output.filename().string());
        struct stat after {};
        ASSERT_EQ(stat(output.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, 2002u);
        EXPECT_EQ(after.st_gid, 2002u);
        EXPECT_EQ(after.st_mode & 07777, 0644u);
    }
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
#endif
}

// An area that cannot be read (EIO) is a failure naming it, before the ROM
// is touched.
TEST_F(RomReplace, AreaReadErrorIsAFailureNamingTheArea) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the error comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const Bytes rom = writeRom(0x100000);
    const test::RunResult result = run(test::underStrace({"-P", "OW005.q16", "-e", "inject=read,pread64:error=EIO"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(endsWith(result.output, "\nError reading 'OW005.q16'     \n"))
        << result.output.substr(result.output.size() - 200);
    EXPECT_EQ(test::logRecords(dir / "Quarnpack-log.txt").back(), "\nError reading 'OW005.q16'     \n");
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
#endif
}

// A ROM that is a device is written in place, before the batch: when its
// last write (the flush of the last table) fails, the run fails and no
// Q32 file is replaced.
TEST_F(RomReplace, DeviceRomWhoseLastWriteFailsReplacesNoQ32File) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the error comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const fs::path trace = dir / "trace.txt";
    const test::RunResult traced = test::runProgramWith(
        QUARNPACK_EXE, {"/dev/null"}, dir.path(),
        test::underStrace({"-P", "/dev/null", "-e", "trace=write", "-o", trace.string()}));
    ASSERT_EQ(traced.status, 1) << traced.output;
    const std::string calls = test::readText(trace);
    const auto writes = std::count(calls.begin(), calls.end(), '\n');
    ASSERT_GT(writes, 3);  // at least one per table
    fs::remove(trace);
    for (int a = 0; a < 160; ++a) test::writeFile(dir / test::areaName(a, ".q32"), test::randomBytes(512, 300u + a));
    const test::RunResult result =
        test::runProgramWith(QUARNPACK_EXE, {"/dev/null"}, dir.path(),
                             test::underStrace({"-P", "/dev/null", "-e",
                                                "inject=write:error=ENOSPC:when=" + std::to_string(writes)}));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(endsWith(result.output, "\nFailed writing rom file '/dev/null'\nNo space left on device\n"))
        << result.output.substr(result.output.size() - 200);
    for (int a = 0; a < 160; ++a) {
        ASSERT_TRUE(test::readFile(dir / test::areaName(a, ".q32")) == test::randomBytes(512, 300u + a)) << a;
    }
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
#endif
}

// The log is closed last, after the batch: a close that fails is the
// run's failure, reported in place of the success message; the ROM and
// the Q32 files are complete by then.
TEST_F(RomReplace, LogWhoseCloseFailsEndsTheRunWithItsError) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the error comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const Bytes rom = writeRom(0x100000);
    test::writeFile(dir / "Quarnpack-log.txt", "an earlier run's log");  // strace -P names a file that is there
    const test::RunResult result =
        run(test::underStrace({"-P", "Quarnpack-log.txt", "-e", "inject=close:error=EIO"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(endsWith(result.output, "\nFinished BlockSet48 creation, inserting to rom.       " + logError))
        << result.output.substr(result.output.size() - 200);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == romAfterRun(rom, areas));
    EXPECT_EQ(test::logRecords(dir / "Quarnpack-log.txt").size(), 165u);
#endif
}

// A console that goes away (| head -c 1) stops no run half way: every
// Q32 file and the ROM are new, and the log is whole.
TEST_F(RomReplace, ClosedPipeOnTheConsoleStopsNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: a pipe closed by its reader gives SIGPIPE on POSIX only; "
                    "Windows has no such signal ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const Bytes rom = writeRom(0x100000);
    // Each write waits a little, so head has gone before the console's
    // later writes.
    test::ShellRun shell = test::underStrace({"-e", "inject=write:delay_enter=2000"});
    shell.redirections = "| head -c 1 >/dev/null";
    run(shell);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == romAfterRun(rom, areas));
    EXPECT_EQ(test::logRecords(dir / "Quarnpack-log.txt").size(), 165u);
    EXPECT_TRUE(fs::exists(dir / "OW159.q32"));
#endif
}

// Another program saves the ROM (a new file renamed over it) while
// Quarnpack runs: that save is kept, and the run says why it failed.
TEST_F(RomReplace, RomSavedByAnotherProgramDuringTheRunIsKept) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the pause comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    writeRom(0x100000);
    const Bytes theirs = test::randomBytes(0x100000, 99);
    test::writeFile(dir / "theirs.sfc", theirs);
    std::atomic<bool> done{false};
    std::atomic<bool> saved{false};
    // Once the copy of the ROM exists (the run pauses at its fsync), the
    // other program saves.
    std::thread other([&] {
        while (!done) {
            for (const std::string& name : test::temporaryFiles(dir.path())) {
                if (name.starts_with("rom.sfc") && !saved) {
                    fs::rename(dir / "theirs.sfc", dir / "rom.sfc");
                    saved = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const test::RunResult result = run(test::underStrace({"-e", "inject=fsync:delay_enter=1000000"}));
    done = true;
    other.join();
    ASSERT_TRUE(saved) << "the other program found no copy of the ROM to race";
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(endsWith(result.output, "\nRom file 'rom.sfc' changed during the run: it was not replaced\n" +
                                            failedWriting))
        << result.output.substr(result.output.size() - 200);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == theirs);
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
#endif
}

// Windows does not replace a file that another program holds open without
// sharing its deletion: the run fails and the ROM stays as it was.
TEST_F(RomReplace, RomHeldOpenByAnotherProgram) {
#ifndef _WIN32
    GTEST_SKIP() << "*** SKIPPED: only Windows refuses to replace a file that another program holds open ***";
#else
    const Bytes rom = writeRom(0x100000);
    const std::string path = (dir / "rom.sfc").string();
    const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const test::RunResult result = run();
    CloseHandle(held);
    if (result.status == 1) {
        GTEST_SKIP() << "*** SKIPPED: this Windows (Wine) replaced a file that another program holds open ***";
    }
    // The system's reason follows on a line of its own.
    EXPECT_NE(result.output.find(failedWriting), std::string::npos) << result.output.substr(result.output.size() - 200);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
    // The ROM is renamed first: no Q32 file has changed either.
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
#endif
}

}  // namespace
}  // namespace quarn
