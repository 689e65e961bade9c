// Writes a Quarnpack workspace: OW000.q16 .. OW159.q16 and a blank 1 MiB ROM
// image, for the demo and the benchmark.
//
//   make_workspace DIR             a believable sample overworld
//   make_workspace --worst-case DIR  8871 distinct blocks, then repeats
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "tools/workspace.h"

int main(int argc, char** argv) {
    const bool worst = argc == 3 && std::strcmp(argv[1], "--worst-case") == 0;
    if (argc != 2 && !worst) {
        std::fprintf(stderr, "usage: %s [--worst-case] DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[argc - 1];
    try {
        std::filesystem::create_directories(dir);
        namespace ws = quarn::workspace;
        ws::writeOverworld(dir, worst ? ws::worstCaseOverworld() : ws::sampleOverworld());
        ws::writeBlankRom(dir / "overworld.sfc", 1 << 20, 0x00);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_workspace: %s\n", e.what());
        return 1;
    }
    std::printf("wrote 160 areas and overworld.sfc (1 MiB) to %s\n", dir.string().c_str());
    return 0;
}
