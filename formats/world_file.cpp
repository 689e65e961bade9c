/*
 * Builds the JSON text in the caller's buffer: an opening, one entry per area in area order, and a
 * closing. The text gets no terminating zero, so the returned length is its only end.
 */
#include "formats/world_file.h"

#include <cstdio>
#include <cstring>

namespace quarn {

std::size_t formatWorldFile(WorldFileText& text, const char* extension) {
    std::size_t size = 0;
    // Does not check the room left; the capacity of WorldFileText has to cover all that is
    // appended.
    const auto append = [&](const char* part) {
        const std::size_t length = std::strlen(part);
        std::memcpy(text + size, part, length);
        size += length;
    };
    append("{\n    \"maps\": [\n");
    for (int area = 0; area < areaCount; ++area) {
        AreaFileName name;
        areaFileName(name, area, extension);
        char entry[256];
        // Area 17 lands at x 512, y 512. The last entry has no comma, since JSON allows none
        // before the closing bracket.
        std::snprintf(entry, sizeof entry,
                      "        {\n"
                      "            \"fileName\": \"%s\",\n"
                      "            \"height\": %zu,\n"
                      "            \"width\": %zu,\n"
                      "            \"x\": %zu,\n"
                      "            \"y\": %zu\n"
                      "        }%s\n",
                      name, areaPixels, areaPixels, static_cast<std::size_t>(area % worldColumns) * areaPixels,
                      static_cast<std::size_t>(area / worldColumns) * areaPixels, area + 1 < areaCount ? "," : "");
        append(entry);
    }
    append("    ],\n    \"onlyShowAdjacentMaps\": false,\n    \"type\": \"world\"\n}\n");
    return size;
}

}  // namespace quarn
