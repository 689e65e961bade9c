#include "compiler/run.h"

#include <cstdio>

#include "compiler/block_set.h"
#include "compiler/log.h"
#include "compiler/quadrant_tables.h"
#include "formats/output_file.h"
#include "formats/platform.h"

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

// Writes the new ROM: a regular file is replaced by a copy with the tables
// in place, made beside it and renamed over it only when whole, so a
// failure at any point leaves it as it was; a device is written in place.
// Closes the ROM file.
bool writeRom(const char* romName) {
    static OutputFile replacement;
    bool written = openReplacement(replacement, romName);
    if (written && replacement.inPlace) {
        written = insertBlockSet48(run.rom, run.tables);
    } else if (written) {
        // Each chunk of the copy goes out in one write.
        written = copyRomWithTables(run.rom, replacement.file, run.tables);
    }
    // Closed before the rename: Windows does not replace a file held open.
    std::fclose(run.rom);
    run.rom = nullptr;
    if (replacement.inPlace) return written;
    if (!written) {
        abandonOutputFile(replacement);
        return false;
    }
    const bool committed = commitOutputFile(replacement);
    if (!committed && replacement.changed) {
        reportRomMessage("\nRom file '", romName, "' changed during the run: it was not replaced\n");
    }
    return committed;
}

// Ends a failed run: closes the log, saying so when its writes failed.
int endFailedRun() {
    if (!closeCompilerLog(run.log)) std::fputs(logWriteError, stdout);
    return 0;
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
    if (run.rom == nullptr) {
        reportRomMessage("\nFailed opening rom file '", romName, "'\n");
    } else if (romHasHeader(run.rom)) {
        // Refused like a ROM that cannot be opened: it is never touched.
        std::fclose(run.rom);
        run.rom = nullptr;
        reportRomMessage("\nRom file '", romName, "' starts with a 512-byte header: remove it first\n");
    }

    resetBlockSet(run.blocks);
    reportMessage(run.log, "Initiating Q16 to Q32 conversion.");

    for (int area = 0; area < areaCount; ++area) {
        if (!convertArea(area, run.blocks, run.log, run.area)) {
            if (run.rom != nullptr) std::fclose(run.rom);
            const int status = endFailedRun();
            closeAreaFiles(run.area);
            return status;
        }
    }

    reportMessage(run.log, "\nFinished Q32 and BlockSet64 creation.              ");
    createBlockSet48(run.blocks, run.tables, run.log);

    if (run.rom == nullptr) {
        reportRomMessage("\nFailed opening rom file '", romName, "'                  \n");
        return endFailedRun();
    }
    // A log that has lost a record is a failed run: the ROM stays as it was.
    if (!flushCompilerLog(run.log)) {
        std::fclose(run.rom);
        return endFailedRun();
    }
    if (!writeRom(romName)) {
        reportRomMessage("\nFailed writing rom file '", romName, "'\n");
        return endFailedRun();
    }

    // The closing records go to the log, and the log is closed, before the
    // console says the run succeeded: a log that fails now ends the run with
    // its error instead (the ROM and the Q32 files are complete by then).
    const char* const completed = "\n\nQuarnpack.exe has successfully completed!                         ";
    const char* const finish = "\n\nRun 'Edit->Import All Q32 Files' in Quarn.exe to finish the process.\n";
    writeLogRecord(run.log, completed);
    writeLogRecord(run.log, finish);
    if (!closeCompilerLog(run.log)) {
        std::fputs(logWriteError, stdout);
        return 0;
    }
    std::fputs(completed, stdout);
    std::fputs(finish, stdout);
    return 1;
}

}  // namespace quarn
