// The floor of Quarnworld check and unpack in bench/world.sh: their file
// work and nothing else, in raw system calls. It takes the locks they take
// (this folder and the ROM's shared, for unpack DIR alone), opens what they
// open (a regular file only, without waiting on anything else) and reads
// what they read (the 160 Q16 files for check; the ROM's size and four
// tables; the 160 Q32 files, one byte more than a Q32 file), watching each,
// and, for unpack, looks at the 160 areas here and in DIR by identity and
// puts 160 files of 2048 bytes in DIR as one batch with Quarnworld's
// guarantees (bench/raw_batch.h); it decodes and compares nothing and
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

std::uint8_t input[q16Size + 1];
std::uint8_t tables[4][tableSize];
const std::uint8_t zeros[q16Size] = {};

bool fail(const char* what, const char* path) {
    std::fprintf(stderr, "quarn_bench_packed_floor: %s %s\n", what, path);
    return false;
}

// OW000<extension> .. OW159<extension> of the current folder, each in one
// request, opened as the programs open an input (a regular file only,
// without waiting on a FIFO; a Q16 file for update); a Q32 file asked for
// one byte more, to tell a longer one.
bool readAreas(const char* extension, std::size_t size) {
    char name[16];
    for (int area = 0; area < areas; ++area) {
        std::snprintf(name, sizeof name, "OW%03d%s", area, extension);
        const char* path = bench::keepPath(name, "", "");
        const int flags = (size == q16Size ? O_RDWR : O_RDONLY) | O_NONBLOCK;
        if (path == nullptr || bench::readInput(path, flags, input, size == q16Size ? size : size + 1) < 0) {
            return fail("cannot read", name);
        }
    }
    return true;
}

bool readRom(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("cannot open", path);
    struct stat rom {};
    bool read = fstat(fd, &rom) == 0 && S_ISREG(rom.st_mode) && rom.st_size >= 0x26800;
    for (int q = 0; q < 4 && read; ++q)
        read = pread(fd, tables[q], tableSize, tableOffsets[q]) == static_cast<ssize_t>(tableSize);
    close(fd);
    if (read) bench::watchInput(path, rom);
    return read || fail("cannot read", path);
}

bool lock(const char* program, const char* rom, const char* dir) {
    return (bench::lockFolder(".", false, program) && bench::lockFolderOf(rom, false, program) &&
            (dir == nullptr || bench::lockFolder(dir, true, program))) ||
           fail("cannot lock", dir == nullptr ? "." : dir);
}

bool unpack(const char* dir) {
    struct stat folder {};
    struct stat here {};
    if (stat(dir, &folder) != 0 || !S_ISDIR(folder.st_mode)) return fail("no folder", dir);
    (void)stat(".", &here);  // Quarnworld's check that DIR is not this folder
    char name[16];
    // Unpack's guard: no area of DIR is one of the areas here.
    for (int pass = 0; pass < 2; ++pass) {
        for (int area = 0; area < areas; ++area) {
            std::snprintf(name, sizeof name, "/OW%03d.q16", area);
            const std::size_t mark = bench::pathMark();
            const char* path = bench::keepPath(pass == 0 ? "." : dir, name, "");
            struct stat identity {};
            if (path != nullptr) (void)stat(path, &identity);
            bench::dropPathsTo(mark);
        }
    }
    for (int area = 0; area < areas; ++area) {
        std::snprintf(name, sizeof name, "/OW%03d.q16", area);
        const char* path = bench::keepPath(dir, name, "");
        if (!bench::addOutput(path, dir, zeros, sizeof zeros))
            return fail("cannot write", path == nullptr ? dir : path);
    }
    return bench::commitBatch() || fail("cannot write", dir);
}

}  // namespace

int main(int argc, char** argv) {
    bool complete = false;
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
        complete = lock("Quarnworld check", argv[2], nullptr) && readAreas(".q16", q16Size) && readRom(argv[2]) &&
                   readAreas(".q32", q32Size);
    } else if (argc == 4 && std::strcmp(argv[1], "unpack") == 0) {
        complete = lock("Quarnworld unpack", argv[2], argv[3]) && readRom(argv[2]) && readAreas(".q32", q32Size) &&
                   unpack(argv[3]);
    } else {
        std::fprintf(stderr, "usage: %s check ROM | unpack ROM DIR\n", argv[0]);
        return 1;
    }
    bench::releaseFolders();
    return complete ? 0 : 1;
}
