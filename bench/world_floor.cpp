// The floor of Quarnworld's benchmark: the file work of an export or an
// import and nothing else. It reads the 160 inputs as Quarnworld does and
// writes the same outputs through the same layer (system/output_file), but
// takes their bytes from a bundle of an earlier Quarnworld run instead of
// converting anything.
//
//   quarn_bench_world_floor bundle BUNDLE FILE...   packs the files into BUNDLE
//   quarn_bench_world_floor export DIR BUNDLE       OW000.q16 .. OW159.q16 read,
//       DIR/OW000.tmx .. DIR/OW159.tmx, DIR/overworld.world and (when DIR has
//       none) DIR/QUAR16.tsx written: the bundle's files in that order
//   quarn_bench_world_floor import DIR BUNDLE       DIR/OW000.tmx .. read,
//       OW000.q16 .. OW159.q16 written
//
// A bundle: a little-endian 32-bit file count, the size of each file, then
// their bytes, so that loading it costs one open and one read. Exits with 0
// after a complete run, like Quarnworld.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/area_name.h"
#include "formats/q16.h"
#include "system/output_file.h"
#include "system/platform.h"

namespace {

constexpr int areas = 160;
constexpr int maxFiles = areas + 2;
constexpr std::size_t bundleCapacity = 2 << 20;

using Path = char[quarn::outputPathCapacity];

std::uint8_t bundle[bundleCapacity];
std::uint8_t input[8192];  // room for what Quarnworld reads of one input
quarn::OutputFile outputs[maxFiles];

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

void join(Path& out, const char* dir, const char* name) { std::snprintf(out, sizeof out, "%s/%s", dir, name); }

bool makeBundle(const char* path, int count, char** files) {
    if (count > maxFiles) return fail("too many files for", path);
    std::size_t at = 4 + 4 * static_cast<std::size_t>(count);
    putLE32(bundle, static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::FILE* file = std::fopen(files[i], "rb");
        if (file == nullptr) return fail("cannot open", files[i]);
        const std::size_t size = std::fread(bundle + at, 1, bundleCapacity - at, file);
        std::fclose(file);
        putLE32(bundle + 4 + 4 * static_cast<std::size_t>(i), size);
        at += size;
    }
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return fail("cannot create", path);
    const bool written = std::fwrite(bundle, 1, at, out) == at;
    return (std::fclose(out) == 0 && written) || fail("cannot write", path);
}

bool readInput(const char* path, const char* mode) {
    std::FILE* file = std::fopen(path, mode);
    if (file == nullptr) return fail("cannot open", path);
    (void)std::fread(input, 1, sizeof input, file);
    std::fclose(file);
    return true;
}

bool run(bool exporting, const char* dir, const char* bundlePath) {
    for (int area = 0; area < areas; ++area) {
        quarn::AreaFileName name;
        Path path;
        if (exporting) {
            quarn::areaFileName(name, area, ".q16");
            if (!readInput(name, quarn::q16ReadMode)) return false;
        } else {
            quarn::areaFileName(name, area, ".tmx");
            join(path, dir, name);
            if (!readInput(path, "rb")) return false;
        }
    }
    std::FILE* file = std::fopen(bundlePath, "rb");
    if (file == nullptr) return fail("cannot open", bundlePath);
    (void)std::fread(bundle, 1, sizeof bundle, file);
    std::fclose(file);

    Path tileset;
    join(tileset, dir, "QUAR16.tsx");
    const int count = !exporting ? areas
                      : quarn::pathKind(tileset) == quarn::PathKind::missing ? maxFiles
                                                                              : maxFiles - 1;
    if (static_cast<int>(readLE32(bundle)) < count) return fail("too few files in", bundlePath);
    std::size_t at = 4 + 4 * std::size_t{readLE32(bundle)};
    for (int i = 0; i < count; ++i) {
        quarn::AreaFileName name;
        Path path;
        if (!exporting) {
            quarn::areaFileName(name, i, ".q16");
            std::snprintf(path, sizeof path, "%s", name);
        } else if (i < areas) {
            quarn::areaFileName(name, i, ".tmx");
            join(path, dir, name);
        } else {
            join(path, dir, i == areas ? "overworld.world" : "QUAR16.tsx");
        }
        const std::size_t size = readLE32(bundle + 4 + 4 * static_cast<std::size_t>(i));
        quarn::OutputFile& out = outputs[i];
        if (!quarn::openOutputFile(out, path)) return fail("cannot create", path);
        const bool written = std::fwrite(bundle + at, 1, size, out.file) == size;
        if (!written) return fail("cannot write", path);
        at += size;
    }
    // The same two rounds as Quarnworld: all durable, then all renamed.
    if (!quarn::commitOutputFiles(outputs, static_cast<std::size_t>(count)).ok) return fail("cannot write", dir);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "bundle") == 0) return makeBundle(argv[2], argc - 3, argv + 3) ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "export") == 0) return run(true, argv[2], argv[3]) ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "import") == 0) return run(false, argv[2], argv[3]) ? 0 : 1;
    std::fprintf(stderr, "usage: %s bundle BUNDLE FILE... | export DIR BUNDLE | import DIR BUNDLE\n", argv[0]);
    return 1;
}
