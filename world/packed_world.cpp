/*
 * Reads what Quarnpack produced into the shared packedWorld: the quadrant tables from the ROM and
 * the block indices from the areas' Q32 files. A bad ROM prints its message at once and returns
 * false, while a bad Q32 file only marks its own area, whose message waits for printQ32Problem. An
 * area's indices may address the tables only when its result is ok, which checkWorld tests first.
 */
#include "world/packed_world.h"

#include <cstdio>
#include <cstring>

#include "formats/area_name.h"
#include "formats/q32.h"
#include "formats/quadrant_tables.h"
#include "system/output_file.h"
#include "system/platform.h"

namespace quarn {

PackedWorld packedWorld;

bool readPackedRom(const char* romName) {
    InputOpen opened;
    std::FILE* rom = openInputFile(romName, "rb", opened);
    if (rom == nullptr) {
        std::printf(opened == InputOpen::notRegular ? "Not a regular file: %s\n" : "Error Opening ROM file %s\n",
                    romName);
        return false;
    }
    watchInput(romName, rom);
    const bool header = romHasHeader(fileLength(rom));
    // With a header the tables are not read at all: read becomes failed, so the function returns
    // false, and header, tested first below, picks the more exact message.
    const TablesRead read = header ? TablesRead::failed : readBlockSet48(rom, packedWorld.tables);
    std::fclose(rom);
    if (header) {
        std::printf("ROM file %s starts with a 512-byte header: remove it first\n", romName);
    } else if (read == TablesRead::tooShort) {
        std::printf("ROM file %s ends before its quadrant tables do (at 0x%lX)\n", romName, romTablesEnd);
    } else if (read == TablesRead::failed) {
        std::printf("Error reading ROM file %s\n", romName);
    }
    return read == TablesRead::ok;
}

void readQ32Files() {
    // One byte more than a Q32 file, to tell a longer one.
    static std::uint8_t read[q32FileSize + 1];
    static Q32Bytes bytes;
    for (int area = 0; area < areaCount; ++area) {
        Q32Area& q32 = packedWorld.areas[area];
        // Starts the area afresh, so that no length, record or index of an earlier call stands
        // beside the new result.
        q32 = Q32Area{};
        AreaFileName name;
        areaFileName(name, area, ".q32");
        InputOpen opened;
        std::FILE* file = openInputFile(name, "rb", opened);
        if (file == nullptr) {
            q32.result = opened == InputOpen::missing      ? Q32Read::missing
                         : opened == InputOpen::notRegular ? Q32Read::notRegular
                                                           : Q32Read::unopenable;
            continue;
        }
        watchInput(name, file);
        q32.length = std::fread(read, 1, sizeof read, file);
        // The error state has to be taken before fclose ends the stream; a failed read could
        // otherwise pass for a short file.
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) {
            q32.result = Q32Read::unopenable;
            continue;
        }
        if (q32.length != q32FileSize) {
            q32.result = q32.length < q32FileSize ? Q32Read::tooShort : Q32Read::tooLong;
            continue;
        }
        q32.result = Q32Read::ok;
        std::memcpy(bytes.data(), read, bytes.size());
        q32.indices = decodeQ32Indices(bytes);
        for (std::size_t k = 0; k < areaBlocks; ++k) {
            // Keeps the first bad record only, as result is no longer ok after it: with 8872 at
            // record 3 and 9000 at record 7, record is 3 and index 8872.
            if (q32.indices[k] >= quadrantTableBlocks && q32.result == Q32Read::ok) {
                q32.result = Q32Read::pastTables;
                q32.record = k;
                q32.index = q32.indices[k];
            }
        }
    }
}

void printQ32Problem(int area) {
    const Q32Area& q32 = packedWorld.areas[area];
    AreaFileName name;
    areaFileName(name, area, ".q32");
    switch (q32.result) {
    case Q32Read::ok:
        break;
    case Q32Read::missing:
        std::printf("%s is missing\n", name);
        break;
    case Q32Read::unopenable:
        std::printf("Error Opening Q32 file %s\n", name);
        break;
    case Q32Read::notRegular:
        std::printf("Not a regular file: %s\n", name);
        break;
    case Q32Read::tooShort:
        std::printf("%s is short: %zu of %zu bytes\n", name, q32.length, q32FileSize);
        break;
    case Q32Read::tooLong:
        // Gives no actual length, since the read stops at 513 bytes however long the file is.
        std::printf("%s is long: more than %zu bytes\n", name, q32FileSize);
        break;
    case Q32Read::pastTables:
        std::printf("%s: block index %u at record %zu, past the %zu blocks of the tables\n", name, q32.index,
                    q32.record, quadrantTableBlocks);
        break;
    }
}

}  // namespace quarn
