/*
 * Lays out workspaces in temporary folders, runs the Quarn tools there and turns strace output
 * into a list of calls, so that a test can hold or kill a run at a chosen call. A job's make
 * function copies its files from two template sets built once per process. A recorded run numbers
 * its calls by name, filters pick the calls of one kind, and HeldRun repeats the job with a delay
 * at the picked name and number. This relies on a job making the same calls in the same order each
 * time it starts from the same layout.
 */
#include "tests/workspace/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

#include "tools/workspace.h"

namespace quarn::test::ws {

namespace {

// These tests run hundreds of programs: on a RAM file system, where there
// is one, their syncs cost nothing. What they check is the order of the
// calls, not the disk.
[[maybe_unused]] const bool onRamDisk = [] {
#ifndef _WIN32
    std::error_code error;
    // Runs as a static initializer, before the tests start, and leaves a TMPDIR set by the user
    // alone. The error_code overload matters: an exception thrown here would end the program
    // before main.
    if (std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm", error)) setenv("TMPDIR", "/dev/shm", 1);
#endif
    return true;
}();

const char* const rom = "overworld.sfc";

// The sample overworld, and the same with areas 080 to 159 changed (two
// records of different blocks swapped) and one new block in area 159.
workspace::Overworld newAreas() {
    workspace::Overworld areas = workspace::sampleOverworld();
    for (std::size_t a = 80; a < 160; ++a) {
        AreaBlocks& blocks = areas[a];
        // Looks for the first record that differs from record 0, since swapping equal ones would
        // leave the area unchanged: A, A, B becomes B, A, A.
        const auto other = std::find_if(blocks.begin() + 1, blocks.end(), [&](const BlockDef& b) { return !(b == blocks[0]); });
        if (other == blocks.end()) throw std::logic_error("an area of one block");
        std::swap(blocks[0], *other);
    }
    // Set after the swaps, so that the new block stays in the last record of the last area.
    areas[159][255] = workspace::distinctBlock(200000);
    return areas;
}

// The filter sees top-level names only; a folder it takes, such as maps, is copied with all it
// holds. A file already in the target is overwritten, so with two calls the later one wins.
void copyInto(const fs::path& from, const fs::path& to, const std::function<bool(const std::string&)>& take) {
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (!take(name)) continue;
        fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

// The size is tested first because substr(5) throws on a name shorter than 5. "OW005.q16" has 2 +
// 3 + 4 = 9 characters; the three in the middle are not checked to be digits.
bool isArea(const std::string& name) { return name.size() == 9 && name.rfind("OW", 0) == 0 && name.substr(5) == ".q16"; }
bool isPacked(const std::string& name) {
    return name == rom || (name.size() == 9 && name.rfind("OW", 0) == 0 && name.substr(5) == ".q32");
}

// The two workspaces everything is laid out from, made once: the old
// areas packed, the new areas packed and exported to maps/.
struct Templates {
    TempDir oldSet, newSet;
    Templates() {
        workspace::writeOverworld(oldSet.path(), workspace::sampleOverworld());
        workspace::writeOverworld(newSet.path(), newAreas());
        for (const TempDir* dir : {&oldSet, &newSet}) {
            workspace::writeBlankRom(dir->path() / rom, 0x100000, 0);
            // Quarnpack's success status is 1, not 0, as in the pack job below. The ROM has to be
            // in the folder before this run, and the export below needs the packed result.
            if (runProgram(QUARNPACK_EXE, {rom}, dir->path()).status != 1) throw std::runtime_error("Quarnpack failed");
        }
        fs::create_directory(newSet / "maps");
        if (runProgram(QUARNWORLD_EXE, {"export", "maps"}, newSet.path()).status != 0) {
            throw std::runtime_error("Quarnworld export failed");
        }
    }
};

const Templates& templates() {
    // Built on the first call, even if several threads ask at once. If the constructor throws, the
    // next call tries again.
    static const Templates made;
    return made;
}

void makePack(const fs::path& dir) {
    // Old packed files beside new areas: the run has real changes to write, so a snapshot can tell
    // a finished run from one that wrote nothing.
    copyInto(templates().oldSet.path(), dir, isPacked);
    copyInto(templates().newSet.path(), dir, isArea);
}

void makeImport(const fs::path& dir) {
    // The reverse of makePack: the areas are old while the ROM, the .q32 files and maps are new,
    // so an import has areas to bring up to date.
    copyInto(templates().oldSet.path(), dir, isArea);
    copyInto(templates().newSet.path(), dir, [](const std::string& name) { return isPacked(name) || name == "maps"; });
}

void makeUnpack(const fs::path& dir) {
    copyInto(templates().oldSet.path(), dir, isArea);
    copyInto(templates().newSet.path(), dir, isPacked);
}

// The quoted strings of a line, in order.
std::vector<std::string> quoted(const std::string& line) {
    std::vector<std::string> strings;
    // Each pass moves past the closing quote, so the next find meets an opening one: rename("a",
    // "b") gives a, then b. A string without a closing quote is dropped.
    for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at)) {
        const std::size_t end = line.find('"', at + 1);
        if (end == std::string::npos) break;
        strings.push_back(line.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return strings;
}

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

// The file of a call's first argument, a descriptor strace -y annotates:
// "write(5</tmp/x/name>, ..." gives "name".
std::string descriptorFile(const std::string& line) {
    const std::size_t open = line.find('(');
    const std::size_t angle = line.find('<', open);
    if (open == std::string::npos || angle == std::string::npos) return "";
    // Only digits may stand between the parenthesis and the angle bracket. This turns away
    // openat(AT_FDCWD</tmp/x>, ...), whose annotation is a folder and not the file of the call.
    for (std::size_t i = open + 1; i < angle; ++i) {
        if (line[i] < '0' || line[i] > '9') return "";
    }
    const std::size_t close = line.find('>', angle);
    return close == std::string::npos ? "" : baseName(line.substr(angle + 1, close - angle - 1));
}

bool isOpen(const Call& c) { return c.name == "open" || c.name == "openat" || c.name == "creat"; }
// The prefix also takes in renameat and renameat2, whichever the C library uses.
bool isRename(const Call& c) { return c.name.rfind("rename", 0) == 0; }
bool creates(const Call& c) {
    // An open with O_CREAT that returned -1 made no file and is not counted.
    return (isOpen(c) && c.line.find("O_CREAT") != std::string::npos && c.line.find(") = -1") == std::string::npos) ||
           c.name == "creat";
}
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The lock file of a folder, which holds the batch record after the
// holder's line while a batch is under way.
bool onLockFile(const Call& c) { return descriptorFile(c.line) == ".quarn-lock"; }

void makeExport(const fs::path& dir) {
    makeImport(dir);
    // maps already holds files while other starts empty. Both export jobs use this layout, so they
    // can run in one folder, together or in turn.
    fs::create_directory(dir / "other");
}

}  // namespace

// In each job the number is the exit status that means success, and the last string is the suffix
// by which inputOpens knows the job's input files.
const Job pack{"Quarnpack", QUARNPACK_EXE, {rom}, 1, makePack, ".q16"};
const Job import{"QuarnworldImport", QUARNWORLD_EXE, {"import", "maps"}, 0, makeImport, ".tmx"};
const Job unpack{"QuarnworldUnpack", QUARNWORLD_EXE, {"unpack", rom, "."}, 0, makeUnpack, ".q32"};
const Job exportMaps{"QuarnworldExport", QUARNWORLD_EXE, {"export", "maps"}, 0, makeExport, ".q16"};
const Job exportOther{"QuarnworldExportElsewhere", QUARNWORLD_EXE, {"export", "other"}, 0, makeExport, ".q16"};

std::map<std::string, Bytes> snapshot(const fs::path& dir, bool withLog) {
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const fs::path name = entry.path().filename();
        // The lock file is left out even with the log included, as its content belongs to a run
        // and not to the result. Keys are relative paths with forward slashes, so snapshots of two
        // different folders can be equal.
        if (!entry.is_regular_file() || name == ".quarn-lock" || (!withLog && name == "Quarnpack-log.txt")) continue;
        files[fs::relative(entry.path(), dir).generic_string()] = readFile(entry.path());
    }
    return files;
}

// Unlike snapshot, this lists folders, the lock file and the log too, so a leftover temporary or a
// missing log shows up. Sorted because directory iteration has no fixed order.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> all;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        all.push_back(fs::relative(entry.path(), dir).generic_string());
    }
    std::sort(all.begin(), all.end());
    return all;
}

RunResult check(const fs::path& dir) { return runProgram(QUARNWORLD_EXE, {"check", rom}, dir); }

RunResult run(const Job& job, const fs::path& dir) { return runProgram(job.program, job.args, dir); }

RunResult runUnder(const Job& job, const fs::path& dir, const std::vector<std::string>& options) {
    return runProgramWith(job.program, job.args, dir, underStrace(options));
}

std::vector<Call> record(const Job& job) {
    // The trace goes to a second folder, so that it never appears among the workspace's own files.
    const TempDir dir, scratch;
    job.make(dir.path());
    const fs::path trace = scratch / "calls.txt";
    // The -y option adds the path to each descriptor, which descriptorFile depends on.
    const RunResult result = runUnder(job, dir.path(), {"-y", "-o", trace.string()});
    if (result.status != job.success) throw std::runtime_error(std::string(job.name) + " failed:\n" + result.output);
    std::vector<Call> calls;
    std::map<std::string, int> counts;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // Skips a leading process id: "1234 rename(" yields the name rename.
        std::size_t at = line.find_first_not_of("0123456789 ");
        const std::size_t open = line.find('(', at);
        if (at == std::string::npos || open == std::string::npos) continue;
        const std::string name = line.substr(at, open - at);
        if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) continue;
        // Numbers start at 1 and run separately for each name, the way strace counts for when=.
        // The third rename is 3 however many writes came between.
        calls.push_back(Call{name, ++counts[name], line.substr(at)});
    }
    return calls;
}

std::vector<Call> temporaryCreations(const std::vector<Call>& calls) {
    std::vector<Call> found;
    for (const Call& c : calls) {
        const std::vector<std::string> paths = quoted(c.line);
        if (creates(c) && !paths.empty() && endsWith(paths[0], ".tmp-quarn")) found.push_back(c);
    }
    return found;
}

std::vector<Call> renames(const std::vector<Call>& calls) {
    std::vector<Call> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found), isRename);
    return found;
}

std::vector<Call> syncs(const std::vector<Call>& calls) {
    std::vector<Call> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found), [](const Call& c) {
        return c.name == "fsync" || c.name == "fdatasync" || c.name == "syncfs" || c.name == "sync_file_range";
    });
    return found;
}

std::vector<Call> inputOpens(const Job& job, const std::vector<Call>& calls) {
    std::vector<Call> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found), [&](const Call& c) {
        const std::vector<std::string> paths = quoted(c.line);
        // The suffix must end the path, so a temporary such as OW005.q16.tmp-quarn is not taken
        // for an input.
        return isOpen(c) && !creates(c) && !paths.empty() && endsWith(paths[0], job.input);
    });
    return found;
}

std::vector<Call> recordWrites(const std::vector<Call>& calls) {
    // The holder's line is written at offset 0, the record after it.
    std::vector<Call> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found), [](const Call& c) {
        // The offset is the last argument: a line ending ", 20, 0) = 20" is the holder's, while ",
        // 64, 20) = 64" is kept. The comma and space in the pattern stop offset 20 from matching
        // as 0.
        return c.name == "pwrite64" && onLockFile(c) && c.line.rfind(", 0) = ") == std::string::npos;
    });
    return found;
}

std::vector<Call> recordRemovals(const std::vector<Call>& calls) {
    std::vector<Call> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [](const Call& c) { return c.name == "ftruncate" && onLockFile(c); });
    return found;
}

std::string describe(const Call& call) {
    return call.name + " " + std::to_string(call.ordinal) + " (" + call.line.substr(0, 160) + ")";
}

// The delay is in microseconds and comes on entry, before the call takes effect. For the third
// rename the option reads inject=rename:delay_enter=2000000:when=3. The trace path is built from
// scratch_, so that member has to be declared before trace_.
HeldRun::HeldRun(const Job& job, const fs::path& dir, const Call& at, long delay)
    : trace_(scratch_ / "held.txt"), at_(at) {
    // seccomp-bpf stops the program at the calls of that name only, which
    // keeps the run quick.
    const std::vector<std::string> options = {
        "--seccomp-bpf", "-o", trace_.string(), "-e", "trace=" + at.name,
        "-e", "inject=" + at.name + ":delay_enter=" + std::to_string(delay) + ":when=" + std::to_string(at.ordinal)};
    // Started on its own thread at once, so that reached can poll meanwhile. The folder and
    // options are copied, but the job is held by reference and must outlive the run.
    run_ = std::async(std::launch::async, [=, &job] { return runUnder(job, dir, options); });
}

std::vector<std::string> HeldRun::entered() const {
    // Lines such as "1234 rename(\"a\", \"b\"" while the call is held.
    std::vector<std::string> calls;
    std::ifstream lines(trace_);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t name = line.find_first_not_of("0123456789 ");
        // The parenthesis is part of the comparison, so "rename(" does not match renameat. The
        // line is kept whole because kill reads the process id at its start.
        if (name != std::string::npos && line.compare(name, at_.name.size() + 1, at_.name + "(") == 0) calls.push_back(line);
    }
    return calls;
}

// Polls up to 4000 times, 2 ms apart, so about 8 seconds plus the reading. False means the run
// ended first or time ran out. After true, the caller has only the length of the delay to act.
bool HeldRun::reached() {
    for (int wait = 0; wait < 4000; ++wait) {
        if (entered().size() >= static_cast<std::size_t>(at_.ordinal)) return true;
        if (run_.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) return false;
    }
    return false;
}

bool HeldRun::kill() {
    // Call this only after reached returned true; otherwise at() throws. The line begins with the
    // process id, and stol stops at the space after it.
    const std::string line = entered().at(static_cast<std::size_t>(at_.ordinal - 1));
#ifdef _WIN32
    throw std::runtime_error("HeldRun::kill: " + std::string(needsPosixShell));
#else
    ::kill(static_cast<pid_t>(std::stol(line)), SIGKILL);
#endif
    run_.wait();
    // Read again once the run has ended: strace closes a call that never returned with "= ?", so
    // true means the kill landed inside the held call.
    const std::string done = entered().at(static_cast<std::size_t>(at_.ordinal - 1));
    return done.size() >= 3 && done.compare(done.size() - 3, 3, "= ?") == 0;
}

// Waits for the run to end, the rest of the delay included, and rethrows anything thrown on its
// thread.
RunResult HeldRun::result() { return run_.get(); }

bool refusedAsLocked(const RunResult& result) {
    // Both phrases are required, because a failing exit status alone would not tell a refusal over
    // the lock from another error.
    return result.output.find("another run is working in ") != std::string::npos &&
           result.output.find(": nothing was written") != std::string::npos;
}

}  // namespace quarn::test::ws
