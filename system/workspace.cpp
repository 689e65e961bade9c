#include "system/workspace.h"

#include <cstdio>
#include <cstring>

#include "system/failure.h"
#include "system/output_file.h"
#include "system/path.h"
#include "system/platform.h"

namespace quarn {

namespace {

// The holder's line: its text padded with blanks, then a mark and a line
// end, 64 bytes. Mark 'w': the run writes into this folder and keeps its
// record here, so a line left behind means temporary files may be left too;
// 'r': a reader, or a second folder of a writer.
constexpr std::size_t holderLength = 64;
constexpr std::size_t markAt = holderLength - 2;
constexpr const char* temporarySuffix = ".tmp-quarn";

struct HeldFolder {
    LockFile lock;
    FileIdentity identity;  // of the folder, once identityRead
    bool identityRead;
    bool cutSynced;         // its cut at the end is made durable
    bool write;             // held alone
    bool records;           // holds the run's record
    bool keep;              // its content stays for the next run
    char folder[outputPathCapacity];
    char path[outputPathCapacity];  // the lock file
};

constexpr std::size_t heldCapacity = 4;
HeldFolder held[heldCapacity];
std::size_t heldCount = 0;
HeldFolder* recordHolder = nullptr;
bool recordWritten = false;
bool recordSyncsItsRemoval = false;
bool holderLineDurable = false;

// A lock file's content as read, or a record being written: room for a
// batch of 256 outputs with two long paths each.
char content[std::size_t{2} << 20 | 4096];

// The entries of a record read back: pointers into content.
struct RecordEntry {
    char kind;  // 'r' renamed, 'b' written back (links), 'c' written back from a copy elsewhere
    FileIdentity identity;
    const char* temporary;
    const char* target;
};
constexpr std::size_t recordCapacity = 512;
RecordEntry entries[recordCapacity];

unsigned fnv1a(const char* bytes, std::size_t length) {
    unsigned hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    return hash;
}

void copyPathText(char (&out)[outputPathCapacity], const char* text) {
    std::snprintf(out, sizeof out, "%s", text);
}

// The folder part of path ("" for none) into folder; false when it does
// not fit.
bool copyFolderPart(const char* path, char (&folder)[outputPathCapacity]) {
    const std::size_t length = folderPartLength(path);
    if (length >= sizeof folder) return false;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

const char* shownFolder(const char* folder) {
    return folder[0] == '\0' ? "." : folder;
}

// "this folder", or the folder by name.
void printWhere(const char* folder) {
    const char* shown = shownFolder(folder);
    if (std::strcmp(shown, ".") == 0) {
        std::fputs("this folder", stdout);
    } else {
        std::printf("'%s'", shown);
    }
}

// The message of a run that cannot have the lock, naming the holder from
// its line.
void refuse(const HeldFolder& folder) {
    char line[holderLength + 1] = {};
    const std::size_t length = readLockFile(folder.lock, line, holderLength);
    std::size_t end = length < markAt ? length : markAt;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\n' || line[end - 1] == '\0')) --end;
    line[end] = '\0';
    std::fputs("another run is working in ", stdout);
    printWhere(folder.folder);
    if (end > 0) std::printf(" (%s)", line);
    std::fputs(": nothing was written\n", stdout);
}

// Reads the record in content[from, from + length): false when it is not a
// whole one (its run was stopped while writing it, before any rename).
bool parseRecord(std::size_t from, std::size_t length, std::size_t& count) {
    constexpr std::size_t endLength = 13;  // "end " 8 hex digits "\n"
    if (length < endLength) return false;
    char* const text = content + from;
    const char* const endLine = text + length - endLength;
    unsigned sum = 0;
    if (std::sscanf(endLine, "end %8x\n", &sum) != 1 || sum != fnv1a(text, length - endLength)) return false;
    text[length - endLength] = '\0';
    unsigned long long expected = 0;
    int used = 0;
    if (std::sscanf(text, "quarn batch %llu\n%n", &expected, &used) != 1 || used == 0) return false;
    count = 0;
    const char* at = text + used;
    while (at < endLine) {
        if (count == recordCapacity) return false;
        RecordEntry& entry = entries[count];
        char exists = 0;
        used = 0;
        if (std::sscanf(at, "%c%c %llu %llu\n%n", &entry.kind, &exists, &entry.identity.device, &entry.identity.file,
                        &used) != 4 ||
            used == 0) {
            return false;
        }
        entry.identity.exists = exists == 'e';
        entry.temporary = at + used;
        entry.target = entry.temporary + std::strlen(entry.temporary) + 1;
        if (entry.target >= endLine) return false;
        at = entry.target + std::strlen(entry.target) + 1;
        ++count;
    }
    return count == expected;
}

// Finishes the batch recorded in a stopped run's lock file: every target
// whose temporary file is still there is replaced by it, unless one of them
// is not the file it was when the record was written; then none is, the
// temporary files go and the run stops. False when the run stops.
bool finishRecordedBatch(HeldFolder& folder, std::size_t count) {
    std::size_t pending = 0;
    const char* changed = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        FileIdentity temporary;
        FileIdentity target;
        if (!readFileIdentity(entries[i].temporary, temporary) || !temporary.exists) {
            entries[i].kind = '-';  // in place already
            continue;
        }
        ++pending;
        if (changed == nullptr && (!readFileIdentity(entries[i].target, target) || !sameFile(target, entries[i].identity))) {
            changed = entries[i].target;
        }
    }
    if (changed != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i].kind != '-') removeFile(entries[i].temporary);
        }
        (void)cutLockFile(folder.lock, holderLength);
        std::printf("%s changed after a stopped run recorded its batch: that batch was dropped, and nothing was "
                    "written. Run again.\n",
                    changed);
        return false;
    }
    std::size_t done = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].kind == '-') continue;
        static OutputFile out;
        clearFailureReason();
        const bool named = setOutputPaths(out, entries[i].target, entries[i].temporary);
        if (!named) noteFailureText("too many files open for writing at once");
        out.targetIdentity = entries[i].identity;
        out.writeBack = entries[i].kind != 'r';
        out.copyElsewhere = entries[i].kind == 'c';
        if (!named || !placeOutputFile(out)) {
            noteRenameFailure();
            folder.keep = true;
            std::fputs("A stopped run's batch could not be finished:\n", stdout);
            printFailure("Error writing %s\n", entries[i].target);
            std::fputs("Nothing else was written.\n", stdout);
            return false;
        }
        ++done;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].kind != '-' && (i == 0 || !sameFolder(entries[i].target, entries[i - 1].target))) {
            syncFolderOf(entries[i].target);
        }
    }
    (void)cutLockFile(folder.lock, holderLength);
    (void)syncLockFile(folder.lock);
    if (pending > 0) std::printf("Finished the batch of a stopped run: %zu file%s replaced\n", done, done == 1 ? "" : "s");
    return true;
}

// What a run that takes a lock and finds a stopped writer's line does
// first: the recorded batch finished, else the temporary files removed.
bool finishStoppedRun(HeldFolder& folder, std::size_t length) {
    std::size_t count = 0;
    if (length > holderLength && parseRecord(holderLength, length - holderLength, count)) {
        if (!finishRecordedBatch(folder, count)) return false;
    }
    const std::size_t removed = removeFilesEndingWith(folder.folder, temporarySuffix);
    if (removed > 0) {
        std::printf("Removed %zu temporary file%s of a stopped run\n", removed, removed == 1 ? "" : "s");
    }
    return true;
}

// The holder's line for program, marked.
bool writeHolderLine(HeldFolder& folder, const char* program, std::size_t length) {
    char line[holderLength + 1];
    std::memset(line, ' ', holderLength);
    const int written = std::snprintf(line, sizeof line, "%s, process %lu", program, processNumber());
    if (written > 0 && static_cast<std::size_t>(written) < markAt) line[written] = ' ';
    line[markAt] = folder.records ? 'w' : 'r';
    line[holderLength - 1] = '\n';
    if (!writeLockFile(folder.lock, 0, line, holderLength)) return false;
    return length <= holderLength || cutLockFile(folder.lock, holderLength);
}

HeldFolder* heldFolderNamed(const char* folder) {
    for (std::size_t i = 0; i < heldCount; ++i) {
        if (std::strcmp(held[i].folder, folder) == 0) return &held[i];
    }
    return nullptr;
}

// A held folder's identity, looked at when first asked for: only a second
// folder of the run needs it, to tell whether it is one held already under
// another name.
const FileIdentity& identityOf(HeldFolder& folder) {
    if (!folder.identityRead) {
        folder.identityRead = true;
        if (!readFileIdentity(shownFolder(folder.folder), folder.identity)) folder.identity = FileIdentity{};
    }
    return folder.identity;
}

HeldFolder* heldFolder(const FileIdentity& identity) {
    if (!identity.exists) return nullptr;
    for (std::size_t i = 0; i < heldCount; ++i) {
        if (sameFile(identityOf(held[i]), identity)) return &held[i];
    }
    return nullptr;
}

}  // namespace

bool lockFolder(const char* folder, FolderUse use, const char* program) {
    const bool write = use == FolderUse::write;
    FileIdentity identity{};
    bool identityRead = false;
    HeldFolder* known = heldFolderNamed(folder);
    if (known == nullptr && heldCount > 0) {
        identityRead = true;
        if (!readFileIdentity(shownFolder(folder), identity)) identity = FileIdentity{};
        // No folder, no lock: the run fails its own way where it uses it
        // (the lock file's open tells the same of a run's first folder).
        if (!identity.exists) return true;
        known = heldFolder(identity);
    }
    if (known != nullptr) {
        if (!write || known->write) return true;
        if (takeLock(known->lock, true) != LockTake::taken) {
            refuse(*known);
            return false;
        }
        known->write = true;
        if (recordHolder == nullptr) {
            recordHolder = known;
            known->records = true;
            (void)writeHolderLine(*known, program, holderLength);
        }
        return true;
    }
    if (heldCount == heldCapacity) return true;
    HeldFolder& entry = held[heldCount];
    entry = HeldFolder{};
    entry.identity = identity;
    entry.identityRead = identityRead;
    copyPathText(entry.folder, folder);
    if (!joinPath(entry.path, folder, lockFileName)) {
        std::printf("Folder name too long: %s\nnothing was written\n", folder);
        return false;
    }
    clearFailureReason();
    switch (openLockFile(entry.path, entry.lock)) {
    case LockOpen::opened:
        break;
    case LockOpen::refusedByFolder:
    case LockOpen::noFolder:
        return true;
    case LockOpen::failed:
        printFailure("Cannot open the lock file %s\n", entry.path);
        std::fputs("nothing was written\n", stdout);
        return false;
    }
    ++heldCount;
    const LockTake taken = takeLock(entry.lock, write);
    if (taken != LockTake::taken) {
        if (taken == LockTake::busy) {
            refuse(entry);
        } else {
            printFailure("Cannot lock %s\n", entry.path);
            std::fputs("nothing was written\n", stdout);
        }
        entry.keep = true;
        return false;
    }
    entry.write = write;
    const std::size_t length = readLockFile(entry.lock, content, sizeof content);
    const bool stopped = length > 0 && (length < holderLength || content[markAt] != 'r');
    if (stopped) {
        // Finishing a batch needs the lock alone, for a moment at least.
        if (!write && takeLock(entry.lock, true) != LockTake::taken) {
            refuse(entry);
            entry.keep = true;
            return false;
        }
        if (!finishStoppedRun(entry, length)) {
            entry.keep = true;
            return false;
        }
        if (!write) (void)takeLock(entry.lock, false);
    }
    if (write && recordHolder == nullptr) {
        recordHolder = &entry;
        entry.records = true;
    }
    // A folder that may be read but not written keeps no line.
    (void)writeHolderLine(entry, program, stopped ? holderLength + 1 : length);
    return true;
}

bool lockFolderOf(const char* path, FolderUse use, const char* program) {
    // A device, a pipe or the like has no folder of the user's to lock; a
    // symbolic link's file is in the folder of the file it names.
    // A plain file (most ROMs) or none needs no more than one look.
    if (!plainFileOrNothing(path)) {
        static OutputTarget target;  // static: room for a long path
        const OutputKind kind = examineOutput(path, target);
        if (kind == OutputKind::inPlace) return true;
        if (kind == OutputKind::replaced) path = target.path;
    }
    char folder[outputPathCapacity];
    if (!copyFolderPart(path, folder)) return lockFolder("", use, program);
    return lockFolder(folder, use, program);
}

bool holdsFolderOf(const char* path) {
    char folder[outputPathCapacity];
    if (!copyFolderPart(path, folder)) return false;
    FileIdentity identity;
    if (!readFileIdentity(shownFolder(folder), identity)) return false;
    const HeldFolder* known = heldFolder(identity);
    return known != nullptr && known->write && known->lock.handle >= 0;
}

void prepareTemporaries() {
    if (recordHolder == nullptr || holderLineDurable) return;
    holderLineDurable = true;
    (void)syncLockFile(recordHolder->lock);
    if (recordHolder->lock.created) {
        syncFolderOf(recordHolder->path);
        recordHolder->lock.created = false;
    }
}

bool recordBatch(const OutputFile* files, std::size_t count) {
    recordWritten = false;
    recordSyncsItsRemoval = false;
    if (recordHolder == nullptr) return true;
    std::size_t recorded = 0;
    for (std::size_t i = 0; i < count; ++i) recorded += files[i].inPlace || files[i].temporary[0] == '\0' ? 0 : 1;
    if (recorded == 0) return true;
    int length = std::snprintf(content, sizeof content, "quarn batch %zu\n", recorded);
    std::size_t at = static_cast<std::size_t>(length);
    for (std::size_t i = 0; i < count; ++i) {
        const OutputFile& out = files[i];
        if (out.inPlace || out.temporary[0] == '\0') continue;
        const char kind = out.copyElsewhere ? 'c' : out.writeBack ? 'b' : 'r';
        recordSyncsItsRemoval = recordSyncsItsRemoval || kind != 'r';
        length = std::snprintf(content + at, sizeof content - at, "%c%c %llu %llu\n%s%c%s%c", kind,
                               out.targetIdentity.exists ? 'e' : 'n', out.targetIdentity.device,
                               out.targetIdentity.file, out.temporary, '\0', out.target, '\0');
        if (length < 0 || static_cast<std::size_t>(length) + 14 >= sizeof content - at) {
            std::snprintf(content, sizeof content, "the record of the batch does not fit in %s", recordHolder->path);
            noteFailureText(content);
            return false;
        }
        at += static_cast<std::size_t>(length);
    }
    std::snprintf(content + at, sizeof content - at, "end %08x\n", fnv1a(content, at));
    at += 13;
    // Every temporary file is durable by now; the record is, before the
    // first rename; and so is its name in the folder when this run made it.
    if (!writeLockFile(recordHolder->lock, holderLength, content, at) || !syncLockFile(recordHolder->lock)) {
        (void)cutLockFile(recordHolder->lock, holderLength);
        return false;
    }
    if (recordHolder->lock.created) {
        syncFolderOf(recordHolder->path);
        recordHolder->lock.created = false;
    }
    recordWritten = true;
    return true;
}

bool batchRecorded() {
    return recordWritten;
}

void endBatch(bool done) {
    if (!recordWritten) return;
    recordWritten = false;
    if (!done) {
        recordHolder->keep = true;
        return;
    }
    // The record goes with the line, when the run ends (releaseFolders):
    // a record left after its batch is harmless, its temporary files are
    // gone, and a target's identity told a renamed one apart. Not so a
    // written-back target, which keeps its identity: that record's removal
    // is made durable too.
    recordHolder->cutSynced = recordSyncsItsRemoval;
}

void releaseFolders() {
    for (std::size_t i = 0; i < heldCount; ++i) {
        HeldFolder& folder = held[i];
        if (folder.keep || folder.lock.handle < 0) continue;
        // A reader clears the line when it is the last one in.
        if (folder.write || takeLock(folder.lock, true) == LockTake::taken) {
            if (cutLockFile(folder.lock, 0) && folder.cutSynced) (void)syncLockFile(folder.lock);
        }
    }
    heldCount = 0;
    recordHolder = nullptr;
    holderLineDurable = false;
}

}  // namespace quarn
