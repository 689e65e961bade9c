// The tight floor of a Quarnpack run: the same work with the same
// guarantees, in raw system calls and nothing else (no stdio, linked
// statically where the toolchain allows). It takes the workspace's lock
// (one lock, the ROM being in the workspace), reads the 160 Q16 files and
// the ROM (opened for update, checked writable, as Quarnpack examines it;
// its tables first, the whole only when they change), watching each, and
// puts each Q32 file and the ROM (when its tables change) in place as one
// batch with Quarnpack's guarantees (bench/raw_batch.h); then writes the
// log, lets the lock go and writes the console text. What it writes comes from floor-outputs.bin (see
// floor.cpp), not from a block set.
//
//   tight_floor WORKSPACE REFERENCE
//
// Exits with status 1 after a complete run, 0 after a failure, as
// Quarnpack does. Linux only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/raw_batch.h"

namespace {

constexpr int areas = 160;
constexpr std::size_t q32Size = 512;
constexpr std::size_t q16Size = 2048;
constexpr std::size_t tableSize = 0x3400;
constexpr long tableOffsets[4] = {0x18000, 0x1B400, 0x20000, 0x23400};
constexpr std::size_t headerSize = 8;
constexpr std::size_t bundleCapacity = 1 << 20;
constexpr std::size_t romCapacity = 16 << 20;

std::uint8_t bundle[bundleCapacity];
std::uint8_t rom[romCapacity];

std::size_t le32(const std::uint8_t* p) {
    return std::size_t{p[0]} | std::size_t{p[1]} << 8 | std::size_t{p[2]} << 16 | std::size_t{p[3]} << 24;
}

bool run(const char* workspace, const char* reference) {
    const std::size_t start = bench::pathMark();
    const char* bundlePath = bench::keepPath(reference, "/", "floor-outputs.bin");
    const long size = bundlePath == nullptr ? -1 : bench::readAll(bundlePath, bundle, sizeof bundle);
    if (size < static_cast<long>(headerSize)) return false;
    bench::dropPathsTo(start);
    const std::size_t logSize = le32(bundle);
    const std::size_t consoleSize = le32(bundle + 4);
    const std::uint8_t* q32 = bundle + headerSize;
    const std::uint8_t* tables = q32 + areas * q32Size;
    const std::uint8_t* log = tables + 4 * tableSize;
    const std::uint8_t* console = log + logSize;

    const char* romPath = bench::keepPath(workspace, "/", "overworld.sfc");
    if (!bench::lockFolder(workspace, true, "Quarnpack") || romPath == nullptr ||
        !bench::lockFolderOf(romPath, true, "Quarnpack")) {
        return false;
    }
    std::uint8_t q16[q16Size];
    char name[16];
    for (int area = 0; area < areas; ++area) {
        std::snprintf(name, sizeof name, "/OW%03d.q16", area);
        const char* q16Path = bench::keepPath(workspace, name, "");
        if (q16Path == nullptr || bench::readInput(q16Path, O_RDWR, q16, sizeof q16) != static_cast<long>(q16Size)) {
            return false;
        }
    }
    // Quarnpack compares the ROM's tables with the new ones first (read
    // here in one request, from the first to the end of the last), and
    // reads the whole ROM only to write it.
    struct stat romLook {};
    const int romFd = bench::openInput(romPath, O_RDWR, romLook);
    if (romFd < 0) return false;
    const auto romSize = static_cast<std::size_t>(romLook.st_size);
    constexpr auto tablesFrom = static_cast<std::size_t>(tableOffsets[0]);
    constexpr std::size_t tablesSpan = static_cast<std::size_t>(tableOffsets[3]) + tableSize - tablesFrom;
    bool romChanged = false;
    bool romRead = romSize >= tablesFrom + tablesSpan && romSize <= sizeof rom && access(romPath, W_OK) == 0 &&
                   pread(romFd, rom + tablesFrom, tablesSpan, tableOffsets[0]) == static_cast<ssize_t>(tablesSpan);
    for (int q = 0; q < 4 && romRead; ++q) {
        romChanged = romChanged || std::memcmp(rom + tableOffsets[q], tables + q * tableSize, tableSize) != 0;
    }
    if (romChanged) romRead = pread(romFd, rom, romSize, 0) == static_cast<ssize_t>(romSize);
    close(romFd);
    if (!romRead) return false;
    for (int q = 0; q < 4 && romChanged; ++q) std::memcpy(rom + tableOffsets[q], tables + q * tableSize, tableSize);
    // The ROM first, then the areas: the order of Quarnpack's batch.
    if (romChanged && !bench::addReplacement(romPath, workspace, rom, romSize, romLook)) return false;
    for (int area = 0; area < areas; ++area) {
        std::snprintf(name, sizeof name, "/OW%03d.q32", area);
        if (!bench::addOutput(bench::keepPath(workspace, name, ""), workspace,
                              q32 + static_cast<std::size_t>(area) * q32Size, q32Size)) {
            return false;
        }
    }
    if (!bench::commitBatch()) return false;

    const char* logPath = bench::keepPath(workspace, "/", "Quarnpack-log.txt");
    const int logFd = logPath == nullptr ? -1 : open(logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (logFd < 0 || !bench::writeAll(logFd, log, logSize) || close(logFd) != 0) return false;
    bench::releaseFolders();
    return bench::writeAll(1, console, consoleSize);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 0;
    const bool complete = run(argv[1], argv[2]);
    bench::releaseFolders();
    return complete ? 1 : 0;
}
