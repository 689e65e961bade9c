// Helpers for the tests: scratch folders, whole-file I/O and running the
// real programs.
#pragma once

#include <cstdint>
#include <filesystem>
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

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);
std::string readText(const std::filesystem::path& path);

// A device whose every write fails: "/dev/full", which Wine also maps to
// the device for a Windows program.
const char* fullDevice();
// Makes link a symbolic link to fullDevice(); false when this system cannot
// create one (Wine cannot).
bool linkToFullDevice(const std::filesystem::path& link);
inline constexpr const char* noFullDeviceLink =
    "*** SKIPPED: a symbolic link to /dev/full cannot be created here (Wine has no symbolic links) ***";

// The texts of the 512-byte records of a compiler log, each up to its first
// zero byte.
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

// Why a test that needs runProgramWith is skipped on Windows.
inline constexpr const char* needsPosixShell = "it starts the program through a POSIX shell";

// The names in dir that look like a temporary file of an output
// ("<name>.tmp-<8 hex digits>").
std::vector<std::string> temporaryFiles(const std::filesystem::path& dir);

}  // namespace quarn::test
