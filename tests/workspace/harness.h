// The workspace as a whole under kills, power cuts and runs at once: the
// workspaces these tests start from, the runs they record with strace, the
// points of a run they stop or hold it at, and what they compare after.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace quarn::test::ws {

namespace fs = std::filesystem;

// One program's run on one workspace: how to lay the workspace out, and
// the program's arguments in it.
struct Job {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    int success;                               // the exit status of a complete run
    void (*make)(const fs::path& dir);         // lays out the workspace before the run
    const char* input;                         // how the names of the files it reads end
};

// Quarnpack over areas of which 80 changed since the Q32 files and the ROM
// were packed: a batch of 81 files.
extern const Job pack;
// Quarnworld import of maps that change 80 of the 160 areas, into a
// workspace whose Q32 files and ROM were packed from the new areas.
extern const Job import;
// Quarnworld unpack of that workspace's ROM into its own folder ('.'):
// the same 80 areas change.
extern const Job unpack;
// Quarnworld export of the old areas of import's workspace to maps/ (80
// maps change), and to other/, an empty folder.
extern const Job exportMaps;
extern const Job exportOther;

// Every file under dir (in folders too) with its bytes, the lock files
// aside (the system's own, see names), and the log too unless withLog.
std::map<std::string, Bytes> snapshot(const fs::path& dir, bool withLog = false);
// Every name under dir, in folders too, the log's and the lock files'
// included.
std::vector<std::string> names(const fs::path& dir);

// Whether Quarnworld check finds the areas, the Q32 files and the ROM of
// dir in step, with its output.
RunResult check(const fs::path& dir);

// Runs the job's program in dir as it is.
RunResult run(const Job& job, const fs::path& dir);
// Runs it under strace with these options.
RunResult runUnder(const Job& job, const fs::path& dir, const std::vector<std::string>& options);

// One system call of a recorded run: its name, its number among the calls
// of that name (from 1, as strace's when= counts them), and its line.
struct Call {
    std::string name;
    int ordinal;
    std::string line;
};

// The calls of one run of job on a workspace laid out afresh (strace -f -y).
std::vector<Call> record(const Job& job);

// The calls of a recorded run that create a temporary file of an output
// (the name ends in ".tmp-quarn"); that rename one; that make something
// durable (fsync, fdatasync, syncfs).
std::vector<Call> temporaryCreations(const std::vector<Call>& calls);
std::vector<Call> renames(const std::vector<Call>& calls);
std::vector<Call> syncs(const std::vector<Call>& calls);
// The calls that open a file the job reads (job.input).
std::vector<Call> inputOpens(const Job& job, const std::vector<Call>& calls);
// The batch record, which a run writes into the lock file of the folder
// (.quarn-lock) after the holder's line before its first rename, and
// removes by cutting the file back to that line: the writes of the record,
// and the cuts.
std::vector<Call> recordWrites(const std::vector<Call>& calls);
std::vector<Call> recordRemovals(const std::vector<Call>& calls);

// "rename 3 (rename(...) = 0)", for the traces of a failing case.
std::string describe(const Call& call);

// A run held at one call (strace delay_enter) on another thread: start()
// returns once the program has entered that call, and stays there for
// delay microseconds; result() waits for its end.
class HeldRun {
public:
    HeldRun(const Job& job, const fs::path& dir, const Call& at, long delay);
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    // False when the program ended, or did not reach the call in time.
    bool reached();
    // After reached(): kills the program (SIGKILL) while it is held, and
    // waits for its end; false when the kill came too late, after the call
    // was made (a longer delay will do).
    bool kill();
    RunResult result();

private:
    std::vector<std::string> entered() const;
    TempDir scratch_;
    fs::path trace_;
    Call at_;
    std::future<RunResult> run_;
};

// The message of a run that found the workspace locked by another.
bool refusedAsLocked(const RunResult& result);

}  // namespace quarn::test::ws
