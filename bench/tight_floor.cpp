// The tight floor of a Quarnpack run: the same outputs with the same
// durability, in raw system calls and nothing else (no stdio, linked
// statically where the toolchain allows). It reads the 160 Q16 files,
// writes each Q32 file and the ROM with its tables to a temporary file
// beside it, makes them durable with one syncfs, renames them over their
// targets, syncs the folder, writes the log and the console text. What it
// writes comes from floor-outputs.bin (see floor.cpp), not from a block set.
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
char paths[areas + 1][4096];
char temporaries[areas + 1][4096];
int fds[areas + 1];

std::size_t le32(const std::uint8_t* p) {
    return std::size_t{p[0]} | std::size_t{p[1]} << 8 | std::size_t{p[2]} << 16 | std::size_t{p[3]} << 24;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to room bytes of path; -1 on failure.
long readAll(const char* path, std::uint8_t* out, std::size_t room) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, out + got, room - got);
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0 || got + static_cast<std::size_t>(n) == room) {
            got += static_cast<std::size_t>(n);
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return static_cast<long>(got);
}

bool run(const char* workspace, const char* reference) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/floor-outputs.bin", reference);
    const long size = readAll(path, bundle, sizeof bundle);
    if (size < static_cast<long>(headerSize)) return false;
    const std::size_t logSize = le32(bundle);
    const std::size_t consoleSize = le32(bundle + 4);
    const std::uint8_t* q32 = bundle + headerSize;
    const std::uint8_t* tables = q32 + areas * q32Size;
    const std::uint8_t* log = tables + 4 * tableSize;
    const std::uint8_t* console = log + logSize;

    // Slot 0 the ROM, then the areas: the order of Quarnpack's batch.
    std::uint8_t q16[q16Size];
    for (int area = 0; area < areas; ++area) {
        std::snprintf(path, sizeof path, "%s/OW%03d.q16", workspace, area);
        if (readAll(path, q16, sizeof q16) != static_cast<long>(q16Size)) return false;
        char* target = paths[area + 1];
        std::snprintf(target, sizeof paths[0], "%s/OW%03d.q32", workspace, area);
        std::snprintf(temporaries[area + 1], sizeof temporaries[0], "%s.tmp-quarn", target);
        const int fd = open(temporaries[area + 1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || !writeAll(fd, q32 + static_cast<std::size_t>(area) * q32Size, q32Size)) return false;
        fds[area + 1] = fd;
    }
    std::snprintf(paths[0], sizeof paths[0], "%s/overworld.sfc", workspace);
    std::snprintf(temporaries[0], sizeof temporaries[0], "%s.tmp-quarn", paths[0]);
    const long romSize = readAll(paths[0], rom, sizeof rom);
    if (romSize < 0x26800) return false;
    for (int q = 0; q < 4; ++q) std::memcpy(rom + tableOffsets[q], tables + q * tableSize, tableSize);
    fds[0] = open(temporaries[0], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fds[0] < 0 || !writeAll(fds[0], rom, static_cast<std::size_t>(romSize))) return false;

    if (syncfs(fds[0]) != 0) return false;
    for (int fd : fds) {
        if (close(fd) != 0) return false;
    }
    for (int i = 0; i <= areas; ++i) {
        if (rename(temporaries[i], paths[i]) != 0) return false;
    }
    const int folder = open(workspace, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)fsync(folder);
        close(folder);
    }

    std::snprintf(path, sizeof path, "%s/Quarnpack-log.txt", workspace);
    const int logFd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (logFd < 0 || !writeAll(logFd, log, logSize) || close(logFd) != 0) return false;
    return writeAll(1, console, consoleSize);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 0;
    return run(argv[1], argv[2]) ? 1 : 0;
}
