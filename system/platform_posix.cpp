#include "system/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include "system/platform_internal.h"

namespace quarn {

using namespace platform_detail;

namespace {

// The signals that end a program at a user's request, and SIGPIPE (output
// into a pipe whose reader has gone, as with "| head"); a signal that the
// program was started with ignored, or that it ignores by now, stays so.
constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// unlink only: safe in a signal handler. With SA_RESETHAND the signal's own
// action is back in place, and the signal raised again is delivered once
// the handler returns.
void signalCleanup(int signal) {
    removeHeldTemporaries();
    raise(signal);
}

}  // namespace

void platform_detail::removeHeldTemporaries() {
    for (const char* volatile& slot : heldNames) {
        const char* name = slot;
        if (name != nullptr && name[0] != '\0') (void)unlink(name);
    }
}

void platform_detail::installCleanup() {
    struct sigaction action {};
    action.sa_handler = signalCleanup;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int signal : cleanupSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : cleanupSignals) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
}

void noteRenameFailure() {
    noteFailure();
}

void deferSignals(bool defer) {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : cleanupSignals) sigaddset(&signals, signal);
    sigprocmask(defer ? SIG_BLOCK : SIG_UNBLOCK, &signals, nullptr);
}

namespace {

// The names of the extended attributes (POSIX ACLs among them) of the file
// a temporary replaces, listed before the temporary is created.
char attributeNames[65536];

// Lists the extended attributes of path into attributeNames: the length of
// the list, 0 when there are none (or the system has none), negative when
// they cannot be listed (then they are tried again from the copy's side).
ssize_t listExtendedAttributes(const char* path) {
#ifdef __linux__
    return listxattr(path, attributeNames, sizeof attributeNames);
#else
    (void)path;
    return 0;
#endif
}

// Copies the extended attributes listed (length bytes of attributeNames)
// from path to fd; one that cannot be set (a security label an ordinary
// user may not give) is left out.
void copyExtendedAttributes(const char* path, int fd, ssize_t length) {
#ifdef __linux__
    static char value[65536];
    for (ssize_t at = 0; at < length;) {
        const char* name = attributeNames + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        const ssize_t size = getxattr(path, name, value, sizeof value);
        if (size >= 0) (void)fsetxattr(fd, name, value, static_cast<std::size_t>(size), 0);
    }
#else
    (void)path;
    (void)fd;
    (void)length;
#endif
}

// The bits that the process's umask takes from a new file's mode, asked
// once (umask has no call that only reads it).
mode_t creationMask() {
    static const mode_t mask = [] {
        const mode_t bits = umask(0);
        umask(bits);
        return bits;
    }();
    return mask;
}

// The mode a temporary in place of target is created with: its final
// permission bits when nothing else is to be given to it first (the old
// file is the process's own, with no extended attribute and no setuid or
// setgid bit) and the umask lets them through; else 0600, so that nobody
// else may open the copy before it has them all.
mode_t creationMode(const OutputTarget& target, ssize_t attributes) {
    static const uid_t user = geteuid();
    static const gid_t group = getegid();
    const auto mode = static_cast<mode_t>(target.mode);
    const bool own = static_cast<uid_t>(target.owner) == user && static_cast<gid_t>(target.group) == group;
    if (!own || attributes != 0 || (mode & 06000) != 0 || (mode & creationMask()) != 0) return 0600;
    return mode;
}

// What a new file in a folder is given: its file system, owner and group,
// looked at (fstat) in the first temporary file the run creates there. The
// others of that folder get the same (the system's rules for a new file's
// owner and group, the folder's set-group-ID bit and the mount's options,
// are the folder's), so they are not looked at again.
// Static, zero before main: nothing looked at yet.
struct NewFileLook {
    char folder[outputPathCapacity];  // the folder part of the temporary's path
    std::size_t length;
    bool known;
    dev_t device;
    uid_t owner;
    gid_t group;
};
NewFileLook newFileLook;
dev_t lastTemporaryDevice = 0;  // temporaryFileSystem

// The look of temporary's folder, from newFileLook when the folder was
// looked at already, else with fstat of fd (remembered). False when fstat
// fails.
bool lookAtNewFile(int fd, const char* temporary, struct stat& created) {
    const std::size_t length = folderPartLength(temporary);
    NewFileLook& look = newFileLook;
    if (!look.known || look.length != length || std::memcmp(look.folder, temporary, length) != 0) {
        if (fstat(fd, &created) != 0) return false;
        look.known = length < sizeof look.folder;
        if (look.known) {
            std::memcpy(look.folder, temporary, length);
            look.length = length;
            look.device = created.st_dev;
            look.owner = created.st_uid;
            look.group = created.st_gid;
        }
        return true;
    }
    created.st_dev = look.device;
    created.st_uid = look.owner;
    created.st_gid = look.group;
    return true;
}

// Makes the new file open as fd, created with mode, what target is, but for
// its bytes: owner and group (the group alone where the owner cannot be
// given), extended attributes, and then the permission bits, which a change
// of owner would clear of setuid and setgid (set again only when the file
// was not created with them or its owner changed). False when the bits
// cannot be set.
// created: what the new file was given (lookAtNewFile).
bool takeOverFile(int fd, const struct stat& created, const OutputTarget& target, mode_t mode, ssize_t attributes) {
    const uid_t owner = static_cast<uid_t>(target.owner);
    const gid_t group = static_cast<gid_t>(target.group);
    // Only root can give a file away; a member of the file's group can
    // still give it that group. A setgid folder gives its own group to
    // the new file already.
    const bool ownerChanges = created.st_uid != owner || created.st_gid != group;
    if (ownerChanges) {
        if (fchown(fd, owner, group) != 0 && created.st_gid != group) (void)fchown(fd, static_cast<uid_t>(-1), group);
    }
    if (attributes < 0) attributes = listExtendedAttributes(target.path);
    copyExtendedAttributes(target.path, fd, attributes);
    if (!ownerChanges && mode == static_cast<mode_t>(target.mode)) return true;
    return fchmod(fd, static_cast<mode_t>(target.mode)) == 0;
}

}  // namespace

void ensureStandardHandles() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open gives the lowest free descriptor, which is fd: the lower
        // ones are open by now.
        const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}

namespace {

// What target learns of the regular file it names, looked at as status.
void takeFileOf(OutputTarget& target, const struct stat& status) {
    target.exists = true;
    target.mode = static_cast<unsigned>(status.st_mode & 07777);
    target.owner = static_cast<long>(status.st_uid);
    target.group = static_cast<long>(status.st_gid);
    target.links = static_cast<unsigned long>(status.st_nlink);
    target.identity = FileIdentity{true, static_cast<unsigned long long>(status.st_dev),
                                   static_cast<unsigned long long>(status.st_ino)};
}

}  // namespace

OutputKind examineOutput(const char* path, OutputTarget& target) {
    clearOutputTarget(target);
    if (!copyPath(target.path, path)) return OutputKind::refused;
    // A pipe, socket or device, also one reached through a link the system
    // resolves itself (/dev/stdout, /dev/fd/63), is written where it is.
    // What is no link at all (most outputs: a file or nothing yet) is told
    // by that first look alone.
    struct stat status;
    bool looked = lstat(path, &status) == 0;
    if (looked && S_ISLNK(status.st_mode)) {
        struct stat followed;
        if (stat(path, &followed) == 0 && !S_ISREG(followed.st_mode) && !S_ISDIR(followed.st_mode)) {
            return OutputKind::inPlace;
        }
    }
    // A symbolic link stays: the file it names is the one replaced.
    for (int hop = 0; hop < 40; ++hop) {
        if (hop > 0) looked = lstat(target.path, &status) == 0;
        if (!looked) {
            // Nothing there yet (the temporary file shows whether the
            // folder exists), or a path that cannot be looked at.
            return errno == ENOENT ? OutputKind::replaced : OutputKind::refused;
        }
        if (S_ISLNK(status.st_mode)) {
            char link[outputPathCapacity];
            const ssize_t length = readlink(target.path, link, sizeof link - 1);
            if (length < 0) return OutputKind::refused;
            link[length] = '\0';
            const std::size_t folder = link[0] == '/' ? 0 : folderPartLength(target.path);
            if (folder + static_cast<std::size_t>(length) >= sizeof target.path) return OutputKind::refused;
            std::memcpy(target.path + folder, link, static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (S_ISDIR(status.st_mode)) return OutputKind::refused;
        if (!S_ISREG(status.st_mode)) return OutputKind::inPlace;
        takeFileOf(target, status);
        return checkOutputAccess(target);
    }
    return OutputKind::refused;
}

namespace {

FileState stateOf(const struct stat& status) {
#ifdef __APPLE__
    const struct timespec& changed = status.st_ctimespec;
#else
    const struct timespec& changed = status.st_ctim;
#endif
    return FileState{FileIdentity{true, static_cast<unsigned long long>(status.st_dev),
                                  static_cast<unsigned long long>(status.st_ino)},
                     static_cast<unsigned long long>(status.st_size), static_cast<long long>(changed.tv_sec),
                     static_cast<long>(changed.tv_nsec), S_ISREG(status.st_mode)};
}

// readFromStart of a regular file open as fd, at absolute positions: no
// seek first. A regular file reads short only at its end, so a request that
// reaches the size it had when looked at is the last; no request for the
// end-of-file is made after it.
std::size_t readFromStartOf(int fd, void* bytes, std::size_t capacity, const FileState& state, bool& failed) {
    failed = false;
    auto* to = static_cast<unsigned char*>(bytes);
    std::size_t got = 0;
    while (got < capacity) {
        const ssize_t n = pread(fd, to + got, capacity - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        got += static_cast<std::size_t>(n);
        if (got >= state.size) break;
    }
    return got;
}

}  // namespace

bool lookAtOutput(const char* path, OutputTarget& target, FileState& state, void* bytes, std::size_t size,
                  std::size_t& read) {
    clearOutputTarget(target);
    state = FileState{};
    read = 0;
    if (!copyPath(target.path, path)) return false;
    // No link followed: what is opened is the file the path names itself.
    // Non-blocking, so that a FIFO does not wait for a writer to open.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;  // nothing there (and no link)
    struct stat status;
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) {
        state = stateOf(status);
        takeFileOf(target, status);
        if (state.size == size) {
            bool failed = false;
            read = readFromStartOf(fd, bytes, size, state, failed);
            if (failed) read = 0;
        }
    }
    close(fd);
    return regular;
}

OutputKind checkOutputAccess(const OutputTarget& target) {
    // A file the user may not write is not replaced behind their back.
    return !target.exists || access(target.path, W_OK) == 0 ? OutputKind::replaced : OutputKind::refused;
}

std::FILE* createTemporaryFile(const OutputTarget& target, char (&temporary)[outputPathCapacity]) {
    errno = 0;  // folderRefusedNewFile tells why it failed
    temporaryInTheWay = false;
    if (!temporaryNameOf(target.path, temporary)) return nullptr;
    // Known to the clean-up before it exists: a signal from here on removes it.
    holdTemporary(temporary);
    do {
        // A new output: 0666 less the umask, as fopen gives it. In place of
        // a file: see creationMode.
        const ssize_t attributes = target.exists ? listExtendedAttributes(target.path) : 0;
        const mode_t mode = target.exists ? creationMode(target, attributes) : 0666;
        lastTemporaryDevice = 0;
        std::FILE* file = nullptr;
        int fd = -1;
#ifdef __GLIBC__
        // fopen's "x" and "e" (O_EXCL, O_CLOEXEC) make the file as open does
        // with mode 0666 less the umask, without the fcntl fdopen makes.
        if (mode == 0666 || mode == (0666 & ~creationMask())) {
            file = std::fopen(temporary, "wbxe");
            fd = file == nullptr ? -1 : fileno(file);
        } else
#endif
        {
            fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        }
        if (fd < 0) {
            if (errno == EEXIST) {
                // Not ours: the clean-up lets it be.
                releaseTemporary(temporary);
                temporaryInTheWay = true;
                noteTemporaryInTheWay(temporary);
            } else {
                noteFailure();
            }
            break;
        }
        struct stat created;
        const bool looked = lookAtNewFile(fd, temporary, created);
        if (looked) lastTemporaryDevice = created.st_dev;
        const bool ready = !target.exists || (looked && takeOverFile(fd, created, target, mode, attributes));
        if (!ready) noteFailure();
        if (ready && file == nullptr) file = fdopen(fd, "wb");
        if (ready && file != nullptr) return file;
        if (file != nullptr) {
            std::fclose(file);
        } else {
            close(fd);
        }
        removeFile(temporary);
    } while (false);
    temporary[0] = '\0';
    releaseTemporary(temporary);
    return nullptr;
}

bool syncFile(std::FILE* file) {
    return fsync(fileno(file)) == 0;
}

long long fileLength(std::FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    return static_cast<long long>(ftello(file));
}

namespace {
bool renameBusy = false;
}

bool renameOver(const char* temporary, const char* target) {
    const bool renamed = std::rename(temporary, target) == 0;
    renameBusy = !renamed && errno == EBUSY;
    return renamed;
}

bool renameRefusedForTarget() {
    return renameBusy;
}

void syncFolderOf(const char* path) {
    char folder[outputPathCapacity];
    const std::size_t length = folderPartLength(path);
    if (length == 0) {
        std::memcpy(folder, ".", 2);
    } else {
        std::memcpy(folder, path, length);
        folder[length] = '\0';
    }
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

PathKind pathKind(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::unknown;
    return S_ISDIR(status.st_mode) ? PathKind::folder : PathKind::other;
}

std::FILE* openInputFile(const char* path, const char* mode, InputOpen& result) {
    const int access = std::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY;
    const int fd = open(path, access | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ENXIO: a socket, or a device with nothing behind it.
        result = errno == ENOENT || errno == ENOTDIR ? InputOpen::missing
                 : errno == ENXIO                    ? InputOpen::notRegular
                                                     : InputOpen::failed;
        return nullptr;
    }
    struct stat status;
    result = fstat(fd, &status) != 0 || S_ISDIR(status.st_mode) ? InputOpen::failed
             : !S_ISREG(status.st_mode)                          ? InputOpen::notRegular
                                                                 : InputOpen::opened;
    // O_NONBLOCK stays: a read of a regular file does not wait on a writer
    // whatever the flag says, and clearing it would cost two system calls
    // a file.
    std::FILE* file = result == InputOpen::opened ? fdopen(fd, mode) : nullptr;
    if (file == nullptr) {
        close(fd);
        if (result == InputOpen::opened) result = InputOpen::failed;
    }
    return file;
}

void ignoreBrokenPipes() {
    (void)signal(SIGPIPE, SIG_IGN);
}

bool readFileIdentity(const char* path, FileIdentity& identity) {
    identity = FileIdentity{};
    struct stat status;
    if (stat(path, &status) != 0) return errno == ENOENT;
    identity = FileIdentity{true, static_cast<unsigned long long>(status.st_dev),
                            static_cast<unsigned long long>(status.st_ino)};
    return true;
}

bool writeBackInto(const char* from, const char* to) {
    const int source = open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    const int sink = open(to, O_WRONLY | O_CLOEXEC);
    bool ok = sink >= 0;
    static char chunk[65536];
    off_t written = 0;
    while (ok) {
        const ssize_t got = read(source, chunk, sizeof chunk);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = write(sink, chunk + done, static_cast<std::size_t>(got - done));
            ok = put > 0;
            if (ok) done += put;
        }
        written += got;
    }
    ok = ok && ftruncate(sink, written) == 0 && fsync(sink) == 0;
    if (sink >= 0) ok = close(sink) == 0 && ok;
    close(source);
    return ok;
}

void removeFile(const char* path) {
    (void)unlink(path);
}

std::FILE* createTemporaryFileElsewhere(const OutputTarget& target, char (&temporary)[outputPathCapacity]) {
    static OutputTarget copy;  // static: room for a long path
    copy = target;
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
    if (!joinPath(copy.path, folder, target.path + folderPartLength(target.path))) return nullptr;
    // Only its owner may read the copy: it is written back, never renamed.
    copy.mode = 0600;
    return createTemporaryFile(copy, temporary);
}

unsigned long long temporaryFileSystem() {
    return static_cast<unsigned long long>(lastTemporaryDevice);
}

std::size_t syncFilesUpTo(std::FILE* const* files, const unsigned long long* fileSystems, std::size_t count) {
#ifdef __linux__
    // Many files: one syncfs writes out their whole file system and waits
    // for the disk once, where an fsync each would wait once per file. An
    // error there may come from another file of that file system, so each
    // file is then synced on its own after all.
    if (count > 1) {
        bool ok = true;
        int device = -1;
        dev_t synced = 0;
        for (std::size_t i = 0; i < count && ok; ++i) {
            struct stat status;
            const unsigned long long known = fileSystems == nullptr ? 0 : fileSystems[i];
            if (known != 0) {
                status.st_dev = static_cast<dev_t>(known);
            } else {
                ok = fstat(fileno(files[i]), &status) == 0;
            }
            ok = ok && (device == -1 || status.st_dev == synced);
            if (ok && device == -1) {
                device = fileno(files[i]);
                synced = status.st_dev;
            }
        }
        if (ok && syncfs(device) == 0) return count;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) {
        if (!syncFile(files[i])) return i;
    }
    return count;
}

bool readOpenFileState(std::FILE* file, FileState& state) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0) return false;
    state = stateOf(status);
    return true;
}

std::size_t readFromStart(std::FILE* file, void* bytes, std::size_t capacity, const FileState& state, bool& failed) {
    failed = false;
    if (!state.regular) return readFromStartOfStream(file, bytes, capacity, failed);
    return readFromStartOf(fileno(file), bytes, capacity, state, failed);
}

bool readFileState(const char* path, FileState& state) {
    state = FileState{};
    struct stat status;
    if (stat(path, &status) != 0) return errno == ENOENT;
    state = stateOf(status);
    return true;
}

LockOpen openLockFile(const char* path, LockFile& lock) {
    lock = LockFile{};
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        lock.created = fd >= 0;
    }
    // A folder the user may read but not write: shared with other readers.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0 && (errno == ENOENT || errno == EACCES || errno == EROFS || errno == EPERM)) {
            return LockOpen::refusedByFolder;
        }
    }
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return LockOpen::noFolder;
    if (fd < 0) {
        noteFailure();
        return LockOpen::failed;
    }
    lock.handle = fd;
    return LockOpen::opened;
}

namespace {
constexpr off_t lockedByte = off_t{1} << 30;
}

LockTake takeLock(LockFile& lock, bool exclusive) {
    const int fd = static_cast<int>(lock.handle);
#ifdef F_OFD_SETLK
    // An open file description's lock: the process's other descriptors do
    // not release it, and it converts in one step.
    struct flock range {};
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = lockedByte;
    range.l_len = 1;
    const bool taken = fcntl(fd, F_OFD_SETLK, &range) == 0;
#else
    const bool taken = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
    if (taken) {
        lock.holding = exclusive ? LockFile::exclusive : LockFile::shared;
        return LockTake::taken;
    }
    if (errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK) return LockTake::busy;
    noteFailure();
    return LockTake::failed;
}

std::size_t readLockFile(const LockFile& lock, char* bytes, std::size_t capacity) {
    std::size_t done = 0;
    while (done < capacity) {
        const ssize_t got = pread(static_cast<int>(lock.handle), bytes + done, capacity - done, static_cast<off_t>(done));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool writeLockFile(const LockFile& lock, std::size_t offset, const void* bytes, std::size_t size) {
    const char* from = static_cast<const char*>(bytes);
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = pwrite(static_cast<int>(lock.handle), from + done, size - done, static_cast<off_t>(offset + done));
        if (put <= 0) {
            noteFailure();
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool cutLockFile(const LockFile& lock, std::size_t length) {
    if (ftruncate(static_cast<int>(lock.handle), static_cast<off_t>(length)) == 0) return true;
    noteFailure();
    return false;
}

bool syncLockFile(const LockFile& lock) {
#ifdef __linux__
    if (fdatasync(static_cast<int>(lock.handle)) == 0) return true;
#else
    if (fsync(static_cast<int>(lock.handle)) == 0) return true;
#endif
    noteFailure();
    return false;
}

unsigned long processNumber() {
    return static_cast<unsigned long>(getpid());
}

std::size_t removeFilesEndingWith(const char* folder, const char* suffix) {
    DIR* listing = opendir(folder[0] == '\0' ? "." : folder);
    if (listing == nullptr) return 0;
    const std::size_t suffixLength = std::strlen(suffix);
    std::size_t removed = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length <= suffixLength || std::strcmp(entry->d_name + length - suffixLength, suffix) != 0) continue;
        if (unlinkat(dirfd(listing), entry->d_name, 0) == 0) ++removed;
    }
    closedir(listing);
    return removed;
}

std::FILE* openFile(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

bool plainFileOrNothing(const char* path) {
    struct stat status;
    if (lstat(path, &status) != 0) return errno == ENOENT;
    return S_ISREG(status.st_mode);
}

}  // namespace quarn
