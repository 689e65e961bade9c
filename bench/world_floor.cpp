// The floor of Quarnworld's benchmark: the file work of an export or an
// import and nothing else, in raw system calls. It takes the locks
// Quarnworld takes (the folder read shared, the one written into alone),
// reads the 160 inputs as Quarnworld does, watching each, and puts the same
// outputs in place as one batch with Quarnworld's guarantees
// (bench/raw_batch.h), but takes their bytes from a bundle of an earlier
// Quarnworld run instead of converting anything.
//
//   quarn_bench_world_floor bundle BUNDLE FILE...   packs the files into BUNDLE
//   quarn_bench_world_floor export DIR BUNDLE       OW000.q16 .. OW159.q16 read,
//       DIR/OW000.tmx .. DIR/OW159.tmx, DIR/overworld.world and (each when
//       DIR has none) DIR/QUAR16.tsx and DIR/QUAR16.png written: the
//       bundle's files in that order
//   quarn_bench_world_floor import DIR BUNDLE       DIR/OW000.tmx .. read,
//       OW000.q16 .. OW159.q16 written
//
// A bundle: a little-endian 32-bit file count, the size of each file, then
// their bytes, so that loading it costs one open and one read. Exits with 0
// after a complete run, like Quarnworld. Linux only.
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
constexpr int maxFiles = areas + 3;
constexpr std::size_t bundleCapacity = 2 << 20;

std::uint8_t bundle[bundleCapacity];
std::uint8_t input[1 << 20];  // room for what Quarnworld reads of one input (a document up to 1 MiB)

std::uint32_t readLE32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void putLE32(std::uint8_t* p, std::size_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool fail(const char* what, const char* path) {
    std::fprintf(stderr, "quarn_bench_world_floor: %s %s\n", what, path);
    return false;
}

bool makeBundle(const char* path, int count, char** files) {
    if (count > maxFiles) return fail("too many files for", path);
    std::size_t at = 4 + 4 * static_cast<std::size_t>(count);
    putLE32(bundle, static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const long size = bench::readAll(files[i], bundle + at, bundleCapacity - at);
        if (size < 0) return fail("cannot read", files[i]);
        putLE32(bundle + 4 + 4 * static_cast<std::size_t>(i), static_cast<std::size_t>(size));
        at += static_cast<std::size_t>(size);
    }
    const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return fail("cannot create", path);
    const bool written = bench::writeAll(out, bundle, at);
    return (close(out) == 0 && written) || fail("cannot write", path);
}

bool run(bool exporting, const char* dir, const char* bundlePath) {
    if (bench::readAll(bundlePath, bundle, sizeof bundle) < 4) return fail("cannot read", bundlePath);
    const char* program = exporting ? "Quarnworld export" : "Quarnworld import";
    if (!bench::lockFolder(exporting ? "." : dir, false, program) ||
        !bench::lockFolder(exporting ? dir : ".", true, program)) {
        return fail("cannot lock", dir);
    }
    struct stat folder {};
    if (stat(dir, &folder) != 0 || !S_ISDIR(folder.st_mode)) return fail("no folder", dir);
    // A Q16 file is opened for update, without waiting on anything, as
    // Quarnworld opens it.
    char name[16];
    for (int area = 0; area < areas; ++area) {
        std::snprintf(name, sizeof name, exporting ? "OW%03d.q16" : "/OW%03d.tmx", area);
        const char* path = exporting ? bench::keepPath(name, "", "") : bench::keepPath(dir, name, "");
        const long read = path == nullptr ? -1
                          : exporting     ? bench::readInput(path, O_RDWR | O_NONBLOCK, input, 2048)
                                          : bench::readInput(path, O_RDONLY, input, sizeof input);
        if (read < 0) return fail("cannot read", path == nullptr ? dir : path);
    }

    // Export writes the world file, and the tileset and its image each only
    // when missing: the three looked at first.
    const char* world = bench::keepPath(dir, "/", "overworld.world");
    const char* tileset = bench::keepPath(dir, "/", "QUAR16.tsx");
    const char* image = bench::keepPath(dir, "/", "QUAR16.png");
    struct stat there {};
    const bool writeTileset = exporting && tileset != nullptr && stat(tileset, &there) != 0;
    const bool writeImage = exporting && image != nullptr && stat(image, &there) != 0;
    if (exporting && world != nullptr) (void)stat(world, &there);
    const int count = exporting ? maxFiles : areas;
    if (static_cast<int>(readLE32(bundle)) < count) return fail("too few files in", bundlePath);
    std::size_t at = 4 + 4 * std::size_t{readLE32(bundle)};
    for (int i = 0; i < count; ++i) {
        const char* path = nullptr;
        if (!exporting) {
            std::snprintf(name, sizeof name, "OW%03d.q16", i);
            path = bench::keepPath(name, "", "");
        } else if (i < areas) {
            std::snprintf(name, sizeof name, "/OW%03d.tmx", i);
            path = bench::keepPath(dir, name, "");
        } else {
            path = i == areas ? world : i == areas + 1 ? tileset : image;
        }
        const std::size_t size = readLE32(bundle + 4 + 4 * static_cast<std::size_t>(i));
        const bool skipped = (i == areas + 1 && !writeTileset) || (i == areas + 2 && !writeImage);
        if (!skipped && !bench::addOutput(path, exporting ? dir : ".", bundle + at, size))
            return fail("cannot write", path);
        at += size;
    }
    return bench::commitBatch() || fail("cannot write", dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "bundle") == 0) return makeBundle(argv[2], argc - 3, argv + 3) ? 0 : 1;
    const bool exporting = argc == 4 && std::strcmp(argv[1], "export") == 0;
    if (exporting || (argc == 4 && std::strcmp(argv[1], "import") == 0)) {
        const bool complete = run(exporting, argv[2], argv[3]);
        bench::releaseFolders();
        return complete ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s bundle BUNDLE FILE... | export DIR BUNDLE | import DIR BUNDLE\n", argv[0]);
    return 1;
}
