// Writes a stand-in tileset image for the demo overworld: a PNG of 64 x 63
// tiles of 16 x 16 pixels, tile n at column n % 64, row n / 64, as
// QUAR16.tsx expects. Each tile number gets its own colour and pattern,
// after what the tile numbers mean in the sample overworld of
// tools/workspace.cpp: ground of six lands (0-199), paths (200-399), water
// and shores (400-999), and houses, signs and chests (1000 and up).
//
//   make_tileset FILE.png
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int tileSide = 16, columns = 64, rows = 63;
constexpr int width = tileSide * columns, height = tileSide * rows;

struct Rgb {
    int r, g, b;
};

Rgb mix(Rgb a, Rgb b, int percentOfB) {
    auto m = [&](int x, int y) { return (x * (100 - percentOfB) + y * percentOfB) / 100; };
    return Rgb{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

Rgb shade(Rgb c, int by) {
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    return Rgb{clamp(c.r + by), clamp(c.g + by), clamp(c.b + by)};
}

// Small deterministic noise of a tile's pixel.
int noise(int tile, int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(tile) * 2654435761u ^ static_cast<std::uint32_t>(x * 73 + y * 151) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int>(h % 17) - 8;
}

// Ground colours of the six lands: meadow, forest, desert, snow, swamp, rock.
constexpr std::array<Rgb, 6> lands = {
    {{92, 164, 68}, {46, 112, 54}, {218, 194, 128}, {232, 236, 242}, {104, 122, 64}, {146, 132, 112}}};

// The colour of pixel x, y of tile t.
Rgb pixel(int t, int x, int y) {
    const int n = noise(t, x, y);
    if (t < 200) {
        // Ground: plain, with grass tufts, with stones, with flowers; the
        // tile number shifts the colour a little.
        const Rgb ground = shade(lands[static_cast<std::size_t>(t / 32 % 6)], (t % 32) * 2 - 8);
        switch (t % 4) {
        case 1:
            if ((x * 5 + y * 3 + t) % 11 == 0) return shade(ground, -40);
            break;
        case 2:
            if ((x - 5) * (x - 5) + (y - 9) * (y - 9) < 6 || (x - 11) * (x - 11) + (y - 4) * (y - 4) < 4) {
                return shade(Rgb{150, 150, 150}, n);
            }
            break;
        case 3:
            if ((x == 4 && y == 5) || (x == 11 && y == 10) || (x == 7 && y == 13)) return Rgb{236, 80 + t % 60, 120};
            break;
        }
        return shade(ground, n);
    }
    if (t < 400) {
        // Paths of each land: trodden earth; 1 and 2 have a verge along one
        // side, 3 is a crossing.
        const Rgb land = lands[static_cast<std::size_t>((t - 200) / 4 % 6)];
        const Rgb earth = mix(Rgb{176, 136, 84}, land, 30);
        const int kind = (t - 200) % 4;
        const bool verge = (kind == 1 && y < 3) || (kind == 2 && x < 3);
        if (kind == 3 && (x == 7 || x == 8 || y == 7 || y == 8)) return shade(earth, 18 + n);
        return shade(verge ? land : earth, n);
    }
    if (t < 1000) {
        // Water of each land: waves; odd tile numbers have a shore along the top.
        const Rgb land = lands[static_cast<std::size_t>((t - 400) / 8 % 6)];
        const Rgb water = mix(Rgb{48, 104, 204}, land, 18);
        if (t % 2 == 1 && y < 5) return shade(y < 3 ? land : Rgb{222, 206, 150}, n);
        if ((x + 2 * (y % 4) + t) % 8 == 0 && y % 4 == 1) return shade(water, 50);
        return shade(water, n / 2);
    }
    // Houses, signs and chests on meadow, each tile number its own colours.
    const Rgb ground = shade(lands[0], n);
    const Rgb colour{100 + t * 37 % 150, 60 + t * 53 % 120, 40 + t * 71 % 100};
    switch (t % 3) {
    case 0:  // a house: a roof, a wall with a door
        if (y < 7 && x >= 6 - y && x <= 9 + y) return shade(colour, -20 + n);
        if (y >= 7 && y < 15 && x >= 2 && x < 14) {
            if (x >= 7 && x < 10 && y >= 10) return Rgb{80, 52, 30};
            return shade(Rgb{226, 214, 188}, n);
        }
        return ground;
    case 1:  // a sign on a post
        if (y >= 3 && y < 9 && x >= 3 && x < 13) return shade(colour, 30 + n);
        if (y >= 9 && y < 15 && (x == 7 || x == 8)) return Rgb{96, 66, 36};
        return ground;
    default:  // a chest with a band
        if (y >= 6 && y < 14 && x >= 3 && x < 13) return y == 9 ? Rgb{230, 196, 60} : shade(colour, -10 + n);
        return ground;
    }
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    putBE32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    putBE32(png, crc32(typed.data(), typed.size()));
}

// A PNG of 8-bit RGB rows, each led by filter byte 0, in stored (not
// compressed) deflate blocks.
std::vector<std::uint8_t> png(const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
    }
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    for (std::size_t at = 0; at < raw.size();) {
        const std::size_t size = std::min<std::size_t>(65535, raw.size() - at);
        zlib.push_back(at + size == raw.size() ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(size));
        zlib.push_back(static_cast<std::uint8_t>(size >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~size));
        zlib.push_back(static_cast<std::uint8_t>(~size >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBE32(zlib, b << 16 | a);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBE32(header, width);
    putBE32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", zlib);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = pixel(y / tileSide * columns + x / tileSide, x % tileSide, y % tileSide);
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            rgb[at] = static_cast<std::uint8_t>(c.r);
            rgb[at + 1] = static_cast<std::uint8_t>(c.g);
            rgb[at + 2] = static_cast<std::uint8_t>(c.b);
        }
    }
    const std::vector<std::uint8_t> image = png(rgb);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "make_tileset: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s: 64 x 63 tiles of 16 x 16\n", argv[1]);
    return 0;
}
