// The fixed names of the area files: "OW" and the area number in three
// digits, then the extension (".q16", ".q32", ".tmx").
#pragma once

#include <cstddef>
#include <cstdio>

namespace quarn {

// The overworld's areas, OW000 to OW159.
inline constexpr int areaCount = 160;

// Room for "OW" + three digits + an extension of up to 10 characters.
using AreaFileName = char[16];

// Writes area (0 to 999) as "%03d" into its three chars at out, by hand:
// snprintf was a tenth of what a Quarnpack run computed.
inline void writeAreaNumber(char* out, int area) {
    out[0] = static_cast<char>('0' + area / 100);
    out[1] = static_cast<char>('0' + area / 10 % 10);
    out[2] = static_cast<char>('0' + area % 10);
}

// Writes "OW%03d" with area (0 to 999), then extension, into out.
inline void areaFileName(AreaFileName& out, int area, const char* extension) {
    if (area < 0 || area > 999) {
        std::snprintf(out, sizeof out, "OW%03d%s", area, extension);
        return;
    }
    out[0] = 'O';
    out[1] = 'W';
    writeAreaNumber(out + 2, area);
    std::size_t at = 5;
    while (*extension != '\0' && at + 1 < sizeof out) out[at++] = *extension++;
    out[at] = '\0';
}

}  // namespace quarn
