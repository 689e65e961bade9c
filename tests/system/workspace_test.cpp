// One run at a time in a folder: a run that cannot have the folder's lock
// stops before it writes anything, naming the holder; readers share it. A
// run stopped during its renames is finished by the next run of any of the
// programs, one stopped before them is cleaned up; a change under a run
// means nothing is replaced; SIGINT during the renames ends the run after
// its last message.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "tests/support/support.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The lock file's layout, as docs/formats.md gives it: a line of 64 bytes,
// the holder's name and process padded with blanks to 62, a mark ('w': it
// writes into the folder; 'r': it reads) and a line end; the locked byte
// is at 1 GiB.
std::string holderLine(const std::string& holder, char mark) {
    std::string line = holder;
    line.resize(62, ' ');
    return line + mark + '\n';
}

// Holds a folder's lock as another run would, with its line in the file.
class HeldLock {
public:
    HeldLock(const fs::path& folder, bool exclusive, const std::string& line) {
        const std::string path = (folder / test::lockFile).string();
#ifdef _WIN32
        handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
        OVERLAPPED at{};
        at.Offset = 1u << 30;
        held_ = handle_ != INVALID_HANDLE_VALUE &&
                LockFileEx(handle_, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
        DWORD put = 0;
        OVERLAPPED start{};
        held_ = held_ && WriteFile(handle_, line.data(), static_cast<DWORD>(line.size()), &put, &start) != 0;
#else
        fd_ = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        struct flock range {};
        range.l_type = exclusive ? F_WRLCK : F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = off_t{1} << 30;
        range.l_len = 1;
        held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &range) == 0 &&
                pwrite(fd_, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
#endif
    }
    ~HeldLock() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        if (fd_ >= 0) close(fd_);
#endif
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    bool held_ = false;
};

// The 160 areas, Q32 files and a ROM that all change with the next pack
// (161 files), and maps of other areas for an import (160 that change).
void makeWorkspace(const fs::path& dir) {
    workspace::writeOverworld(dir, workspace::sampleOverworld());
    for (int a = 0; a < 160; ++a) test::writeFile(dir / test::areaName(a, ".q32"), test::randomBytes(512, 900u + a));
    test::writeFile(dir / "rom.sfc", test::randomBytes(0x100000, 5));
    const test::TempDir other;
    workspace::Overworld others = workspace::sampleOverworld();
    for (AreaBlocks& area : others) area[0].tiles[0] ^= 1;
    workspace::writeOverworld(other.path(), others);
    fs::create_directory(dir / "maps");
    test::runProgram(QUARNWORLD_EXE, {"export", (dir / "maps").string()}, other.path());
}

bool setMatches(const fs::path& dir) {
    return test::runProgram(QUARNWORLD_EXE, {"check", "rom.sfc"}, dir).output == "All 160 areas match rom.sfc.\n";
}

struct Invocation {
    const char* name;
    const char* program;
    std::vector<std::string> args;
};

const Invocation runs[] = {
    {"Quarnpack", QUARNPACK_EXE, {"rom.sfc"}},
    {"WorldExport", QUARNWORLD_EXE, {"export", "maps"}},
    {"WorldImport", QUARNWORLD_EXE, {"import", "maps"}},
    {"WorldCheck", QUARNWORLD_EXE, {"check", "rom.sfc"}},
    {"WorldBlocks", QUARNWORLD_EXE, {"blocks"}},
    {"WorldUnpack", QUARNWORLD_EXE, {"unpack", "rom.sfc", "maps"}},
    {"Quarnexport", QUARNEXPORT_EXE, {"OW000.q16", "doc.tmx"}},
    {"Quarnimport", QUARNIMPORT_EXE, {"maps/OW000.tmx", "OW000.q16"}},
};

void PrintTo(const Invocation& i, std::ostream* os) { *os << i.name; }

class Refused : public ::testing::TestWithParam<Invocation> {};

// Every program, with the folder held alone by another run: it says who
// holds it and writes nothing, Quarnpack's log included.
TEST_P(Refused, WhileAnotherRunWrites) {
    const Invocation& run = GetParam();
    const test::TempDir dir;
    makeWorkspace(dir.path());
    const auto before = test::snapshot(dir.path());
    const HeldLock lock(dir.path(), true, holderLine("Quarnworld import, process 4242", 'w'));
    ASSERT_TRUE(lock.held());
    const test::RunResult result = test::runProgram(run.program, run.args, dir.path());
    EXPECT_EQ(result.output, "another run is working in this folder (Quarnworld import, process 4242): nothing was written\n");
    EXPECT_NE(result.status, run.program == std::string(QUARNWORLD_EXE) ? 0 : 1);
    EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
    EXPECT_FALSE(fs::exists(dir / "Quarnpack-log.txt"));
}

INSTANTIATE_TEST_SUITE_P(Programs, Refused, ::testing::ValuesIn(runs),
                         [](const ::testing::TestParamInfo<Invocation>& p) { return std::string(p.param.name); });

// A folder other than the current one is named; readers share a folder,
// a writer does not join them.
TEST(Lock, ReadersShareAndTheWriteFolderIsNamed) {
    const test::TempDir dir;
    makeWorkspace(dir.path());
    {
        const HeldLock maps(dir / "maps", true, holderLine("Quarnexport, process 77", 'w'));
        ASSERT_TRUE(maps.held());
        const test::RunResult result = test::runProgram(QUARNWORLD_EXE, {"export", "maps"}, dir.path());
        EXPECT_EQ(result.output, "another run is working in 'maps' (Quarnexport, process 77): nothing was written\n");
    }
    ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path()).status, 1);
    const HeldLock reader(dir.path(), false, holderLine("Quarnworld check, process 91", 'r'));
    ASSERT_TRUE(reader.held());
    EXPECT_TRUE(setMatches(dir.path()));
    EXPECT_EQ(test::runProgram(QUARNWORLD_EXE, {"blocks"}, dir.path()).status, 0);
    const auto before = test::snapshot(dir.path());
    // The line names the reader that came last.
    const std::string refused = test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path()).output;
    EXPECT_EQ(refused.rfind("another run is working in this folder (Quarnworld blocks, process ", 0), 0u) << refused;
    EXPECT_TRUE(refused.ends_with("): nothing was written\n")) << refused;
    EXPECT_TRUE(test::snapshot(dir.path()) == before);
}

struct Stopped {
    const char* name;
    Invocation killed;
    int rename;        // the rename the kill comes at (1 = the first)
    std::size_t left;  // the files of its batch still to place then
    Invocation next;
};

const Stopped stoppedRuns[] = {
    {"PackThenPack", {"", QUARNPACK_EXE, {"rom.sfc"}}, 2, 160, {"", QUARNPACK_EXE, {"rom.sfc"}}},
    {"PackThenCheck", {"", QUARNPACK_EXE, {"rom.sfc"}}, 100, 62, {"", QUARNWORLD_EXE, {"check", "rom.sfc"}}},
    {"PackThenExport", {"", QUARNPACK_EXE, {"rom.sfc"}}, 161, 1, {"", QUARNEXPORT_EXE, {"OW000.q16", "doc.tmx"}}},
    {"ImportThenImport", {"", QUARNWORLD_EXE, {"import", "maps"}}, 50, 111, {"", QUARNWORLD_EXE, {"import", "maps"}}},
};

void PrintTo(const Stopped& s, std::ostream* os) { *os << s.name; }

class StoppedRun : public ::testing::TestWithParam<Stopped> {};

// A run killed during its renames leaves its record; the next run of any
// program finishes that batch first, naming how many files it placed, and
// the set is the one the killed run would have left.
TEST_P(StoppedRun, IsFinishedByTheNext) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the kill comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const Stopped& stopped = GetParam();
    const test::TempDir dir;
    const test::TempDir whole;
    makeWorkspace(dir.path());
    makeWorkspace(whole.path());
    ASSERT_EQ(test::runProgram(stopped.killed.program, stopped.killed.args, whole.path()).status,
              stopped.killed.program == std::string(QUARNWORLD_EXE) ? 0 : 1);
    const std::string kill = "inject=rename:signal=KILL:when=" + std::to_string(stopped.rename);
    const test::RunResult killed = test::runProgramWith(stopped.killed.program, stopped.killed.args, dir.path(),
                                                        test::underStrace({"-e", kill}));
    ASSERT_EQ(killed.status, -1);
    ASSERT_EQ(test::temporaryFiles(dir.path()).size(), stopped.left);

    const test::RunResult next = test::runProgram(stopped.next.program, stopped.next.args, dir.path());
    const std::string finished = "Finished the batch of a stopped run: " + std::to_string(stopped.left) +
                                 (stopped.left == 1 ? " file replaced\n" : " files replaced\n");
    EXPECT_EQ(next.output.rfind(finished, 0), 0u) << next.output;
    EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
    auto now = test::snapshot(dir.path());
    auto expected = test::snapshot(whole.path());
    for (auto* files : {&now, &expected}) {
        files->erase("Quarnpack-log.txt");
        files->erase("doc.tmx");
    }
    EXPECT_TRUE(now == expected) << "the set is not the one the stopped run was writing";
    EXPECT_TRUE(setMatches(dir.path()) == setMatches(whole.path()));
    EXPECT_EQ(test::readFile(dir / test::lockFile).size(), 0u) << "the record stayed";
}

INSTANTIATE_TEST_SUITE_P(Kills, StoppedRun, ::testing::ValuesIn(stoppedRuns),
                         [](const ::testing::TestParamInfo<Stopped>& p) { return std::string(p.param.name); });

// A target that another program replaced after the record was written is
// not overwritten: the batch is dropped, and the run after that packs anew.
TEST(StoppedRun, TargetChangedSinceTheRecordIsNamed) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the kill comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const test::TempDir dir;
    makeWorkspace(dir.path());
    ASSERT_EQ(test::runProgramWith(QUARNPACK_EXE, {"rom.sfc"}, dir.path(),
                                   test::underStrace({"-e", "inject=rename:signal=KILL:when=3"}))
                  .status,
              -1);
    test::writeFile(dir / "OW100.q32.new", test::randomBytes(512, 1));
    fs::rename(dir / "OW100.q32.new", dir / "OW100.q32");
    const test::RunResult next = test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path());
    EXPECT_EQ(next.output, "OW100.q32 changed after a stopped run recorded its batch: that batch was dropped, and "
                           "nothing was written. Run again.\n");
    EXPECT_EQ(next.status, 0);
    EXPECT_TRUE(test::readFile(dir / "OW100.q32") == test::randomBytes(512, 1));
    EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path()).status, 1);
    EXPECT_TRUE(setMatches(dir.path()));
}

// Temporary files of a run stopped before its commit: counted and removed
// when its line is in the lock file; one in the way is removed when there
// is no line (a run of an older version, or a line lost with the power).
TEST(StoppedRun, TemporaryFilesBeforeTheCommitAreRemoved) {
    for (const bool line : {true, false}) {
        SCOPED_TRACE(line ? "line left" : "no line");
        const test::TempDir dir;
        makeWorkspace(dir.path());
        for (const char* name : {"OW009.q32.tmp-quarn", "rom.sfc.tmp-quarn", "OW010.q16.tmp-quarn"}) {
            test::writeFile(dir / name, "left");
        }
        if (line) test::writeFile(dir / test::lockFile, holderLine("Quarnpack, process 5", 'w'));
        const test::RunResult result = test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path());
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_EQ(result.output.rfind("Removed 3 temporary files of a stopped run\n", 0) == 0, line) << result.output;
        const std::vector<std::string> left = test::temporaryFiles(dir.path());
        EXPECT_EQ(left.size(), line ? 0u : 1u) << "only the ones in the way go";
        EXPECT_TRUE(setMatches(dir.path()));
    }
}

struct Change {
    const char* name;
    const char* file;  // changed while the run waits at its first sync
    Invocation run;
    const char* written;  // its last temporary file: every input is read by then
};

const Change changes[] = {
    {"PackArea", "OW050.q16", {"", QUARNPACK_EXE, {"rom.sfc"}}, "OW159.q32.tmp-quarn"},
    {"PackUpToDateQ32", "OW020.q32", {"", QUARNPACK_EXE, {"rom.sfc"}}, "OW159.q32.tmp-quarn"},
    {"PackRom", "rom.sfc", {"", QUARNPACK_EXE, {"rom.sfc"}}, "OW159.q32.tmp-quarn"},
    {"ImportMap", "maps/OW010.tmx", {"", QUARNWORLD_EXE, {"import", "maps"}}, "OW158.q16.tmp-quarn"},
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class ChangeUnderARun : public ::testing::TestWithParam<Change> {};

// A file the run has read, or found up to date, changed in place before the
// commit: nothing is replaced and the run names it.
TEST_P(ChangeUnderARun, ReplacesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the run is held by strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const Change& change = GetParam();
    const test::TempDir dir;
    makeWorkspace(dir.path());
    // Packed once, then one area changed at its end: the Q32 files before it
    // stay up to date.
    ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path()).status, 1);
    Bytes last = test::readFile(dir / "OW159.q16");
    last[1] ^= 1;
    test::writeFile(dir / "OW159.q16", last);
    const auto before = test::snapshot(dir.path());
    const fs::path written = dir / change.written;
    auto held = std::async(std::launch::async, [&] {
        return test::runProgramWith(change.run.program, change.run.args, dir.path(),
                                    test::underStrace({"-e", "inject=fsync,syncfs:delay_enter=1500000"}));
    });
    for (int wait = 0; wait < 500 && !fs::exists(written); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(written));
    Bytes bytes = test::readFile(dir / change.file);
    bytes[0] ^= 0x40;
    {
        // In place, as an editor that rewrites its file does.
        std::FILE* file = std::fopen((dir / change.file).string().c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, 1, file);
        std::fclose(file);
    }
    const test::RunResult result = held.get();
    const std::string expected = std::string(change.file) + " changed during the run: nothing was replaced.";
    EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
    auto now = test::snapshot(dir.path());
    now[change.file] = before.at(change.file);
    now.erase("Quarnpack-log.txt");
    auto old = before;
    old.erase("Quarnpack-log.txt");
    EXPECT_TRUE(now == old) << "a file was replaced";
    EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, ChangeUnderARun, ::testing::ValuesIn(changes),
                         [](const ::testing::TestParamInfo<Change>& p) { return std::string(p.param.name); });

#ifdef _WIN32
// Quarnpack ended by TerminateProcess (as Task Manager ends it) at one of
// several moments, the batch's renames among them: the next run leaves the
// whole set and no temporary file.
TEST(StoppedRun, EndedByTerminateProcessIsFinishedByTheNext) {
    for (const DWORD after : {5u, 20u, 60u, 150u, 400u}) {
        SCOPED_TRACE(std::to_string(after) + " ms");
        const test::TempDir dir;
        makeWorkspace(dir.path());
        std::string command = test::invocationName(QUARNPACK_EXE);
        command.insert(command.begin(), '"');
        command.append("\" rom.sfc");
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const std::string folder = dir.path().string();
        ASSERT_NE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 folder.c_str(), &startup, &process),
                  0);
        Sleep(after);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const test::RunResult next = test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path());
        EXPECT_EQ(next.status, 1) << next.output;
        EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
        EXPECT_TRUE(setMatches(dir.path()));
    }
}
#endif

// SIGINT during the renames: the batch goes through, the run says so in
// full, its log gets its last records, and then the signal ends it.
TEST(Interrupt, DuringTheRenamesTheRunEndsAfterItsLastMessage) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the signal comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const test::TempDir dir;
    const test::TempDir whole;
    makeWorkspace(dir.path());
    makeWorkspace(whole.path());
    const test::RunResult plain = test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, whole.path());
    const test::RunResult result = test::runProgramWith(
        QUARNPACK_EXE, {"rom.sfc"}, dir.path(), test::underStrace({"-e", "inject=rename:signal=INT:when=5"}));
    EXPECT_EQ(result.status, -1) << "not ended by the signal";
    EXPECT_EQ(result.output, plain.output);
    EXPECT_TRUE(test::logRecords(dir / "Quarnpack-log.txt") == test::logRecords(whole / "Quarnpack-log.txt"));
    EXPECT_TRUE(setMatches(dir.path()));
    EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarn
