/*
 * Converts between block indices and their stored bytes, two for each index with the low byte
 * first: 0x0123 is stored as 23 01.
 */
#include "formats/q32.h"

#include "formats/bytes.h"

namespace quarn {

Q32Indices decodeQ32Indices(const Q32Bytes& bytes) {
    Q32Indices indices;
    for (std::size_t k = 0; k < areaBlocks; ++k) indices[k] = readLE16(bytes.data() + 2 * k);
    return indices;
}

Q32Bytes encodeQ32Indices(const Q32Indices& indices) {
    Q32Bytes bytes;
    for (std::size_t k = 0; k < areaBlocks; ++k) putLE16(bytes.data() + 2 * k, indices[k]);
    return bytes;
}

}  // namespace quarn
