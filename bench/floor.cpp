// The floor of the benchmark: the file work of a Quarnpack run and nothing
// else. It reads the 160 Q16 files and writes the 160 Q32 files, the compiler
// log, the console text and the ROM with its four quadrant tables (replaced
// through a temporary file, as Quarnpack does it), but takes all it writes
// from the outputs of an earlier Quarnpack run instead of building a block set.
//
//   floor --bundle REFERENCE    packs the outputs of a Quarnpack run in
//                               REFERENCE into REFERENCE/floor-outputs.bin
//   floor WORKSPACE REFERENCE   does the file work of a run in WORKSPACE
//
// REFERENCE holds OW000.q32 .. OW159.q32, Quarnpack-log.txt, the ROM file
// overworld.sfc with the tables in it and console.txt, Quarnpack's standard
// output. The bundle puts them in one file so that loading them costs one
// open and one read, not 160: a little-endian 32-bit log size and console
// size, the Q32 files in area order, the four tables, the log, the console
// text.
//
// Only the C library's stdio and the project's output layer are used, like
// Quarnpack, so that starting the floor costs no more than starting
// Quarnpack. Like Quarnpack, the floor exits with status 1 after a complete
// run and 0 after a failure.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compiler/block_set.h"
#include "compiler/log.h"
#include "formats/area_name.h"
#include "formats/bytes.h"
#include "formats/q16.h"
#include "formats/q32.h"
#include "formats/quadrant_tables.h"
#include "system/output_file.h"

namespace {

constexpr const char* bundleName = "floor-outputs.bin";
constexpr const char* romName = "overworld.sfc";
constexpr const char* consoleName = "console.txt";
constexpr std::size_t headerSize = 8;
constexpr std::size_t q32Bytes = quarn::areaCount * quarn::q32FileSize;
constexpr std::size_t tableBytes = 4 * quarn::quadrantTableSize;
constexpr std::size_t bundleCapacity = 1 << 20;

using Path = char[4096];

// The bundle, loaded or being made.
std::uint8_t bundle[bundleCapacity];

void putLE32(std::uint8_t* p, std::size_t value) {
    quarn::putLE16(p, static_cast<std::uint16_t>(value & 0xFFFF));
    quarn::putLE16(p + 2, static_cast<std::uint16_t>((value >> 16) & 0xFFFF));
}

std::size_t readLE32(const std::uint8_t* p) {
    return std::size_t{quarn::readLE16(p)} | std::size_t{quarn::readLE16(p + 2)} << 16;
}

bool fail(const char* what, const char* path) {
    std::fprintf(stderr, "floor: %s %s: %s\n", what, path, std::strerror(errno));
    return false;
}

void makePath(Path& out, const char* dir, const char* name) {
    std::snprintf(out, sizeof out, "%s/%s", dir, name);
}

void makeAreaPath(Path& out, const char* dir, int area, const char* extension) {
    quarn::AreaFileName name;
    quarn::areaFileName(name, area, extension);
    makePath(out, dir, name);
}

// Reads size bytes at offset of path into out, or with size 0 the whole file,
// at most room bytes; size is set to the bytes read.
bool readFile(const char* path, std::uint8_t* out, std::size_t room, long offset, std::size_t& size) {
    errno = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return fail("cannot open", path);
    bool ok = std::fseek(file, offset, SEEK_SET) == 0;
    if (size == 0) {
        size = std::fread(out, 1, room, file);
        ok = ok && std::ferror(file) == 0 && std::feof(file) != 0;
    } else {
        ok = ok && size <= room && std::fread(out, 1, size, file) == size;
    }
    std::fclose(file);
    if (!ok && errno == 0) errno = EFBIG;
    return ok || fail("cannot read", path);
}

bool writeFile(const char* path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return fail("cannot create", path);
    const bool written = std::fwrite(data, 1, size, file) == size;
    return (std::fclose(file) == 0 && written) || fail("cannot write", path);
}

bool writeBundle(const char* reference) {
    Path path;
    std::size_t at = headerSize;
    const auto readInto = [&](const char* file, long offset, std::size_t size) {
        if (!readFile(file, bundle + at, bundleCapacity - at, offset, size)) return false;
        at += size;
        return true;
    };
    for (int area = 0; area < quarn::areaCount; ++area) {
        makeAreaPath(path, reference, area, ".q32");
        if (!readInto(path, 0, quarn::q32FileSize)) return false;
    }
    makePath(path, reference, romName);
    for (long offset : quarn::quadrantTableOffsets) {
        if (!readInto(path, offset, quarn::quadrantTableSize)) return false;
    }
    const std::size_t logStart = at;
    makePath(path, reference, quarn::compilerLogName);
    if (!readInto(path, 0, 0)) return false;
    const std::size_t consoleStart = at;
    makePath(path, reference, consoleName);
    if (!readInto(path, 0, 0)) return false;
    putLE32(bundle, consoleStart - logStart);
    putLE32(bundle + 4, at - consoleStart);

    makePath(path, reference, bundleName);
    return writeFile(path, bundle, at);
}

bool runFloor(const char* workspace, const char* reference) {
    Path path;
    makePath(path, reference, bundleName);
    std::size_t size = 0;
    if (!readFile(path, bundle, bundleCapacity, 0, size)) return false;
    const std::size_t logSize = size < headerSize ? 0 : readLE32(bundle);
    const std::size_t consoleSize = size < headerSize ? 0 : readLE32(bundle + 4);
    if (size != headerSize + q32Bytes + tableBytes + logSize + consoleSize) {
        errno = EINVAL;
        return fail("bad bundle", path);
    }
    const std::uint8_t* q32 = bundle + headerSize;
    const std::uint8_t* tables = q32 + q32Bytes;
    const std::uint8_t* log = tables + tableBytes;
    const std::uint8_t* console = log + logSize;

    for (int area = 0; area < quarn::areaCount; ++area) {
        quarn::Q16Bytes q16;
        makeAreaPath(path, workspace, area, ".q16");
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) return fail("cannot open", path);
        const bool read = std::fread(q16.data(), 1, q16.size(), file) == q16.size();
        std::fclose(file);
        if (!read) return fail("cannot read", path);
        makeAreaPath(path, workspace, area, ".q32");
        if (!writeFile(path, q32 + static_cast<std::size_t>(area) * quarn::q32FileSize, quarn::q32FileSize)) {
            return false;
        }
    }

    // The ROM is replaced as Quarnpack replaces it: copied in chunks with
    // the tables in place to a temporary file beside it, made durable and
    // renamed over it.
    makePath(path, workspace, romName);
    std::FILE* rom = std::fopen(path, "r+b");
    if (rom == nullptr) return fail("cannot open", path);
    static quarn::QuadrantTables packed;
    for (std::size_t q = 0; q < 4; ++q) {
        std::memcpy(packed.tables[q].data(), tables + q * quarn::quadrantTableSize, quarn::quadrantTableSize);
    }
    static quarn::OutputFile replacement;
    bool inserted = quarn::openReplacement(replacement, path) && !replacement.inPlace;
    if (inserted) inserted = quarn::copyRomWithTables(rom, quarn::fileLength(rom), replacement.file, packed);
    std::fclose(rom);
    if (!inserted) {
        quarn::abandonOutputFile(replacement);
        return fail("cannot write", path);
    }
    if (!quarn::commitOutputFile(replacement)) return fail("cannot replace", path);

    makePath(path, workspace, quarn::compilerLogName);
    if (!writeFile(path, log, logSize)) return false;
    return std::fwrite(console, 1, consoleSize, stdout) == consoleSize || fail("cannot write", "the console text");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--bundle") == 0) return writeBundle(argv[2]) ? 1 : 0;
    if (argc == 3) return runFloor(argv[1], argv[2]) ? 1 : 0;
    std::fprintf(stderr, "usage: %s --bundle REFERENCE\n       %s WORKSPACE REFERENCE\n", argv[0], argv[0]);
    return 0;
}
