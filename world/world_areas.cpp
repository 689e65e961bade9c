/*
 * Loads the 160 areas into static arrays in area order and stops at the first one that fails,
 * after printing why. Q16 input ends up in areaBlocksRead as blocks, TMX input in areaGrids as
 * grids. After a false return the entries before the failed area are already overwritten, so the
 * arrays hold a mixed set.
 */
#include "world/world_areas.h"

#include <cstdint>
#include <cstdio>

#include "import/tmx_area.h"
#include "system/output_file.h"
#include "system/path.h"
#include "system/platform.h"

namespace quarn {

AreaGrid areaGrids[areaCount];
AreaBlocks areaBlocksRead[areaCount];

namespace {

ImportMessage importMessage;

}  // namespace

bool readQ16Areas() {
    for (int area = 0; area < areaCount; ++area) {
        AreaFileName name;
        areaFileName(name, area, ".q16");
        InputOpen opened;
        std::FILE* input = openInputFile(name, q16ReadMode, opened);
        if (input == nullptr) {
            std::printf(opened == InputOpen::notRegular ? "Not a regular file: %s\n" : "Error Opening Q16 file %s\n",
                        name);
            return false;
        }
        std::setvbuf(input, nullptr, _IONBF, 0);
        std::uint8_t bytes[q16ReadSize];
        bool failed = false;
        const std::size_t length = readWatchedInput(name, input, bytes, sizeof bytes, failed);
        // After a failed read the partial bytes are not decoded.
        const Q16Read read = failed ? Q16Read::failed : decodeQ16Read(bytes, length, areaBlocksRead[area]);
        // Closed before the result is looked at, so the two error returns below leave no stream
        // open.
        std::fclose(input);
        if (read == Q16Read::failed) {
            std::printf("Error Reading Q16 file %s\n", name);
            return false;
        }
        if (read == Q16Read::tiledDocument) {
            std::printf("%s%s", name, tiledDocumentAdvice);
            return false;
        }
    }
    return true;
}

bool readTmxAreas(const char* dir) {
    for (int area = 0; area < areaCount; ++area) {
        AreaFileName name;
        char path[outputPathCapacity];
        areaFileName(name, area, ".tmx");
        // Fits because importWorld calls checkFolder first, which keeps strlen(dir) + 64 below
        // outputPathCapacity.
        joinPath(path, dir, name);
        if (!loadTmxArea(path, areaGrids[area], importMessage)) {
            if (!importMessage.namesPath) std::printf("%s: ", path);
            printImportMessage(importMessage);
            return false;
        }
    }
    return true;
}

}  // namespace quarn
