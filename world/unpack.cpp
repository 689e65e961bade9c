// Quarnworld unpack ROM DIR: the areas rebuilt from the Q32 files and the
// ROM's quadrant tables, as DIR/OW000.q16 .. DIR/OW159.q16. Every input is
// read and checked first; the 160 files are then written to temporary files
// and replaced as one batch.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "formats/area_name.h"
#include "formats/q16.h"
#include "system/output_file.h"
#include "system/path.h"
#include "system/platform.h"
#include "world/packed_world.h"
#include "world/world_run.h"

namespace quarn {

namespace {

constexpr const char* nothingWritten = "Nothing was written.\n";

using Path = char[outputPathCapacity];

OutputFile outputs[areaCount];

// "." itself, with or without a separator after it.
bool isCurrentFolderByName(const char* dir) {
    return dir[0] == '.' && (dir[1] == '\0' || (isSeparator(dir[1]) && dir[2] == '\0'));
}

void abandonOutputs(int count) {
    for (int area = 0; area < count; ++area) abandonOutputFile(outputs[area]);
}

AreaBlocks unpackArea(int area) {
    AreaBlocks blocks;
    const Q32Area& q32 = packedWorld.areas[area];
    for (std::size_t k = 0; k < areaBlocks; ++k) blocks[k] = unpackBlock(packedWorld.tables, q32.indices[k]);
    return blocks;
}

void areaPath(Path& path, const char* dir, int area) {
    AreaFileName name;
    areaFileName(name, area, ".q16");
    joinPath(path, dir, name);  // fits: checkFolder left room
}

}  // namespace

int unpackWorld(const char* romName, const char* dir) {
    if (!checkFolder(dir)) {
        std::fputs(nothingWritten, stdout);
        return 1;
    }
    // The areas read are the ones replaced: only when asked for by name.
    if (samePlace(dir, ".") && !isCurrentFolderByName(dir)) {
        std::printf(
            "%s is this folder: its OW000.q16 .. OW159.q16 would be replaced. To replace them, give the "
            "folder as '.'.\n%s",
            dir, nothingWritten);
        return 1;
    }
    if (!readPackedRom(romName)) {
        std::fputs(nothingWritten, stdout);
        return 1;
    }
    readQ32Files();
    for (int area = 0; area < areaCount; ++area) {
        if (packedWorld.areas[area].result == Q32Read::ok) continue;
        printQ32Problem(area);
        std::fputs(nothingWritten, stdout);
        return 1;
    }

    for (int area = 0; area < areaCount; ++area) {
        Path path;
        areaPath(path, dir, area);
        OutputFile& out = outputs[area];
        if (!openOutputFile(out, path)) {
            abandonOutputs(area);
            std::printf("Error creating %s\n%s", path, nothingWritten);
            return 1;
        }
        if (!writeQ16Blocks(out.file, unpackArea(area)) || std::fflush(out.file) != 0 || std::ferror(out.file) != 0) {
            abandonOutputs(area + 1);
            std::printf("Error writing %s\n%s", path, nothingWritten);
            return 1;
        }
    }
    const BatchCommit commit = commitOutputFiles(outputs, areaCount);
    if (!commit.ok) {
        const int failed = static_cast<int>(commit.failed);
        Path path;
        areaPath(path, dir, failed);
        if (commit.placed == 0) {
            std::printf("Error writing %s\n%s", path, nothingWritten);
        } else {
            std::printf(
                "Error writing %s\nOnly the %d files before it were replaced; it and the %d after it are as "
                "they were.\n",
                path, failed, areaCount - failed - 1);
        }
        return 1;
    }
    std::printf("Unpacked %s with OW000.q32 .. OW159.q32 to %s: 160 areas, OW000.q16 .. OW159.q16\n", romName, dir);
    return 0;
}

}  // namespace quarn
