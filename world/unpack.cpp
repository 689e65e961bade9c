// Quarnworld unpack ROM DIR: the areas rebuilt from the Q32 files and the
// ROM's quadrant tables, as DIR/OW000.q16 .. DIR/OW159.q16. Every input is
// read and checked first; the areas that change are then written to
// temporary files and replaced as one batch, as export and import write
// theirs.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "formats/area_name.h"
#include "formats/q16.h"
#include "system/path.h"
#include "system/platform.h"
#include "world/packed_world.h"
#include "world/world_run.h"

namespace quarn {

namespace {

constexpr const char* nothingWritten = "Nothing was written.\n";
constexpr const char* giveDot = "To replace this folder's areas, give the folder as '.'.\n";

// The areas of the current folder, by identity: unpack reads the Q32 files
// beside them, and replaces them only when DIR is given as "." itself.
// False after a message when DIR is this folder by another name, or holds
// one of its areas under any name (a symbolic or a hard link).
bool leavesOwnAreasAlone(const char* dir) {
    if (std::strcmp(dir, ".") == 0) return true;
    if (samePlace(dir, ".")) {
        std::printf("%s is this folder: its OW000.q16 .. OW159.q16 would be replaced. %s", dir, giveDot);
        return false;
    }
    static FileIdentity own[areaCount];
    for (int area = 0; area < areaCount; ++area) {
        AreaFileName name;
        areaFileName(name, area, ".q16");
        if (!readFileIdentity(name, own[area])) own[area].exists = false;
    }
    for (int area = 0; area < areaCount; ++area) {
        AreaFileName name;
        areaFileName(name, area, ".q16");
        char path[outputPathCapacity];
        joinPath(path, dir, name);  // fits: checkFolder left room
        FileIdentity target;
        if (!readFileIdentity(path, target) || !target.exists) continue;
        for (int mine = 0; mine < areaCount; ++mine) {
            if (!own[mine].exists || !sameFile(target, own[mine])) continue;
            AreaFileName ownName;
            areaFileName(ownName, mine, ".q16");
            std::printf("%s is this folder's %s (a link to it or another name of it): it would be replaced. %s", path,
                        ownName, giveDot);
            return false;
        }
    }
    return true;
}

}  // namespace

AreaBlocks unpackedArea(int area) {
    AreaBlocks blocks;
    const Q32Area& q32 = packedWorld.areas[area];
    for (std::size_t k = 0; k < areaBlocks; ++k) blocks[k] = unpackBlock(packedWorld.tables, q32.indices[k]);
    return blocks;
}

int unpackWorld(const char* romName, const char* dir) {
    if (!checkFolder(dir) || !leavesOwnAreasAlone(dir) || !readPackedRom(romName)) {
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
    if (!writeUnpackedAreas(dir)) return 1;
    std::printf("Unpacked %s with OW000.q32 .. OW159.q32 to %s: 160 areas, OW000.q16 .. OW159.q16\n", romName, dir);
    printReplacedCount();
    return 0;
}

}  // namespace quarn
