#include "system/output_file.h"

#include <cstddef>
#include <cstring>

#include "system/platform.h"
#include "system/workspace.h"

namespace quarn {

namespace {

// The paths of the open outputs, one after another, each as long as it is,
// so that a run touches only the memory its paths take (two buffers of
// 4 KiB an output were a page fault each). An output opening takes room
// for its target and a temporary name of any length, and keeps what the
// temporary name uses; the room is free again once every output that took
// some is committed or abandoned. Enough for as many outputs at once as the
// clean-up can hold temporary files for, with two paths of any length each.
constexpr std::size_t pathRoomCapacity = 2 * heldTemporaryCapacity * outputPathCapacity;
char pathRoom[pathRoomCapacity];
std::size_t pathRoomEnd = 0;
std::size_t outputsHoldingRoom = 0;

// The room of a temporary name being written: outputPathCapacity bytes.
char (&temporaryRoom(char* at))[outputPathCapacity] {
    return *reinterpret_cast<char(*)[outputPathCapacity]>(at);
}

// Gives back out's room; its paths read as empty from now on.
void giveBackRoom(OutputFile& out) {
    out.target = noOutputPath;
    out.temporary = noOutputPath;
    if (!out.holdsRoom) return;
    out.holdsRoom = false;
    if (--outputsHoldingRoom == 0) pathRoomEnd = 0;
}

// Takes room for target (copied) and a temporary name of any length after
// it; false when there is none (more outputs open at once than the clean-up
// can hold).
bool takeRoom(OutputFile& out, const char* target) {
    const std::size_t length = std::strlen(target) + 1;
    if (length > outputPathCapacity || pathRoomCapacity - pathRoomEnd < length + outputPathCapacity) return false;
    out.target = pathRoom + pathRoomEnd;
    std::memcpy(out.target, target, length);
    out.temporary = out.target + length;
    out.temporary[0] = '\0';
    out.holdsRoom = true;
    ++outputsHoldingRoom;
    pathRoomEnd += length + 1;
    return true;
}

// Keeps the room the temporary name written after out's target uses.
void keepTemporaryName(const OutputFile& out) {
    if (out.holdsRoom && out.temporary + 1 == pathRoom + pathRoomEnd) pathRoomEnd += std::strlen(out.temporary);
}

// out as a new OutputFile has it, its room given back.
void resetOutputFile(OutputFile& out) {
    giveBackRoom(out);
    out = OutputFile{};
}

// openOutputFile and openReplacement, for an output examined as target
// (kind): they differ only in what they open for an output written in
// place (a device): the output itself, or nothing.
bool openExamined(OutputFile& out, const char* path, OutputKind kind, const OutputTarget& target, bool openInPlace) {
    resetOutputFile(out);
    if (kind == OutputKind::refused) return false;
    if (!takeRoom(out, target.path)) {
        noteFailureText("too many files open for writing at once");
        return false;
    }
    out.targetIdentity = target.identity;
    out.writeBack = target.links > 1;
    if (kind == OutputKind::inPlace) {
        out.inPlace = true;
        if (!openInPlace) return true;
        out.file = openFile(path, "wb");
    } else {
        prepareTemporaries();
        char (&temporary)[outputPathCapacity] = temporaryRoom(out.temporary);
        out.file = createTemporaryFile(target, temporary);
        // In a folder this run holds to write, a temporary file in the way
        // is a stopped run's.
        if (out.file == nullptr && temporaryWasInTheWay() && holdsFolderOf(target.path) &&
            temporaryNameOf(target.path, temporary)) {
            removeFile(out.temporary);
            clearFailureReason();
            out.file = createTemporaryFile(target, temporary);
        }
        if (out.file == nullptr && target.exists && folderRefusedNewFile()) {
            out.file = createTemporaryFileElsewhere(target, temporary);
            out.copyElsewhere = out.writeBack = out.file != nullptr;
        }
        keepTemporaryName(out);
    }
    if (out.file == nullptr) {
        giveBackRoom(out);
        return false;
    }
    if (!out.inPlace) out.fileSystem = temporaryFileSystem();
    // Unbuffered: every file is written in a few large requests, each of
    // which goes to the system as it is, and no stream needs a buffer.
    std::setvbuf(out.file, nullptr, _IONBF, 0);
    return true;
}

bool openOutput(OutputFile& out, const char* path, bool openInPlace) {
    clearFailureReason();
    static OutputTarget target;  // static: room for a long path
    const OutputKind kind = examineOutput(path, target);
    return openExamined(out, path, kind, target, openInPlace);
}

// Whether the target of every file not written in place is still the file
// it was when opened; false names the first that is not in result.
bool targetsUnchanged(OutputFile* files, std::size_t count, BatchCommit& result) {
    for (std::size_t i = 0; i < count; ++i) {
        OutputFile& out = files[i];
        if (out.inPlace) continue;
        FileIdentity now;
        if (!readFileIdentity(out.target, now) || !sameFile(out.targetIdentity, now)) {
            out.changed = true;
            result = BatchCommit{false, i, 0, true};
            return false;
        }
    }
    return true;
}

// The inputs watched (watchInput) since the last commit; their paths one
// after the other in watchedNames, so that a run touches only the memory
// its paths take.
struct WatchedInput {
    std::size_t name;  // where its path starts in watchedNames
    FileState state;
    bool known;  // false: its state could not be read, and it counts as changed
};
constexpr std::size_t watchCapacity = 512;
WatchedInput watched[watchCapacity];
std::size_t watchedCount = 0;
char watchedNames[watchCapacity * outputPathCapacity];
std::size_t watchedNamesEnd = 0;

void forgetInputs() {
    watchedCount = 0;
    watchedNamesEnd = 0;
}

// Whether every watched input is as it was read; false names the first
// that is not in result. The list is empty after.
bool inputsUnchanged(BatchCommit& result) {
    const std::size_t count = watchedCount;
    forgetInputs();
    for (std::size_t i = 0; i < count; ++i) {
        FileState now;
        const char* path = watchedNames + watched[i].name;
        if (!watched[i].known || !readFileState(path, now) || !sameState(now, watched[i].state)) {
            result = BatchCommit{false, 0, 0};
            result.changedInput = path;  // still there: nothing is watched before the next run
            return false;
        }
    }
    return true;
}

void watchState(const char* path, const FileState& state, bool known) {
    // A path read again right after it was watched (a run of a program
    // done again in one process) is looked at as read last.
    std::size_t at = watchedCount;
    if (at > 0 && std::strcmp(watchedNames + watched[at - 1].name, path) == 0) --at;
    if (at == watchCapacity) return;
    WatchedInput& input = watched[at];
    if (at == watchedCount) {
        const std::size_t length = std::strlen(path) + 1;
        if (length > outputPathCapacity) return;
        ++watchedCount;
        input.name = watchedNamesEnd;
        std::memcpy(watchedNames + watchedNamesEnd, path, length);
        watchedNamesEnd += length;
    }
    input.state = state;
    input.known = known;
}

}  // namespace

namespace {

// watchInput, giving the state it watches (all zero when unknown).
FileState watchOpenInput(const char* path, std::FILE* file) {
    FileState state{};
    const bool known = readOpenFileState(file, state);
    watchState(path, state, known);
    return state;
}

}  // namespace

void watchInput(const char* path, std::FILE* file) {
    (void)watchOpenInput(path, file);
}

std::size_t readWatchedInput(const char* path, std::FILE* file, void* bytes, std::size_t capacity, bool& failed) {
    return readFromStart(file, bytes, capacity, watchOpenInput(path, file), failed);
}

void formatBatchState(char* text, std::size_t capacity, const OutputFile* files, std::size_t count,
                      const BatchCommit& commit) {
    if (commit.placed == 0 && !commit.kept) {
        std::snprintf(text, capacity, "Nothing was written.\n");
        return;
    }
    const std::size_t after = count - commit.placed - 1;
    int used = 0;
    if (commit.placed > 0 && !commit.kept) {
        std::snprintf(text, capacity, "Only the %zu files before it were replaced; it and the %zu after it are as they were.\n",
                      commit.placed, after);
        return;
    }
    if (commit.placed > 0) {
        used = std::snprintf(text, capacity,
                             "Only the %zu files before it were replaced; it and the %zu after it wait, complete, in "
                             "their temporary files. ",
                             commit.placed, after);
    } else {
        used = std::snprintf(text, capacity, "It is written in part; its complete new bytes wait in %s. ",
                             files[commit.failed].temporary);
    }
    if (used < 0 || static_cast<std::size_t>(used) >= capacity) return;
    std::snprintf(text + used, capacity - static_cast<std::size_t>(used),
                  "The batch is recorded: the next run of any of the programs in this folder finishes it first, "
                  "and until then the files are a mix of old and new. Run again.\n");
}

namespace {

// placeOutputFile: renamed over its target, or for a target with other
// names, one in a folder that takes no new file or one that cannot be
// renamed over (bind-mounted), written back into it and then removed.
bool placeOutput(OutputFile& out) {
    const char* const line = "%s: written in place from a complete copy (%s)\n";
    if (!out.writeBack) {
        if (renameOver(out.temporary, out.target)) return true;
        if (!out.targetIdentity.exists || !renameRefusedForTarget()) return false;
        std::printf(line, out.target, "it cannot be renamed over");
    } else if (out.copyElsewhere) {
        std::printf(line, out.target, "its folder takes no new file");
    }
    if (!writeBackInto(out.temporary, out.target)) {
        out.writtenInPart = true;
        return false;
    }
    removeFile(out.temporary);
    return true;
}

}  // namespace

bool placeOutputFile(OutputFile& out) {
    return placeOutput(out);
}

bool openOutputFile(OutputFile& out, const char* path) {
    return openOutput(out, path, true);
}

bool openReplacement(OutputFile& out, const char* path) {
    return openOutput(out, path, false);
}

bool openReplacement(OutputFile& out, const char* path, const OutputTarget& target, OutputKind kind) {
    clearFailureReason();
    return openExamined(out, path, kind, target, false);
}

namespace {

// What an old file holds, read to be compared with an output's new bytes.
unsigned char there[16384];

}  // namespace

OutputOpen openChangedOutput(OutputFile& out, const char* path, const void* bytes, std::size_t size) {
    static OutputTarget target;  // static: room for a long path
    FileState state;
    std::size_t got = 0;
    if (size > sizeof there || !lookAtOutput(path, target, state, there, size, got)) {
        if (fileHolds(path, bytes, size)) return OutputOpen::holds;
        return openOutputFile(out, path) ? OutputOpen::opened : OutputOpen::failed;
    }
    if (state.identity.exists && state.size == size && got == size && std::memcmp(there, bytes, size) == 0) {
        watchState(path, state, true);
        return OutputOpen::holds;
    }
    clearFailureReason();
    return openExamined(out, path, checkOutputAccess(target), target, true) ? OutputOpen::opened : OutputOpen::failed;
}

bool fileHolds(const char* path, const void* bytes, std::size_t size) {
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    // What it is before it is read: a change while reading shows too. A
    // file of another size does not hold the bytes; one of this size is
    // read to its end and no further.
    FileState state{};
    const bool known = readOpenFileState(file, state);
    if (known && state.size != size) {
        std::fclose(file);
        return false;
    }
    const unsigned char* expected = static_cast<const unsigned char*>(bytes);
    bool same = true;
    for (std::size_t at = 0; same;) {
        const std::size_t left = size - at;
        // The last request asks one byte more than is left, to tell a longer
        // file, unless its size is known.
        const std::size_t want = left < sizeof there ? left + (known ? 0 : 1) : sizeof there;
        const std::size_t got = std::fread(there, 1, want, file);
        if (left < sizeof there) {
            same = got == left && std::memcmp(there, expected + at, left) == 0;
            break;
        }
        same = got == want && std::memcmp(there, expected + at, want) == 0;
        at += want;
    }
    if (same) watchState(path, state, known);
    std::fclose(file);
    return same;
}

bool closeWrittenFile(std::FILE* file) {
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && closed;
}

bool commitOutputFile(OutputFile& out) {
    return commitOutputFiles(&out, 1).ok;
}

BatchCommit commitOutputFiles(OutputFile* files, std::size_t count) {
    // Round one: everything written, durable and closed before any target
    // changes. The streams to sync go in a fixed list; in-place outputs are
    // only closed.
    constexpr std::size_t chunk = 256;
    std::FILE* streams[chunk];
    unsigned long long fileSystems[chunk];
    std::size_t owners[chunk];  // the file of each stream
    BatchCommit result{true, 0, 0};
    clearFailureReason();
    for (std::size_t from = 0; from < count && result.ok; from += chunk) {
        const std::size_t to = count - from < chunk ? count : from + chunk;
        std::size_t streamCount = 0;
        for (std::size_t i = from; i < to && result.ok; ++i) {
            OutputFile& out = files[i];
            if (out.file == nullptr || std::fflush(out.file) != 0 || std::ferror(out.file) != 0) {
                noteFailure();
                result = BatchCommit{false, i, 0};
            } else if (!out.inPlace) {
                owners[streamCount] = i;
                fileSystems[streamCount] = out.fileSystem;
                streams[streamCount++] = out.file;
            }
        }
        if (result.ok) {
            const std::size_t synced = syncFilesUpTo(streams, fileSystems, streamCount);
            if (synced != streamCount) {
                noteFailure();
                result = BatchCommit{false, owners[synced], 0};
            }
        }
        for (std::size_t i = from; i < to && result.ok; ++i) {
            std::FILE* file = files[i].file;
            files[i].file = nullptr;
            if (std::fclose(file) != 0) {
                noteFailure();
                result = BatchCommit{false, i, 0};
            }
        }
    }
    if (!result.ok || !targetsUnchanged(files, count, result) || !inputsUnchanged(result) ||
        !recordBatch(files, count)) {
        if (result.ok) result = BatchCommit{false, 0, 0};  // the record could not be written
        forgetInputs();
        for (std::size_t i = 0; i < count; ++i) abandonOutputFile(files[i]);
        return result;
    }
    // Round two: the renames, then each folder's once. A signal waits for
    // the end of the program: the batch goes through whole, and the run
    // says so.
    deferSignals(true);
    for (std::size_t i = 0; i < count; ++i) {
        OutputFile& out = files[i];
        if (out.inPlace) continue;
        if (!placeOutput(out)) {
            noteRenameFailure();
            result = BatchCommit{false, i, i};
            break;
        }
        out.temporary[0] = '\0';
        releaseTemporary(out.temporary);
    }
    // A batch that has changed a target already is finished by the next
    // run: its temporary files stay, and the record.
    result.kept = !result.ok && (result.placed > 0 || files[result.failed].writtenInPart) && batchRecorded();
    for (std::size_t i = 0; i < count; ++i) {
        if (!result.ok && i >= result.failed) {
            if (result.kept) {
                releaseTemporary(files[i].temporary);
            } else {
                // Without a record, the whole new file of a write-back that
                // failed part way stays all the same.
                if (files[i].writtenInPart) files[i].temporary[0] = '\0';
                abandonOutputFile(files[i]);
            }
        } else if (!files[i].inPlace && (i == 0 || !sameFolder(files[i].target, files[i - 1].target))) {
            syncFolderOf(files[i].target);
        }
    }
    endBatch(!result.kept);
    // The room of the files in place (their paths are read no more); those
    // kept for the next run keep theirs, for the message that names them.
    for (std::size_t i = 0; i < count; ++i) {
        if (result.ok || i < result.failed) giveBackRoom(files[i]);
    }
    return result;
}

void abandonOutputFile(OutputFile& out) {
    if (out.file != nullptr) std::fclose(out.file);
    out.file = nullptr;
    if (!out.inPlace && out.temporary[0] != '\0') removeFile(out.temporary);
    out.temporary[0] = '\0';
    releaseTemporary(out.temporary);
    giveBackRoom(out);
}

bool setOutputPaths(OutputFile& out, const char* target, const char* temporary) {
    resetOutputFile(out);
    if (std::strlen(temporary) >= outputPathCapacity || !takeRoom(out, target)) return false;
    std::memcpy(out.temporary, temporary, std::strlen(temporary) + 1);
    keepTemporaryName(out);
    return true;
}

}  // namespace quarn
