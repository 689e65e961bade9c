// The floor of Quarnworld check and unpack in bench/world.sh: their file
// work and nothing else, in raw system calls. It reads what they read (the
// 160 Q16 files for check; the ROM's size and four tables; the 160 Q32
// files) and, for unpack, puts 160 files of 2048 bytes in DIR as one batch
// with the output layer's guarantees (bench/raw_batch.h), each written
// whatever is there, as unpack does; it decodes and compares nothing and
// writes zero bytes.
//
//   quarn_bench_packed_floor check ROM
//   quarn_bench_packed_floor unpack ROM DIR
//
// Exits with 0 after a complete run, like Quarnworld. Linux only.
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
constexpr std::size_t q16Size = 2048;
constexpr std::size_t q32Size = 512;
constexpr std::size_t tableSize = 0x3400;
constexpr long tableOffsets[4] = {0x18000, 0x1B400, 0x20000, 0x23400};

std::uint8_t input[q16Size];
std::uint8_t tables[4][tableSize];
const std::uint8_t zeros[q16Size] = {};

bool fail(const char* what, const char* path) {
    std::fprintf(stderr, "quarn_bench_packed_floor: %s %s\n", what, path);
    return false;
}

// OW000<extension> .. OW159<extension> of the current folder, each in one
// request (a Q16 file opened for update, as the programs open it).
bool readAreas(const char* extension, std::size_t size) {
    char name[16];
    for (int area = 0; area < areas; ++area) {
        std::snprintf(name, sizeof name, "OW%03d%s", area, extension);
        const int fd = open(name, (size == q16Size ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0) return fail("cannot open", name);
        const bool read = ::read(fd, input, size) >= 0;
        close(fd);
        if (!read) return fail("cannot read", name);
    }
    return true;
}

bool readRom(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open", path);
    struct stat rom {};
    bool read = fstat(fd, &rom) == 0 && rom.st_size >= 0x26800;
    for (int q = 0; q < 4 && read; ++q) read = pread(fd, tables[q], tableSize, tableOffsets[q]) == static_cast<ssize_t>(tableSize);
    close(fd);
    return read || fail("cannot read", path);
}

bool unpack(const char* dir) {
    struct stat folder {};
    struct stat here {};
    if (stat(dir, &folder) != 0 || !S_ISDIR(folder.st_mode)) return fail("no folder", dir);
    (void)stat(".", &here);  // Quarnworld's check that DIR is not this folder
    char name[16];
    for (int area = 0; area < areas; ++area) {
        std::snprintf(name, sizeof name, "/OW%03d.q16", area);
        const char* path = bench::keepPath(dir, name, "");
        // Written whole whatever is there, as unpack writes every area.
        if (!bench::addOutput(path, dir, zeros, sizeof zeros, false)) return fail("cannot write", path == nullptr ? dir : path);
    }
    return bench::commitBatch() || fail("cannot write", dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
        return readAreas(".q16", q16Size) && readRom(argv[2]) && readAreas(".q32", q32Size) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "unpack") == 0) {
        return readRom(argv[2]) && readAreas(".q32", q32Size) && unpack(argv[3]) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s check ROM | unpack ROM DIR\n", argv[0]);
    return 1;
}
