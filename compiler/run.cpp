#include "compiler/run.h"

#include <cstdio>

#include "compiler/block_set.h"
#include "compiler/log.h"
#include "compiler/quadrant_tables.h"

namespace quarn {

namespace {

constexpr const char* usageText =
    "Quarn External 16x16 Overworld Compiler\n"
    "Written by the Quarn tools developers\n"
    "\n"
    "    Usage: Quarnpack.exe ROM.FILE\n"
    "\n"
    "    Requires all 160 'OW###.q16' files in the directory.\n"
    "\n"
    "    Writes 160 new OW###.q32 files and imports the new 32x32 blockset to the ROM\n"
    "\n"
    "    Run 'Edit->Import All Q32 Files' in Quarn to import the new .q32 files\n";

// Everything one run holds; static because it is too large for a small stack.
struct CompilerRun {
    CompilerLog log;
    std::FILE* rom;
    BlockSet64 blocks;
    BlockSet48 tables;
    AreaFiles area;
};

CompilerRun run;

void reportRomMessage(const char* before, const char* romName, const char* after) {
    MessageText text;
    formatNamedMessage(text, before, romName, after);
    reportMessage(run.log, text);
}

}  // namespace

int runQuarnpack(int argc, char** argv) {
    if (argc != 2) {
        std::fputs(usageText, stdout);
        return 0;
    }
    const char* romName = argv[1];

    run.log.file = std::fopen(compilerLogName, "wb");
    if (run.log.file == nullptr) {
        std::fputs("\nError creating 'Quarnpack-log.txt'\n", stdout);
        return 0;
    }
    run.rom = std::fopen(romName, "r+b");
    if (run.rom == nullptr) reportRomMessage("\nFailed opening rom file '", romName, "'\n");

    resetBlockSet(run.blocks);
    reportMessage(run.log, "Initiating Q16 to Q32 conversion.");

    for (int area = 0; area < areaCount; ++area) {
        if (!convertArea(area, run.blocks, run.log, run.area)) {
            if (run.rom != nullptr) std::fclose(run.rom);
            std::fclose(run.log.file);
            closeAreaFiles(run.area);
            return 0;
        }
    }

    reportMessage(run.log, "\nFinished Q32 and BlockSet64 creation.              ");
    createBlockSet48(run.blocks, run.tables, run.log);

    if (run.rom == nullptr) {
        reportRomMessage("\nFailed opening rom file '", romName, "'                  \n");
        std::fclose(run.log.file);
        return 0;
    }
    const bool inserted = insertBlockSet48(run.rom, run.tables);
    const bool closed = std::fclose(run.rom) == 0;
    if (!inserted || !closed) {
        reportRomMessage("\nFailed writing rom file '", romName, "'\n");
        std::fclose(run.log.file);
        return 0;
    }

    reportMessage(run.log, "\n\nQuarnpack.exe has successfully completed!                         ");
    reportMessage(run.log, "\n\nRun 'Edit->Import All Q32 Files' in Quarn.exe to finish the process.\n");
    std::fclose(run.log.file);
    return 1;
}

}  // namespace quarn
