// Explicit byte-order helpers: every file format of the tools is read and
// written through these, never by copying structs to or from a file.
#pragma once

#include <cstdint>

namespace quarn {

// Big-endian 16-bit value at p[0] (high byte), p[1] (low byte).
inline std::uint16_t readBE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Stores value big-endian at p[0..1].
inline void putBE16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Little-endian 16-bit value at p[0] (low byte), p[1] (high byte).
inline std::uint16_t readLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Stores value little-endian at p[0..1].
inline void putLE16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace quarn
