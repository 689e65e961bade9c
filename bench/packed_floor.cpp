// The floor of Quarnworld check and unpack in bench/world.sh: their file
// work and nothing else. It opens what they open as they open it (a regular
// file only, without waiting on anything else) and reads it in the same
// requests (the 160 Q16 files for check, with the programs' Q16 reader; the
// ROM's size and four tables; the 160 Q32 files, one byte more than a Q32
// file asked for) and, for unpack, looks at the 160 areas here and in DIR
// by identity, reads each output to see whether it holds its bytes, and
// writes 160 files of 2048 bytes through the same output layer, replaced
// as one batch; it decodes and compares nothing and writes zero bytes.
//
//   quarn_bench_packed_floor check ROM
//   quarn_bench_packed_floor unpack ROM DIR
//
// Exits with 0 after a complete run, like Quarnworld.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/area_name.h"
#include "formats/q16.h"
#include "formats/q32.h"
#include "formats/quadrant_tables.h"
#include "system/output_file.h"
#include "system/platform.h"

namespace {

constexpr int areas = 160;

std::uint8_t input[quarn::q32FileSize + 1];
quarn::AreaBlocks blocks;
quarn::QuadrantTables tables;
quarn::OutputFile outputs[areas];

bool fail(const char* what, const char* path) {
    std::fprintf(stderr, "quarn_bench_packed_floor: %s %s\n", what, path);
    return false;
}

bool readAll(const char* extension, const char* mode, std::size_t size) {
    for (int area = 0; area < areas; ++area) {
        quarn::AreaFileName name;
        quarn::areaFileName(name, area, extension);
        quarn::InputOpen opened;
        std::FILE* file = quarn::openInputFile(name, mode, opened);
        if (file == nullptr) return fail("cannot open", name);
        // The Q16 files through the programs' own reader (one request from offset 0).
        if (extension[2] == '1') (void)quarn::readQ16BlocksChecked(file, blocks);
        else (void)std::fread(input, 1, size + 1, file);
        std::fclose(file);
    }
    return true;
}

bool readRom(const char* path) {
    quarn::InputOpen opened;
    std::FILE* rom = quarn::openInputFile(path, "rb", opened);
    if (rom == nullptr) return fail("cannot open", path);
    const bool read = !quarn::romHasHeader(quarn::fileLength(rom)) && quarn::readBlockSet48(rom, tables) == quarn::TablesRead::ok;
    std::fclose(rom);
    return read || fail("cannot read", path);
}

bool unpack(const char* dir) {
    static const std::uint8_t zeros[quarn::q16FileSize] = {};
    if (quarn::pathKind(dir) != quarn::PathKind::folder) return fail("no folder", dir);
    (void)quarn::samePlace(dir, ".");
    quarn::FileIdentity identity;
    for (int area = 0; area < areas; ++area) {
        quarn::AreaFileName name;
        quarn::areaFileName(name, area, ".q16");
        (void)quarn::readFileIdentity(name, identity);
    }
    for (int area = 0; area < areas; ++area) {
        quarn::AreaFileName name;
        char path[quarn::outputPathCapacity];
        quarn::areaFileName(name, area, ".q16");
        std::snprintf(path, sizeof path, "%s/%s", dir, name);
        (void)quarn::readFileIdentity(path, identity);
    }
    for (int area = 0; area < areas; ++area) {
        quarn::AreaFileName name;
        char path[quarn::outputPathCapacity];
        quarn::areaFileName(name, area, ".q16");
        std::snprintf(path, sizeof path, "%s/%s", dir, name);
        (void)quarn::fileHolds(path, zeros, sizeof zeros);
        quarn::OutputFile& out = outputs[area];
        if (!quarn::openOutputFile(out, path)) return fail("cannot create", path);
        if (std::fwrite(zeros, 1, sizeof zeros, out.file) != sizeof zeros || std::fflush(out.file) != 0) {
            return fail("cannot write", path);
        }
    }
    return quarn::commitOutputFiles(outputs, areas).ok || fail("cannot write", dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
        return readAll(".q16", quarn::q16ReadMode, quarn::q16FileSize) && readRom(argv[2]) &&
                       readAll(".q32", "rb", quarn::q32FileSize)
                   ? 0
                   : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "unpack") == 0) {
        return readRom(argv[2]) && readAll(".q32", "rb", quarn::q32FileSize) && unpack(argv[3]) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s check ROM | unpack ROM DIR\n", argv[0]);
    return 1;
}
