// A file that a run writes whole (a TMX document, a Q16 file, the ROM).
//
// A regular file, or one that does not exist yet, is never rewritten in
// place: the bytes go to a temporary file in the target's own folder, and
// only when every write, the flush and the close went through is that file
// made durable and renamed over the target. On any failure the temporary
// file is removed and the target stays byte for byte as it was. Anything
// else (a device such as /dev/full, a FIFO) is written in place.
#pragma once

#include <cstddef>
#include <cstdio>

#include "system/path.h"
#include "system/platform.h"

namespace quarn {

// The paths of an output that is not open: empty (only its first byte is
// ever written, with a zero).
inline char noOutputPath[1] = "";

struct OutputFile {
    std::FILE* file = nullptr;    // where the bytes go while writing
    bool inPlace = false;         // true: file is the target itself
    // The file replaced at the end, and the temporary file beside it while
    // writing: from openOutputFile on, kept one after the other with the
    // paths of the other open outputs (output_file.cpp), each as long as it
    // is; empty before. They stay readable after a commit or an abandon
    // until the next output opens.
    char* target = noOutputPath;
    char* temporary = noOutputPath;
    // The paths take room among those of the open outputs (until committed
    // or abandoned).
    bool holdsRoom = false;
    // The file target named when it was opened (or none); a target that
    // names another by the commit is not replaced.
    FileIdentity targetIdentity = {};
    // The temporary file's file system when it was looked at as it was made
    // (temporaryFileSystem), 0 when not.
    unsigned long long fileSystem = 0;
    // The target has other names (hard links): the new bytes are written
    // back into it from the complete temporary file, so every name sees them.
    bool writeBack = false;
    // The target's folder takes no new file: temporary is in the system's
    // temporary folder, and is written back into the target.
    bool copyElsewhere = false;
    // After a failed commit: it failed because the target is no longer the
    // file opened (another program saved over it during the run).
    bool changed = false;
    // After a failed commit: its write-back into the target failed part way.
    bool writtenInPart = false;
};

// Gives out the paths target and temporary (both as long as they are) as
// an open output's, for one that a stopped run's record names; false when
// there is no room for them.
bool setOutputPaths(OutputFile& out, const char* target, const char* temporary);

// Opens path for writing (binary). False when it cannot be created: the
// folder is missing, the path is a folder, an existing file that may not be
// written, or it is too long; nothing is left behind then. A symbolic link
// is followed: the file it names is replaced, the link stays. The stream is
// unbuffered: write the file in a few large requests (a whole document, a
// whole Q16 file, chunks of a ROM), each of which goes to the system as is.
// An existing file that can be written in a folder that takes no new file
// (read-only to the user), or that cannot be renamed over (bind-mounted),
// gets its complete, checked new bytes written back into it from a copy,
// with one line on standard output saying so.
bool openOutputFile(OutputFile& out, const char* path);

// Flushes and checks every write, closes, makes the file durable and puts
// it in place of the target. False on any failure: the target is unchanged
// and the temporary file is gone.
bool commitOutputFile(OutputFile& out);

// Closes and removes the temporary file; the target stays as it was.
void abandonOutputFile(OutputFile& out);

// What commitOutputFiles did.
struct BatchCommit {
    bool ok;             // every file is in place of its target
    std::size_t failed;  // when not ok: the file that failed
    std::size_t placed;  // when not ok: how many files before it replaced their targets
    bool changed = false;  // when not ok: the target of file failed changed during the run; nothing replaced
    // When not ok: an input (watchInput) that changed during the run; nothing
    // replaced, and failed means nothing.
    const char* changedInput = nullptr;
    // When not ok: the batch's record is kept with the temporary files of
    // file failed and those after it, for the next run to finish (some
    // targets were replaced, or file failed was written back in part).
    bool kept = false;
};

// Remembers what the file open as file, read from path, is now (its
// identity, size and change time): the next commitOutputFiles looks at it
// again and replaces nothing when it changed. For the inputs of a run, up
// to 512 of them; one watched again right after is looked at as read
// last; a commit forgets them.
void watchInput(const char* path, std::FILE* file);

// watchInput, then the file's bytes from the first (readFromStart): up to
// capacity of them, fewer only at its end; a regular file that fits is read
// in one request. failed: a read failed.
std::size_t readWatchedInput(const char* path, std::FILE* file, void* bytes, std::size_t capacity, bool& failed);

// The line that says what a failed batch left, after its error: "Nothing
// was written.", or which files were replaced and, when the batch is kept,
// where the rest are and that the next run finishes them. count is the
// number of files in the batch.
void formatBatchState(char* text, std::size_t capacity, const OutputFile* files, std::size_t count,
                      const BatchCommit& commit);

// Puts the complete temporary file of out in place of its target: renamed
// over it or written back into it (writeBack; also a target that cannot be
// renamed over), then the temporary file removed. False when that fails;
// a write-back that fails part way leaves the temporary file.
bool placeOutputFile(OutputFile& out);

// commitOutputFile for count files written in full, in two rounds: first
// every file is flushed, checked, made durable (together, with as few waits
// for the disk as the system allows) and closed, then each is renamed over
// its target. A failure in the first round leaves every target as it was;
// one in the second leaves files 0 .. placed - 1 replaced and the rest as
// they were. Every temporary file not in place is removed either way, but
// for one whose write-back into its target failed part way: it stays, the
// whole new file, beside the target. Before the first target changes, each
// is checked to be the file it was when opened, and every watched input to
// be as it was read: if any is not, nothing is replaced and changed or
// changedInput says so. Between the rounds the batch's record is written
// where this run's lock holds it (system/workspace.h), and removed when the
// renames are durable; when a rename fails after some targets were
// replaced, or a write-back fails part way, the record stays with the
// temporary files not yet in place (kept), for the next run to finish. From
// the first rename on, signals wait until the program ends (endProgram).
BatchCommit commitOutputFiles(OutputFile* files, std::size_t count);

// For a file that the caller holds open for update and rewrites whole (the
// ROM): a regular file gets a temporary file as openOutputFile gives it, to
// be filled with every byte of the new content and committed; for anything
// else nothing is opened, out.inPlace is true and out.file null, and the
// caller writes through its own handle. False when no temporary file can be
// created.
bool openReplacement(OutputFile& out, const char* path);
// openReplacement of a path the caller has examined already (examineOutput
// gave target and kind), so that what it decided on and what is replaced
// are one examination: the target is replaced only if it is still the file
// found then.
bool openReplacement(OutputFile& out, const char* path, const OutputTarget& target, OutputKind kind);

// Whether the file at path holds exactly these size bytes and no more: an
// output that need not be written again. Its size is looked at first; one
// of that size is read unbuffered, one request for up to 16 KiB.
// One that does is watched (watchInput).
bool fileHolds(const char* path, const void* bytes, std::size_t size);

// fileHolds, and for an output that does not hold its bytes openOutputFile,
// with one look at the old file for both where the system allows (a regular
// file no link names: it is opened, examined open and read once).
enum class OutputOpen {
    holds,   // the file holds the bytes already (and is watched): nothing to write
    opened,  // out is open for the new bytes, as openOutputFile leaves it
    failed,  // as openOutputFile fails
};
OutputOpen openChangedOutput(OutputFile& out, const char* path, const void* bytes, std::size_t size);

// Flushes file, checks its error flag and closes it; false when the flush
// or any earlier write failed or the close did. The file is closed either way.
bool closeWrittenFile(std::FILE* file);

}  // namespace quarn
