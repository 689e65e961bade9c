// Writes the stand-in tileset image QUAR16.png (numbered tiles), the same
// bytes Quarnworld export writes; dist/QUAR16.png is its output:
//
//   write_tileset_image dist/QUAR16.png
#include <cstdio>

#include "world/tileset_image.h"

namespace {
unsigned char image[quarn::tilesetImageSize];
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argc > 0 ? argv[0] : "write_tileset_image");
        return 2;
    }
    quarn::buildTilesetImage(image);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(image, 1, sizeof image, out) != sizeof image || std::fflush(out) != 0 ||
        std::ferror(out) != 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "write_tileset_image: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s: 64 x 63 numbered tiles of 16 x 16\n", argv[1]);
    return 0;
}
