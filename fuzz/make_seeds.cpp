// Writes the seed corpus of the fuzz targets into DIR/<target>/: documents
// and area files of the shapes the tests use, written from scratch here.
//
//   make_fuzz_seeds DIR
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/q16.h"
#include "fuzz/fuzz_support.h"
#include "tools/workspace.h"

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Bytes = std::vector<std::uint8_t>;

void write(const fs::path& path, const std::string& text) { test::writeFile(path, text); }
void write(const fs::path& path, const Bytes& bytes) { test::writeFile(path, bytes); }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every digit class of the values, 1 to 3901, spread over the grid.
AreaGrid mixedGrid() {
    const TileNumber tiles[] = {0, 8, 9, 98, 99, 998, 999, 3900, 1234, 42};
    AreaGrid grid{};
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = tiles[(i * 7 + i / 32) % 10];
    return grid;
}

// The document with one cell's text replaced.
std::string withCell(const AreaGrid& grid, std::size_t cell, const std::string& text) {
    std::string doc = test::expectedDocument(grid);
    std::size_t at = 368;
    for (std::size_t i = 0; i < cell; ++i) {
        at = doc.find_first_of(",", at) + 1;
        if (doc[at] == '\r') at += 2;
    }
    const std::size_t end = doc.find_first_of(",\r", at);
    return doc.replace(at, end - at, text);
}

void tmxSeeds(const fs::path& dir) {
    const AreaGrid grid = mixedGrid();
    const std::string doc = test::expectedDocument(grid);
    const std::string lf = replaceAll(doc, "\r\n", "\n");
    write(dir / "exporter-layout.tmx", doc);
    // The layout Tiled saves: its own version attributes, LF line ends.
    write(dir / "tiled-lf.tmx",
          replaceAll(lf, "version=\"1.5\" tiledversion=\"2021.03.23\"", "version=\"1.8\" tiledversion=\"1.8.2\""));
    write(dir / "last-value-comma-lf.tmx", replaceAll(lf, "\n</data>", ",\n</data>"));
    write(dir / "tile-3901.tmx", withCell(grid, 500, "3902"));
    write(dir / "five-digits.tmx", withCell(grid, 31, "12345"));
    write(dir / "not-a-digit.tmx", withCell(grid, 1023, "1a"));
    write(dir / "marker-at-1024.tmx", std::string(1024, 'x') + "\"csv\">\r\n" + doc.substr(368));
    write(dir / "cut-short.tmx", doc.substr(0, 2000));
    write(dir / "no-marker.tmx", std::string("<map/>"));
}

void q16Seeds(const fs::path& dir) {
    write(dir / "zeros.q16", Bytes(q16FileSize, 0));
    write(dir / "sample-area.q16", test::q16OfBlocks(workspace::sampleOverworld()[0]));
    AreaGrid classes{};
    const TileNumber tiles[] = {0, 8, 9, 98, 99, 998, 999, 3998};
    for (std::size_t i = 0; i < classes.size(); ++i) classes[i] = tiles[(i * 5 + i / 32) % 8];
    write(dir / "every-digit-class.q16", test::q16Of(classes));
    AreaGrid late = classes;
    late[1000] = 3999;
    late[1001] = 4000;
    write(dir / "tile-3999-late.q16", test::q16Of(late));
    // Record 0 holds 3999 at cell 32, record 1 holds 4000 at cell 2: the
    // lowest cell, not the lowest record, is the one reported.
    AreaGrid order{};
    order[32] = 3999;
    order[2] = 4000;
    write(dir / "cell-order-not-record-order.q16", test::q16Of(order));
    write(dir / "empty.q16", Bytes{});
    write(dir / "half.q16", Bytes(q16FileSize / 2, 0));
    write(dir / "one-byte-short.q16", Bytes(q16FileSize - 1, 0));
    Bytes longer(3000, 0xFF);
    std::fill_n(longer.begin(), q16FileSize, 0);
    write(dir / "longer.q16", longer);
}

void packSeeds(const fs::path& dir) {
    // One area whose Q16 file is a sample area.
    const Bytes sample = test::q16OfBlocks(workspace::sampleOverworld()[0]);
    Bytes raw = {0, 3, 0x08, 0x00};
    raw.insert(raw.end(), sample.begin(), sample.end());
    write(dir / "one-sample-area.bin", raw);
    // 35 areas of fresh blocks: the set is full after record 167 of OW034.
    Bytes full = {34};
    for (int area = 0; area < 35; ++area) full.insert(full.end(), {1, static_cast<std::uint8_t>(area * 7)});
    write(dir / "fills-the-set.bin", full);
    // 34 areas of fresh blocks (8704), then 126 areas of repeats.
    Bytes repeats = {159};
    for (int area = 0; area < 34; ++area) repeats.insert(repeats.end(), {1, static_cast<std::uint8_t>(area)});
    write(dir / "fresh-then-repeats.bin", repeats);
    // Every kind of area, short raw files among them.
    write(dir / "mixed-run.bin", Bytes{11, 2, 128, 3, 0, 5, 1, 2, 3, 4, 5, 1, 9, 0, 7, 2, 255, 3, 0, 0, 2, 1, 1, 40, 0, 3});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "make_fuzz_seeds");
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        for (const char* target : {"tmx_reader", "q16_export", "pack_areas"}) fs::create_directories(dir / target);
        tmxSeeds(dir / "tmx_reader");
        q16Seeds(dir / "q16_export");
        packSeeds(dir / "pack_areas");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
