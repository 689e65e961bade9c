// Helpers for the tests and the fuzz targets: scratch folders, whole-file
// I/O, the area file names, the compiler log, and running the real programs
// (also under a shell's limits, strace, or with failing closes). No
// GoogleTest here: the fuzz targets link it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quarn::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh empty folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The lock file each program keeps in a folder it uses, written out here
// apart from the programs' own name; the tests' views of a folder leave it out.
inline constexpr const char* lockFile = ".quarn-lock";

Bytes readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
// Puts a new file holding exactly these bytes at path. An existing regular
// file is removed first rather than cut to length: some file systems flush
// a file that was truncated when it is closed, which costs the fuzz targets
// far more than a new file.
void writeFile(const std::filesystem::path& path, const void* data, std::size_t size);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);

// An area's file name: "OW", its number in three digits, then extension
// (".q16", ".q32"; "" for the name alone), written out here apart from the
// programs' own.
std::string areaName(int area, const char* extension);

// A device whose every write fails: "/dev/full", which Wine also maps to
// the device for a Windows program.
const char* fullDevice();
// Makes link a symbolic link to fullDevice(); false when this system cannot
// create one (Wine cannot).
bool linkToFullDevice(const std::filesystem::path& link);
inline constexpr const char* noFullDeviceLink =
    "*** SKIPPED: a symbolic link to /dev/full cannot be created here (Wine has no symbolic links) ***";

// The texts of the 512-byte records of a compiler log, each up to its first
// zero byte. Throws when the log is not whole records, or when a record is
// not its text, a zero byte and zero filler.
std::vector<std::string> logRecords(const std::filesystem::path& log);

// Deterministic pseudo-random bytes.
Bytes randomBytes(std::size_t size, std::uint32_t seed);

struct RunResult {
    int status;          // the program's exit status
    std::string output;  // everything it wrote to standard output (see runProgram)
};

// The name a program started by runProgram sees as its argv[0]: its path
// made absolute.
std::string invocationName(const std::filesystem::path& program);

// Runs program with args in dir, capturing standard output, and standard
// error too when withErrors. On Windows the CR LF that text-mode output
// makes of each LF is read back as LF, so the output compares with what the
// program wrote on any platform.
RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& dir, bool withErrors = false);

// How runProgramWith starts a program, by way of the shell (POSIX only).
struct ShellRun {
    std::string setup;                  // shell commands run first in the child, e.g. "umask 027"
    std::vector<std::string> wrapper;   // a program that starts the program, e.g. {"strace", "-f"}
    std::string redirections;           // after the arguments, e.g. "<&- >&-"
};

// runProgram, started as shell says.
RunResult runProgramWith(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, const ShellRun& shell);

// A ShellRun whose program may write files of at most bytes bytes: writes
// beyond that fail (SIGXFSZ ignored), as on a full disk.
ShellRun fileSizeLimit(std::size_t bytes);

// A ShellRun under strace with these options, e.g. {"-e",
// "inject=write:signal=KILL:when=3"}, strace's own output going to
// /dev/null unless they say otherwise (LeakSanitizer, which cannot work
// under ptrace, is off); and whether strace is installed.
ShellRun underStrace(const std::vector<std::string>& options);
bool straceInstalled();
inline constexpr const char* noStrace = "*** SKIPPED: strace is not installed (Debian package strace) ***";

// runProgram under strace, with every close() that the program makes from
// its first to its last close of a file in folder failing with EIO (a first
// run without failures finds where they fall). Whether the program writes a
// file there in place or through a temporary file beside it, the close of
// what it wrote fails. The program runs twice, each time after the shell
// commands setup (which can put back what the first run changed, so that
// the second has the same files to write).
RunResult runProgramWithFailingCloses(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      const std::filesystem::path& dir, const std::filesystem::path& folder,
                                      const std::string& setup = "");
// Why a test cannot use runProgramWithFailingCloses here (no POSIX shell,
// no strace), or nullptr.
const char* noFailingCloses();

// A ShellRun wrapper that runs the program as user uid with primary group
// gid and the supplementary groups given (setpriv), and why that cannot be
// done here (not root, no setpriv, Windows), or nullptr.
std::vector<std::string> asUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups = {});
const char* noOtherUser();

// Why a test that needs runProgramWith is skipped on Windows.
inline constexpr const char* needsPosixShell = "it starts the program through a POSIX shell";

// The names under dir, in it or in any folder below it (paths relative to
// dir, '/' between names), that look like a temporary file of an output
// ("<name>.tmp-quarn", or "<name>.tmp-<8 hex digits>").
std::vector<std::string> temporaryFiles(const std::filesystem::path& dir);

// Everything under dir, in it or in any folder below it, by its path
// relative to dir ('/' between names): a file's bytes, a folder's
// snapshotFolder, a symbolic link's "<link to TARGET>" (never followed), any
// other kind of file "<other>". A file or folder named leftOut is not taken,
// wherever it is (the compiler log, which a run always writes), nor the
// lock file of a folder.
using Snapshot = std::map<std::string, Bytes>;
inline const Bytes snapshotFolder = {'<', 'f', 'o', 'l', 'd', 'e', 'r', '>'};
Snapshot snapshot(const std::filesystem::path& dir, const std::string& leftOut = "");

// The separator of the folders in a path the programs print.
#ifdef _WIN32
inline const std::string sep = "\\";
#else
inline const std::string sep = "/";
#endif

}  // namespace quarn::test
