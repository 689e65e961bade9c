// The fixed names of the area files: "OW" and the area number in three
// digits, then the extension (".q16", ".q32", ".tmx").
#pragma once

#include <cstdio>

namespace quarn {

// The overworld's areas, OW000 to OW159.
inline constexpr int areaCount = 160;

// Room for "OW" + three digits + an extension of up to 10 characters.
using AreaFileName = char[16];

// Writes "OW%03d" with area (0 to 999), then extension, into out.
inline void areaFileName(AreaFileName& out, int area, const char* extension) {
    std::snprintf(out, sizeof out, "OW%03d%s", area, extension);
}

}  // namespace quarn
