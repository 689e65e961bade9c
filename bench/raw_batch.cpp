#include "bench/raw_batch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace bench {

namespace {

constexpr std::size_t batchCapacity = 200;
constexpr std::size_t compareCapacity = 1 << 20;
constexpr std::size_t watchCapacity = 512;
constexpr std::size_t heldCapacity = 4;
constexpr const char* temporarySuffix = ".tmp-quarn";
constexpr const char* lockFileName = ".quarn-lock";
// The holder's line: "<program>, process <number>" padded with blanks, its
// mark ('w' the folder that keeps the record, 'r' any other) and a line
// end; the lock is on the byte at 1 GiB, far past any content.
constexpr std::size_t holderLength = 64;
constexpr std::size_t markAt = holderLength - 2;
constexpr off_t lockedByte = off_t{1} << 30;

// Every path, one after another, each ended by its zero byte.
char names[1 << 16];
std::size_t namesEnd = 0;

std::uint8_t there[compareCapacity];
char attributeNames[1 << 16];
char attributeValue[1 << 16];
// A lock file's content as read, or a record being written: room for a
// batch of 256 outputs with two long paths each, as the programs have it.
char content[std::size_t{2} << 20 | 4096];

struct Output {
    const char* target;
    const char* temporary;
    const char* folder;
    bool existed;
    bool pending;  // its temporary file is there, not renamed yet
    dev_t device;
    ino_t inode;
    dev_t system;  // the file system of its temporary file
    int fd;        // -1: not written (holds its bytes already)
};
Output batch[batchCapacity];
std::size_t batchSize = 0;

bool started = false;
mode_t umaskBits;
uid_t user;
gid_t group;

// What tells an input changed since it was read.
struct Watched {
    const char* path;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec changed;
};
Watched watched[watchCapacity];
std::size_t watchedCount = 0;
bool watchOverflow = false;

struct Held {
    const char* folder;
    int fd;
    bool write;
    bool records;  // keeps the run's record
    bool created;  // its name in the folder is not durable yet
    bool keep;     // a batch stopped part way: its record stays
    bool identityRead;
    dev_t device;
    ino_t inode;
};
Held held[heldCapacity];
std::size_t heldCount = 0;
Held* recordHolder = nullptr;
bool lineDurable = false;

const char* keepPart(const char* text, std::size_t length) {
    if (namesEnd + length + 1 > sizeof names) return nullptr;
    std::memcpy(names + namesEnd, text, length);
    names[namesEnd + length] = '\0';
    const char* kept = names + namesEnd;
    namesEnd += length + 1;
    return kept;
}

// Reads up to room bytes from fd, stopping at the first short read.
long readOpen(int fd, std::uint8_t* out, std::size_t room) {
    std::size_t got = 0;
    while (got < room) {
        const ssize_t n = read(fd, out + got, room - got);
        if (n < 0) return -1;
        const std::size_t asked = room - got;
        got += static_cast<std::size_t>(n);
        // A regular file reads short only at its end.
        if (n == 0 || static_cast<std::size_t>(n) < asked) break;
    }
    return static_cast<long>(got);
}

bool inputsUnchanged() {
    const std::size_t count = watchedCount;
    watchedCount = 0;
    if (watchOverflow) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const Watched& input = watched[i];
        struct stat now {};
        if (stat(input.path, &now) != 0 || now.st_dev != input.device || now.st_ino != input.inode ||
            now.st_size != input.size || now.st_ctim.tv_sec != input.changed.tv_sec ||
            now.st_ctim.tv_nsec != input.changed.tv_nsec) {
            return false;
        }
    }
    return true;
}

void syncFolder(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

bool takeLock(int fd, bool exclusive) {
    struct flock range {};
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = lockedByte;
    range.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// The holder's line at the start of the lock file, whose content was
// length bytes (anything after a line goes).
bool writeHolderLine(const Held& folder, const char* program, std::size_t length) {
    char line[holderLength + 1];
    std::memset(line, ' ', holderLength);
    const int written =
        std::snprintf(line, sizeof line, "%s, process %lu", program, static_cast<unsigned long>(getpid()));
    if (written > 0 && static_cast<std::size_t>(written) < markAt) line[written] = ' ';
    line[markAt] = folder.records ? 'w' : 'r';
    line[holderLength - 1] = '\n';
    if (pwrite(folder.fd, line, holderLength, 0) != static_cast<ssize_t>(holderLength)) return false;
    return length <= holderLength || ftruncate(folder.fd, holderLength) == 0;
}

// A held folder's identity, looked at when a second folder needs it.
bool sameFolder(Held& folder, const struct stat& other) {
    if (!folder.identityRead) {
        struct stat status {};
        if (stat(folder.folder, &status) != 0) return false;
        folder.identityRead = true;
        folder.device = status.st_dev;
        folder.inode = status.st_ino;
    }
    return folder.device == other.st_dev && folder.inode == other.st_ino;
}

// Before the first temporary file: the line of the folder that keeps the
// record made durable (and its name, when this run made the lock file),
// so that no temporary file outlives a power cut without it. As the
// programs do, a sync that fails does not stop the run.
void prepareTemporaries() {
    if (recordHolder == nullptr || lineDurable) return;
    lineDurable = true;
    (void)fdatasync(recordHolder->fd);
    if (recordHolder->created) {
        syncFolder(recordHolder->folder);
        recordHolder->created = false;
    }
}

unsigned fnv1a(const char* bytes, std::size_t length) {
    unsigned hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    return hash;
}

// The record of the batch's written outputs after the holder's line, in one
// request, made durable: a count, then per output its kind, whether the
// target existed and its identity, the temporary file and the target; then
// a checksum.
bool recordBatch() {
    if (recordHolder == nullptr) return true;
    std::size_t count = 0;
    for (std::size_t i = 0; i < batchSize; ++i) count += batch[i].fd >= 0 ? 1 : 0;
    char* const record = content;
    constexpr std::size_t room = sizeof content;
    int length = std::snprintf(record, room, "quarn batch %zu\n", count);
    std::size_t at = static_cast<std::size_t>(length);
    for (std::size_t i = 0; i < batchSize; ++i) {
        const Output& out = batch[i];
        if (out.fd < 0) continue;
        length = std::snprintf(record + at, room - at, "r%c %llu %llu\n%s%c%s%c", out.existed ? 'e' : 'n',
                               static_cast<unsigned long long>(out.device), static_cast<unsigned long long>(out.inode),
                               out.temporary, '\0', out.target, '\0');
        if (length < 0 || static_cast<std::size_t>(length) + 14 >= room - at) return false;
        at += static_cast<std::size_t>(length);
    }
    std::snprintf(record + at, room - at, "end %08x\n", fnv1a(record, at));
    at += 13;
    if (pwrite(recordHolder->fd, record, at, holderLength) != static_cast<ssize_t>(at) ||
        fdatasync(recordHolder->fd) != 0) {
        return false;
    }
    if (recordHolder->created) {
        syncFolder(recordHolder->folder);
        recordHolder->created = false;
    }
    return true;
}

bool copyAttributes(const char* target, int fd, ssize_t listed) {
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(attributeNames + at)) + 1) {
        const ssize_t size = getxattr(target, attributeNames + at, attributeValue, sizeof attributeValue);
        if (size < 0 || fsetxattr(fd, attributeNames + at, attributeValue, static_cast<std::size_t>(size), 0) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* keepPath(const char* a, const char* b, const char* c) {
    const std::size_t start = namesEnd;
    for (const char* part : {a, b, c}) {
        const std::size_t length = std::strlen(part);
        if (namesEnd + length + 1 > sizeof names) {
            namesEnd = start;
            return nullptr;
        }
        std::memcpy(names + namesEnd, part, length);
        namesEnd += length;
    }
    names[namesEnd++] = '\0';
    return names + start;
}

std::size_t pathMark() {
    return namesEnd;
}

void dropPathsTo(std::size_t mark) {
    namesEnd = mark;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void watchInput(const char* path, const struct stat& status) {
    if (watchedCount == watchCapacity) {
        watchOverflow = true;
        return;
    }
    watched[watchedCount++] = Watched{path, status.st_dev, status.st_ino, status.st_size, status.st_ctim};
}

long readAll(const char* path, std::uint8_t* out, std::size_t room) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const long got = readOpen(fd, out, room);
    close(fd);
    return got;
}

int openInput(const char* path, int flags, struct stat& look) {
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &look) != 0 || !S_ISREG(look.st_mode)) {
        close(fd);
        return -1;
    }
    watchInput(path, look);
    return fd;
}

long readInput(const char* path, int flags, std::uint8_t* out, std::size_t room, struct stat* look) {
    struct stat status {};
    const int fd = openInput(path, flags, status);
    if (fd < 0) return -1;
    const long got = readOpen(fd, out, room);
    close(fd);
    if (look != nullptr) *look = status;
    return got;
}

bool lockFolder(const char* folder, bool write, const char* program) {
    Held* known = nullptr;
    for (std::size_t i = 0; i < heldCount && known == nullptr; ++i) {
        if (std::strcmp(held[i].folder, folder) == 0) known = &held[i];
    }
    // Another name may be a folder held already.
    struct stat identity {};
    const bool looked = known == nullptr && heldCount > 0;
    if (looked) {
        if (stat(folder, &identity) != 0) return false;
        for (std::size_t i = 0; i < heldCount && known == nullptr; ++i) {
            if (sameFolder(held[i], identity)) known = &held[i];
        }
    }
    if (known != nullptr) {
        if (!write || known->write) return true;
        if (!takeLock(known->fd, true)) return false;
        known->write = true;
        if (recordHolder != nullptr) return true;
        recordHolder = known;
        known->records = true;
        return writeHolderLine(*known, program, holderLength);
    }
    if (heldCount == heldCapacity) return false;
    Held& entry = held[heldCount];
    entry = Held{};
    entry.identityRead = looked;
    entry.device = identity.st_dev;
    entry.inode = identity.st_ino;
    entry.folder = keepPath(folder, "", "");
    const char* path = keepPath(folder, "/", lockFileName);
    if (entry.folder == nullptr || path == nullptr) return false;
    entry.fd = open(path, O_RDWR | O_CLOEXEC);
    if (entry.fd < 0 && errno == ENOENT) {
        entry.fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        entry.created = entry.fd >= 0;
    }
    if (entry.fd < 0) return false;
    ++heldCount;
    if (!takeLock(entry.fd, write)) {
        entry.keep = true;  // another run's
        return false;
    }
    entry.write = write;
    // A stopped run's line and record: read, not acted on.
    std::size_t length = 0;
    while (length < sizeof content) {
        const ssize_t got = pread(entry.fd, content + length, sizeof content - length, static_cast<off_t>(length));
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    if (write && recordHolder == nullptr) {
        recordHolder = &entry;
        entry.records = true;
    }
    return writeHolderLine(entry, program, length);
}

bool lockFolderOf(const char* path, bool write, const char* program) {
    struct stat status {};
    if (lstat(path, &status) == 0 ? !S_ISREG(status.st_mode) : errno != ENOENT) return false;
    const char* slash = std::strrchr(path, '/');
    const char* folder = slash == nullptr ? "."
                         : slash == path  ? "/"
                                          : keepPart(path, static_cast<std::size_t>(slash - path));
    return folder != nullptr && lockFolder(folder, write, program);
}

void releaseFolders() {
    for (std::size_t i = 0; i < batchSize; ++i) {
        Output& out = batch[i];
        if (out.pending && (recordHolder == nullptr || !recordHolder->keep)) unlink(out.temporary);
        out.pending = false;
    }
    for (std::size_t i = 0; i < heldCount; ++i) {
        Held& folder = held[i];
        if (folder.keep) continue;
        // A reader cuts the file only when it is the last one in.
        if (folder.write || takeLock(folder.fd, true)) (void)ftruncate(folder.fd, 0);
    }
    heldCount = 0;
    recordHolder = nullptr;
    lineDurable = false;
}

namespace {

Output* newOutput(const char* target, const char* folder) {
    if (target == nullptr || batchSize == batchCapacity) return nullptr;
    if (!started) {
        umaskBits = umask(0);
        umask(umaskBits);
        user = geteuid();
        group = getegid();
        started = true;
    }
    Output& out = batch[batchSize++];
    out = Output{target, keepPath(target, temporarySuffix, ""), folder, false, false, 0, 0, 0, -1};
    return out.temporary == nullptr ? nullptr : &out;
}

// What a new file in out's folder is given: its owner, group and file
// system, looked at (fstat) in the first temporary file of that folder;
// the others there get the same (the folder's set-group-ID bit and its
// mount decide them), so they are not looked at again.
struct NewFileLook {
    const char* folder = nullptr;
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0;
};
NewFileLook newFileLook;

bool lookAtNewFile(const Output& out) {
    if (newFileLook.folder != nullptr && std::strcmp(newFileLook.folder, out.folder) == 0) return true;
    struct stat created {};
    if (fstat(out.fd, &created) != 0) return false;
    newFileLook = NewFileLook{out.folder, created.st_uid, created.st_gid, created.st_dev};
    return true;
}

// The temporary file of out, which replaces the file looked at as old (a
// new file when null), with the new bytes. It is created with its final
// mode when nothing else is to be given to it first (an old file of the
// process's own owner and group, with no extended attribute and no
// set-user-ID or set-group-ID bit, whose bits the umask lets through);
// else 0600, so that nobody else may open it before it has them all.
bool prepareReplacement(Output& out, const struct stat* old, const std::uint8_t* bytes, std::size_t size) {
    if (old != nullptr) {
        out.existed = true;
        out.device = old->st_dev;
        out.inode = old->st_ino;
    }
    prepareTemporaries();
    const mode_t final = old != nullptr ? old->st_mode & 07777 : 0666 & ~umaskBits;
    const ssize_t listed = old != nullptr ? listxattr(out.target, attributeNames, sizeof attributeNames) : 0;
    const bool own = old == nullptr || (old->st_uid == user && old->st_gid == group);
    const bool plain = own && listed <= 0 && (final & 06000) == 0 && (final & umaskBits) == 0;
    const mode_t mode = old == nullptr ? 0666 : plain ? final : 0600;
    out.fd = open(out.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out.fd < 0) return false;
    out.pending = true;
    if (!lookAtNewFile(out)) return false;
    out.system = newFileLook.device;
    if (old != nullptr) {
        // Only root can give a file away; a member of the old file's group
        // can still give it that group.
        const bool ownerChanges = newFileLook.owner != old->st_uid || newFileLook.group != old->st_gid;
        if (ownerChanges && fchown(out.fd, old->st_uid, old->st_gid) != 0 && newFileLook.group != old->st_gid) {
            (void)fchown(out.fd, static_cast<uid_t>(-1), old->st_gid);
        }
        if (listed > 0 && !copyAttributes(out.target, out.fd, listed)) return false;
        if ((ownerChanges || mode != final) && fchmod(out.fd, final) != 0) return false;
    }
    return writeAll(out.fd, bytes, size);
}

}  // namespace

bool addOutput(const char* target, const char* folder, const std::uint8_t* bytes, std::size_t size) {
    Output* out = newOutput(target, folder);
    if (out == nullptr) return false;
    // The one look at the old file: the compare read's open and fstat.
    struct stat old {};
    const int fd = open(target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Nothing there; else a link, or a path that cannot be looked at.
        return errno == ENOENT && prepareReplacement(*out, nullptr, bytes, size);
    }
    const bool plainFile = fstat(fd, &old) == 0 && S_ISREG(old.st_mode);
    bool holds = false;
    if (plainFile && static_cast<std::size_t>(old.st_size) == size && size <= compareCapacity) {
        holds = readOpen(fd, there, size) == static_cast<long>(size) && std::memcmp(there, bytes, size) == 0;
    }
    close(fd);
    if (!plainFile) return false;
    if (holds) {
        watchInput(target, old);
        return true;
    }
    // A file the user may not write is not replaced behind their back.
    return access(target, W_OK) == 0 && prepareReplacement(*out, &old, bytes, size);
}

bool addReplacement(const char* target, const char* folder, const std::uint8_t* bytes, std::size_t size,
                    const struct stat& old) {
    Output* out = newOutput(target, folder);
    return out != nullptr && prepareReplacement(*out, &old, bytes, size);
}

bool commitBatch() {
    int any = -1;
    dev_t system = 0;
    bool oneSystem = true;
    for (std::size_t i = 0; i < batchSize; ++i) {
        if (batch[i].fd < 0) continue;
        if (any < 0) system = batch[i].system;
        oneSystem = oneSystem && batch[i].system == system;
        any = batch[i].fd;
    }
    if (any >= 0) {
        // One syncfs writes out a batch on one file system; else each file
        // is synced.
        if (oneSystem && syncfs(any) != 0) return false;
        for (std::size_t i = 0; i < batchSize && !oneSystem; ++i) {
            if (batch[i].fd >= 0 && fsync(batch[i].fd) != 0) return false;
        }
        for (std::size_t i = 0; i < batchSize; ++i) {
            if (batch[i].fd >= 0 && close(batch[i].fd) != 0) return false;
        }
        for (std::size_t i = 0; i < batchSize; ++i) {
            const Output& out = batch[i];
            if (out.fd < 0) continue;
            struct stat now {};
            const bool present = lstat(out.target, &now) == 0;
            if (present != out.existed || (present && (now.st_dev != out.device || now.st_ino != out.inode))) {
                return false;
            }
        }
    }
    if (!inputsUnchanged()) return false;
    if (any < 0) return true;
    if (!recordBatch()) return false;
    for (std::size_t i = 0; i < batchSize; ++i) {
        Output& out = batch[i];
        if (out.fd < 0) continue;
        if (rename(out.temporary, out.target) != 0) {
            // The record stays for the next run to finish the batch.
            if (i > 0 && recordHolder != nullptr) recordHolder->keep = true;
            return false;
        }
        out.pending = false;
    }
    // Each folder once (the batch's outputs are grouped by folder).
    const char* synced = nullptr;
    for (std::size_t i = 0; i < batchSize; ++i) {
        const Output& out = batch[i];
        if (out.fd < 0 || (synced != nullptr && std::strcmp(synced, out.folder) == 0)) continue;
        synced = out.folder;
        syncFolder(out.folder);
    }
    return true;
}

}  // namespace bench
