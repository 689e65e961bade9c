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

// A device whose every write fails, "/dev/full"; nullptr on Windows, which
// has none.
const char* fullDevice();
// Why a test that needs fullDevice() is skipped.
inline constexpr const char* noFullDevice =
    "*** SKIPPED: Windows has no device like /dev/full whose writes fail, so no write can be made to fail here ***";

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

}  // namespace quarn::test
