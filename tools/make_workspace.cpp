// Writes a Quarnpack workspace: OW000.q16 .. OW159.q16 and a blank 1 MiB ROM
// image, for the demo and the benchmark.
//
//   make_workspace DIR               a believable sample overworld
//   make_workspace --worst-case DIR  8871 distinct blocks, then repeats
//   make_workspace --help            the usage text
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "tools/workspace.h"

namespace {

void printUsage(std::FILE* out, const char* self) {
    std::fprintf(out, "usage: %s [--worst-case] DIR\n", self);
    std::fputs(
        "\n"
        "Writes a Quarnpack workspace into DIR (created if missing): the area files\n"
        "OW000.q16 .. OW159.q16 and a blank 1 MiB ROM image, overworld.sfc.\n"
        "A DIR that holds any of these already is refused (status 1).\n"
        "\n"
        "  (no option)    a believable sample overworld\n"
        "  --worst-case   8871 distinct blocks in areas 000 to 034, then repeats\n"
        "  -h, --help     this text\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "make_workspace";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(stdout, self);
        return 0;
    }
    const bool worst = argc == 3 && std::strcmp(argv[1], "--worst-case") == 0;
    // A folder name that starts with '-' is taken for a mistyped option.
    if ((argc != 2 && !worst) || argv[argc - 1][0] == '-') {
        printUsage(stderr, self);
        return 2;
    }
    const std::filesystem::path dir = argv[argc - 1];
    try {
        // The user's own areas or ROM are never overwritten.
        for (int area = 0; area <= 160; ++area) {
            char name[16];
            if (area < 160) std::snprintf(name, sizeof name, "OW%03d.q16", area);
            else std::snprintf(name, sizeof name, "overworld.sfc");
            std::error_code error;
            if (std::filesystem::symlink_status(dir / name, error).type() != std::filesystem::file_type::not_found) {
                std::fprintf(stderr,
                             "make_workspace: %s already holds %s, which would be overwritten: choose an empty or "
                             "new folder\n",
                             dir.string().c_str(), name);
                return 1;
            }
        }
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
