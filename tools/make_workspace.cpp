// make_workspace: writes a Quarnpack workspace, OW000.q16 .. OW159.q16 and a
// blank 1 MiB ROM image, for the demo and the benchmark.
//
//   make_workspace DIR               a believable sample overworld
//   make_workspace --worst-case DIR  8871 distinct blocks, then repeats
//   make_workspace --help            the usage text (also -h, /?)
//   make_workspace --version         its name and version
//
// On Windows the folder comes from the wide command line, so a name in any
// language is made as typed, whatever the process code page.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "system/program.h"
#include "tools/workspace.h"

namespace {

namespace fs = std::filesystem;

// The folder as the file system names it: argv's last argument, or on
// Windows the same argument of the wide command line.
fs::path folderArgument;

void printUsage(const char* self) {
    std::printf("usage: %s [--worst-case] DIR\n", self);
    std::fputs(
        "\n"
        "Writes a Quarnpack workspace into DIR (created if missing): the area files\n"
        "OW000.q16 .. OW159.q16 and a blank 1 MiB ROM image, overworld.sfc.\n"
        "A DIR that holds any of these already is refused.\n"
        "\n"
        "  (no option)    a believable sample overworld\n"
        "  --worst-case   8871 distinct blocks in areas 000 to 034, then repeats\n"
        "  -h, --help     this text\n"
        "  --version      the name and version\n"
        "\n"
        "Exit status: 0 after success, 1 after a failure, 2 for a wrong command line.\n",
        stdout);
}

// Whether an argument is written as an option: "-x", or on Windows also "/x".
bool looksLikeOption(const char* argument) {
#ifdef _WIN32
    if (argument[0] == '/') return true;
#endif
    return argument[0] == '-';
}

int makeWorkspace(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "make_workspace";
    if (argc == 1) {
        printUsage(self);
        return 2;
    }
    const bool worst = std::strcmp(argv[1], "--worst-case") == 0;
    for (int i = worst ? 2 : 1; i < argc; ++i) {
        if (looksLikeOption(argv[i])) {
            std::printf("%s: unknown option: %s\n", self, argv[i]);
            return 2;
        }
    }
    if (argc != (worst ? 3 : 2)) {
        printUsage(self);
        return 2;
    }
    const char* const typed = argv[argc - 1];
    const fs::path& dir = folderArgument;
    try {
        // The user's own areas or ROM are never overwritten.
        for (int area = 0; area <= 160; ++area) {
            char name[16];
            if (area < 160) std::snprintf(name, sizeof name, "OW%03d.q16", area);
            else std::snprintf(name, sizeof name, "overworld.sfc");
            std::error_code error;
            if (fs::symlink_status(dir / name, error).type() != fs::file_type::not_found) {
                std::printf("%s: %s already holds %s, which would be overwritten: choose an empty or new folder\n",
                            self, typed, name);
                return 1;
            }
        }
        fs::create_directories(dir);
        namespace ws = quarn::workspace;
        ws::writeOverworld(dir, worst ? ws::worstCaseOverworld() : ws::sampleOverworld());
        ws::writeBlankRom(dir / "overworld.sfc", 1 << 20, 0x00);
    } catch (const std::exception& e) {
        std::printf("%s: %s: %s\n", self, typed, e.what());
        return 1;
    }
    std::printf("wrote 160 areas and overworld.sfc (1 MiB) to %s\n", typed);
    return 0;
}

int run(int argc, char** argv) {
    const unsigned console = quarn::startProgram();
    return quarn::endProgram(console, quarn::runProgram(argc, argv, "make_workspace", makeWorkspace));
}

}  // namespace

#ifdef _WIN32
// The arguments as UTF-8 text for the messages and the options; the folder
// keeps its wide name.
int wmain(int argc, wchar_t** wide) {
    std::vector<std::string> text;
    for (int i = 0; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), size, nullptr, nullptr);
        text.push_back(utf8);
    }
    std::vector<char*> argv;
    for (std::string& argument : text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (argc > 1) folderArgument = fs::path(wide[argc - 1]);
    return run(argc, argv.data());
}
#else
int main(int argc, char** argv) {
    if (argc > 1) folderArgument = fs::path(argv[argc - 1]);
    return run(argc, argv);
}
#endif
