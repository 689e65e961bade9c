#include "compiler/pack_run.h"

#include <cstdio>

#include "compiler/area_conversion.h"
#include "compiler/block_set.h"
#include "compiler/block_set48.h"
#include "compiler/log.h"
#include "formats/area_name.h"
#include "system/output_file.h"
#include "system/platform.h"
#include "system/workspace.h"

namespace quarn {

namespace {

// The fixed messages here and in the other files of the run (the usage
// text, the closing records, "Error opening 'OW%03d.q16'     " and the like)
// are the system's own, byte for byte: their spellings and trailing blanks
// are kept on purpose, and the tests hold them.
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
// outputs: the ROM's replacement in slot 0 when it changes, then the Q32
// files that change, in area order, from slot 1; committed together or not
// at all. The ROM is renamed first: on Windows its rename is the one that
// fails while another program (Quarn) holds the file, and then no file has
// changed.
struct CompilerRun {
    CompilerLog log;
    std::FILE* rom = nullptr;
    bool romInPlace = false;  // a device: written where it is, never replaced
    long long romSize = 0;    // a file's length when the run opened it
    BlockSet64 blocks{};
    BlockSet48 tables{};
    AreaFiles area;
    OutputFile outputs[areaCount + 1];
    int outputArea[areaCount + 1] = {};  // the area of each output; -1 for the ROM
    std::size_t firstOutput = 0;         // 0 with the ROM in the batch, else 1 (from the start of the run)
    std::size_t outputEnd = 0;
};

// Constant-initialized: all zero before main, so a run starts with its
// block set empty (entries zero, count 0, index empty) and writes only the
// fields it uses; nothing is zeroed at start.
constinit CompilerRun run;

// The ROM as the output layer examined it when the run opened it: what the
// run decides on (replaced, or written in place) and what its replacement
// replaces, if it is still that file at the end.
OutputTarget romTarget;  // static: room for a long path
OutputKind romKind;

void reportRomMessage(const char* before, const char* romName, const char* after) {
    MessageText text;
    formatNamedMessage(text, before, romName, after);
    reportMessage(run.log, text);
}

// reportRomMessage of a failure, with the system's reason for it.
void reportRomFailure(const char* before, const char* romName, const char* after) {
    MessageText text;
    formatNamedMessage(text, before, romName, after);
    reportFailure(run.log, "%s", text);
}

// Refuses a ROM file whose tables would land in the wrong place or past
// its end, with a message of its own: one that starts with a 512-byte
// header (a copier's: longer than the tables' end and 512 bytes more than
// a multiple of 32 KiB; its tables would land 512 bytes early), and one
// too short to hold the tables. A device is not measured.
bool refuseRom(const char* romName) {
    romKind = examineOutput(romName, romTarget);
    run.romInPlace = romKind == OutputKind::inPlace;
    if (run.romInPlace) return false;
    // 64 bits on every system: Windows' ftell gives 32.
    const long long size = fileLength(run.rom);
    run.romSize = size;
    if (romHasHeader(size)) {
        reportRomMessage("\nRom file '", romName, "' starts with a 512-byte header: remove it first\n");
        return true;
    }
    if (size >= 0 && size < romTablesEnd) {
        char after[200];
        std::snprintf(after, sizeof after,
                      "' is %lld bytes: a ROM holds its quadrant tables up to offset 0x%lX, so it has at least "
                      "%ld bytes\n",
                      size, romTablesEnd, romTablesEnd);
        reportRomMessage("\nRom file '", romName, after);
        return true;
    }
    return false;
}

// Whether the ROM's four tables hold these bytes already.
bool romHoldsTables(std::FILE* rom, const BlockSet48& tables) {
    static BlockSet48 there;
    return readBlockSet48(rom, there) == TablesRead::ok && there.tables == tables.tables;
}

// Puts the new ROM's bytes in place: a regular file is copied with the
// tables in place into a temporary file beside it, added to the batch; a
// device is written where it is. Closes the ROM file (Windows does not
// replace a file held open). False after a failed write.
bool prepareRom(const char* romName) {
    bool written = true;
    if (run.romInPlace) {
        written = insertBlockSet48(run.rom, run.tables);
        if (!written) noteFailure();
    } else if (!romHoldsTables(run.rom, run.tables)) {
        OutputFile& replacement = run.outputs[0];
        written = openReplacement(replacement, romName, romTarget, romKind) && !replacement.inPlace;
        if (written) {
            run.outputArea[0] = -1;
            run.firstOutput = 0;
            // Each chunk of the copy goes out in one write.
            written = copyRomWithTables(run.rom, run.romSize, replacement.file, run.tables);
            if (!written) noteFailure();
        }
    }
    std::fclose(run.rom);
    run.rom = nullptr;
    return written;
}

void abandonOutputs() {
    for (std::size_t i = run.firstOutput; i < run.outputEnd; ++i) abandonOutputFile(run.outputs[i]);
    run.firstOutput = 1;
    run.outputEnd = 1;
}

// Ends a failed run: nothing of the batch is kept; closes the log, saying
// so when its writes failed.
int endFailedRun() {
    abandonOutputs();
    if (!closeCompilerLog(run.log)) std::fputs(logWriteError, stdout);
    return 0;
}

// Reports the output of the batch that failed, and how many before it
// were replaced when a rename failed part way.
void reportFailedCommit(const BatchCommit& commit, const char* romName) {
    if (commit.changedInput != nullptr) {
        reportRomMessage("\n", commit.changedInput, " changed during the run: nothing was replaced. Run Quarnpack again.\n");
        return;
    }
    const int area = run.outputArea[run.firstOutput + commit.failed];
    if (area < 0) {
        if (commit.changed) reportRomMessage("\nRom file '", romName, "' changed during the run: it was not replaced\n");
        reportRomFailure("\nFailed writing rom file '", romName, "'\n");
    } else {
        reportFailure(run.log, "\nError writing 'OW%03d.q32'     \n", area);
    }
    if (commit.placed > 0 || commit.kept) {
        MessageText text;
        formatBatchState(text, sizeof text, run.outputs + run.firstOutput, run.outputEnd - run.firstOutput, commit);
        reportMessage(run.log, text);
    }
}

}  // namespace

int runQuarnpack(int argc, char** argv) {
    if (argc != 2) {
        std::fputs(usageText, stdout);
        return 0;
    }
    const char* romName = argv[1];

    // One run at a time in the folder of the areas and in the ROM's, before
    // anything is written, the log included.
    if (!lockFolder("", FolderUse::write, "Quarnpack") || !lockFolderOf(romName, FolderUse::write, "Quarnpack")) {
        return 0;
    }
    run.log.file = openFile(compilerLogName, "wb");
    if (run.log.file == nullptr) {
        std::fputs("\nError creating 'Quarnpack-log.txt'\n", stdout);
        return 0;
    }
    run.firstOutput = 1;
    run.outputEnd = 1;
    run.rom = openFile(romName, "r+b");
    if (run.rom == nullptr) {
        reportRomMessage("\nFailed opening rom file '", romName, "'\n");
    } else if (refuseRom(romName)) {
        // Refused like a ROM that cannot be opened: nothing is written.
        std::fclose(run.rom);
        run.rom = nullptr;
    } else if (!run.romInPlace) {
        watchInput(romName, run.rom);
    }

    // run.blocks is empty: the run's one block set, zero since the start.
    reportMessage(run.log, "Initiating Q16 to Q32 conversion.");

    for (int area = 0; area < areaCount; ++area) {
        run.area.q32 = &run.outputs[run.outputEnd];
        if (!convertArea(area, run.blocks, run.log, run.area)) {
            if (run.rom != nullptr) std::fclose(run.rom);
            const int status = endFailedRun();
            closeAreaFiles(run.area);
            return status;
        }
        if (run.area.changed) run.outputArea[run.outputEnd++] = area;
    }

    reportMessage(run.log, "\nFinished Q32 and BlockSet64 creation.              ");
    createBlockSet48(run.blocks, run.tables, run.log);

    if (run.rom == nullptr) {
        reportRomMessage("\nFailed opening rom file '", romName, "'                  \n");
        return endFailedRun();
    }
    // A log that has lost a record is a failed run: nothing is written.
    if (!flushCompilerLog(run.log)) {
        std::fclose(run.rom);
        return endFailedRun();
    }
    if (!prepareRom(romName)) {
        reportRomFailure("\nFailed writing rom file '", romName, "'\n");
        return endFailedRun();
    }
    // The Q32 files and the ROM, all made durable, then all renamed.
    const BatchCommit commit = commitOutputFiles(run.outputs + run.firstOutput, run.outputEnd - run.firstOutput);
    if (!commit.ok) reportFailedCommit(commit, romName);
    // Every file of the batch is in place or gone now.
    run.firstOutput = 1;
    run.outputEnd = 1;
    if (!commit.ok) return endFailedRun();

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
