/*
 * Writes a whole PNG in one forward pass into a buffer the caller has sized with pngImageSize.
 * Writer appends bytes and frames the chunks; RawWriter, on top of it, cuts the row bytes into
 * stored blocks and keeps the checksum that closes the zlib stream. Nothing is compressed, so the
 * lengths are known before the data.
 */
#include "world/png_image.h"

#include <initializer_list>

namespace quarn {

namespace {

std::uint32_t crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Writer {
    unsigned char* out;
    std::size_t at;

    void byte(unsigned value) { out[at++] = static_cast<unsigned char>(value); }
    void be32(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) byte(value >> shift & 0xFFu);
    }
    // A chunk's length and type; endChunk adds its CRC.
    std::size_t beginChunk(std::uint32_t length, const char* type) {
        be32(length);
        const std::size_t start = at;
        for (int i = 0; i < 4; ++i) byte(static_cast<unsigned char>(type[i]));
        return start;
    }
    // start lies after the length field, so the CRC covers type and data but not the length, as
    // PNG requires.
    void endChunk(std::size_t start) { be32(crc32(out + start, at - start)); }
};

// The image data as a zlib stream of stored blocks.
struct RawWriter {
    Writer& w;
    std::size_t total;
    std::size_t written = 0;
    std::uint32_t a = 1, b = 0;

    void byte(unsigned value) {
        // The block header is sized from total, so exactly total bytes must come through here. A
        // 1024 x 1008 picture has 257 * 1008 = 259056: three blocks of 65535, then a last one of
        // 62451.
        if (written % pngStoredBlock == 0) {
            const std::size_t left = total - written;
            const unsigned size = static_cast<unsigned>(left < pngStoredBlock ? left : pngStoredBlock);
            w.byte(left == size ? 1 : 0);  // BFINAL on the last block, BTYPE 00: stored
            w.byte(size & 0xFFu);
            w.byte(size >> 8);
            w.byte(~size & 0xFFu);
            w.byte(~size >> 8 & 0xFFu);
        }
        w.byte(value);
        ++written;
        a = (a + value) % 65521;
        b = (b + a) % 65521;
    }
};

}  // namespace

void writePngImage(unsigned char* out, const PngPicture& picture) {
    Writer w{out, 0};
    for (unsigned value : {0x89u, 0x50u, 0x4Eu, 0x47u, 0x0Du, 0x0Au, 0x1Au, 0x0Au}) w.byte(value);

    std::size_t chunk = w.beginChunk(13, "IHDR");
    w.be32(static_cast<std::uint32_t>(picture.width));
    w.be32(static_cast<std::uint32_t>(picture.height));
    for (unsigned value : {2u, 3u, 0u, 0u, 0u}) w.byte(value);  // 2 bits, palette, deflate, filter 0, no interlace
    w.endChunk(chunk);

    chunk = w.beginChunk(sizeof *picture.palette, "PLTE");
    for (std::uint8_t value : *picture.palette) w.byte(value);
    w.endChunk(chunk);

    const std::size_t raw = pngRowBytes(picture.width) * static_cast<std::size_t>(picture.height);
    // Takes off the signature, IHDR, PLTE, IDAT's framing and IEND, in step with the sum in
    // pngImageSize.
    const std::size_t zlib = pngImageSize(picture.width, picture.height) - (8 + 25 + 24 + 12 + 12);
    chunk = w.beginChunk(static_cast<std::uint32_t>(zlib), "IDAT");
    w.byte(0x78);  // deflate, 32 KiB window
    w.byte(0x01);  // no preset dictionary, fastest; 0x7801 is a multiple of 31
    RawWriter rows{w, raw};
    for (int y = 0; y < picture.height; ++y) {
        rows.byte(0);  // filter: none
        for (int x = 0; x < picture.width; x += 4) {
            unsigned packed = 0;
            // Pixels past the right edge are 0: at width 5 the second byte holds pixel 4 in its
            // top two bits. An entry above 3 would spill into its neighbours.
            for (int k = 0; k < 4; ++k) packed = packed << 2 | (x + k < picture.width ? picture.pixel(x + k, y) : 0);
            rows.byte(packed);
        }
    }
    // The Adler-32 follows the last stored block, so it goes through w, not rows.
    w.be32(rows.b << 16 | rows.a);
    w.endChunk(chunk);

    chunk = w.beginChunk(0, "IEND");
    w.endChunk(chunk);
}

}  // namespace quarn
