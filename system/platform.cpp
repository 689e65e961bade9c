#include "system/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

namespace quarn {

namespace {

// Copies text into out; false when it does not fit.
bool copyPath(char (&out)[outputPathCapacity], const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= outputPathCapacity) return false;
    std::memcpy(out, text, length + 1);
    return true;
}

// The reason outputFailureReason gives: static, set at most once per
// failure.
char failureReason[outputPathCapacity + 256];

// Records a temporary file found in the way, with what to do about it.
void noteTemporaryInTheWay(const char* temporary) {
    if (failureReason[0] != '\0') return;
    std::snprintf(failureReason, sizeof failureReason,
                  "'%s' is there already: another run is writing this file, or one was killed before it could "
                  "remove it. Remove it when no other run is going on.",
                  temporary);
}

// The names the signal handler removes: pointers to the callers' buffers.
const char* volatile heldNames[heldTemporaryCapacity];
bool cleanupInstalled = false;

void removeHeldTemporaries();
void installCleanup();

}  // namespace

bool temporaryNameOf(const char* target, char (&temporary)[outputPathCapacity]) {
    constexpr const char* suffix = ".tmp-quarn";
    constexpr std::size_t suffixLength = 10;
    constexpr std::size_t nameLimit = 255;
    constexpr std::size_t markLength = 9;  // "~" and 8 hex digits
    const std::size_t length = std::strlen(target);
    const std::size_t start = folderPartLength(target);
    std::size_t keep = length - start;
    unsigned mark = 0;
    if (keep + suffixLength > nameLimit) {
        mark = 2166136261u;
        for (std::size_t i = start; i < length; ++i) {
            mark = (mark ^ static_cast<unsigned char>(target[i])) * 16777619u;
        }
        keep = nameLimit - suffixLength - markLength;
        while (keep > 0 && (static_cast<unsigned char>(target[start + keep]) & 0xC0) == 0x80) --keep;
    }
    const int written = mark == 0 ? std::snprintf(temporary, sizeof temporary, "%s%s", target, suffix)
                                  : std::snprintf(temporary, sizeof temporary, "%.*s~%08x%s",
                                                  static_cast<int>(start + keep), target, mark, suffix);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof temporary) {
        temporary[0] = '\0';
        return false;
    }
    return true;
}

void holdTemporary(const char* name) {
    if (!cleanupInstalled) {
        cleanupInstalled = true;
        installCleanup();
    }
    for (const char* volatile& slot : heldNames) {
        if (slot == nullptr) {
            slot = name;
            return;
        }
    }
}

void releaseTemporary(const char* name) {
    for (const char* volatile& slot : heldNames) {
        if (slot == name) slot = nullptr;
    }
}

const char* outputFailureReason() {
    return failureReason;
}

void noteFailure() {
    if (failureReason[0] != '\0') return;
    const int error = errno;
    std::snprintf(failureReason, sizeof failureReason, "%s", error != 0 ? std::strerror(error) : "");
}

void clearFailureReason() {
    failureReason[0] = '\0';
}

#ifdef _WIN32

namespace {

// Records the system's text for error, without its line end.
void noteWindowsFailure(DWORD error) {
    if (failureReason[0] != '\0') return;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        failureReason, sizeof failureReason, nullptr);
    std::size_t end = length < sizeof failureReason ? length : 0;
    while (end > 0 && (failureReason[end - 1] == '\r' || failureReason[end - 1] == '\n' || failureReason[end - 1] == ' ')) {
        --end;
    }
    failureReason[end] = '\0';
}

volatile LONG signalsDeferred = 0;

// Runs on a thread of the system's: waits for renames under way, removes
// the temporary files and lets the default handler end the program.
BOOL WINAPI consoleCleanup(DWORD) {
    while (signalsDeferred != 0) Sleep(1);
    removeHeldTemporaries();
    return FALSE;
}

void removeHeldTemporaries() {
    for (const char* volatile& slot : heldNames) {
        const char* name = slot;
        if (name != nullptr && name[0] != '\0') DeleteFileA(name);
    }
}

void installCleanup() {
    SetConsoleCtrlHandler(consoleCleanup, TRUE);
}

}  // namespace

void deferSignals(bool defer) {
    InterlockedExchange(&signalsDeferred, defer ? 1 : 0);
}

void noteRenameFailure() {
    noteWindowsFailure(GetLastError());
}

void ensureStandardHandles() {
    const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    std::FILE* const streams[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE handle = GetStdHandle(ids[fd]);
        const bool open = handle != nullptr && handle != INVALID_HANDLE_VALUE && _fileno(streams[fd]) >= 0;
        if (open) continue;
        // The stream takes the lowest free descriptor, which is fd: the
        // lower ones are open by now.
        if (std::freopen("NUL", fd == 0 ? "rb" : "wb", streams[fd]) == nullptr) continue;
        const int got = _fileno(streams[fd]);
        if (got >= 0 && got != fd) _dup2(got, fd);
    }
}

namespace {

// Skips the \\?\ prefix that GetFinalPathNameByHandle gives where an
// ordinary path says the same (\\?\C:\dir); \\?\UNC\server becomes \\server.
const char* ordinaryPath(char* path) {
    if (std::strncmp(path, "\\\\?\\UNC\\", 8) == 0) {
        path[6] = '\\';
        return path + 6;
    }
    if (std::strncmp(path, "\\\\?\\", 4) == 0 && path[4] != '\0' && path[5] == ':') return path + 4;
    return path;
}

// Where the file open as handle really is, when path reaches it through a
// symbolic link or a junction: the opened handle tells, also for links
// that report no reparse point (Wine's view of a POSIX link). False when
// the file's place cannot be told or does not fit.
bool followLink(HANDLE handle, const char* path, OutputTarget& target) {
    static char final[outputPathCapacity];
    static char full[outputPathCapacity];
    const DWORD finalLength = GetFinalPathNameByHandleA(handle, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (finalLength == 0 || finalLength >= sizeof final) return false;
    const char* const resolved = ordinaryPath(final);
    const DWORD fullLength = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (fullLength > 0 && fullLength < sizeof full && lstrcmpiA(ordinaryPath(full), resolved) == 0) return true;
    return copyPath(target.path, resolved);
}

}  // namespace

OutputKind examineOutput(const char* path, OutputTarget& target) {
    target = OutputTarget{};
    if (!copyPath(target.path, path)) return OutputKind::refused;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Nothing there yet: the temporary file shows whether it can be made.
        if (error == ERROR_FILE_NOT_FOUND) return OutputKind::replaced;
        // A device such as NUL has no attributes to give.
    } else {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OutputKind::refused;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return OutputKind::refused;
    }
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return OutputKind::replaced;
        return error == ERROR_PATH_NOT_FOUND ? OutputKind::refused : OutputKind::inPlace;
    }
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION information;
    if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) != 0) {
        target.links = information.nNumberOfLinks;
        target.identity = FileIdentity{true, information.dwVolumeSerialNumber,
                                       (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                                           information.nFileIndexLow};
    }
    // A symbolic link stays: the file it names is the one replaced.
    const bool named = type != FILE_TYPE_DISK || followLink(handle, path, target);
    CloseHandle(handle);
    if (type != FILE_TYPE_DISK) return OutputKind::inPlace;
    if (!named) return OutputKind::refused;
    target.exists = true;
    return OutputKind::replaced;
}

std::FILE* createTemporaryFile(const OutputTarget& target, char (&temporary)[outputPathCapacity]) {
    errno = 0;  // folderRefusedNewFile tells why it failed
    if (!temporaryNameOf(target.path, temporary)) return nullptr;
    // Shared for deletion: the console handler removes it while it is open.
    const HANDLE handle = CreateFileA(temporary, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            noteTemporaryInTheWay(temporary);
        } else {
            if (error == ERROR_ACCESS_DENIED) errno = EACCES;
            noteWindowsFailure(error);
        }
        temporary[0] = '\0';
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (file != nullptr) return file;
    if (fd >= 0) {
        _close(fd);
    } else {
        CloseHandle(handle);
    }
    removeFile(temporary);
    temporary[0] = '\0';
    return nullptr;
}

bool syncFile(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

long long fileLength(std::FILE* file) {
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    return _ftelli64(file);
}

bool renameOver(const char* temporary, const char* target) {
    // ReplaceFile keeps the old file's attributes, security descriptor
    // (ACLs) and other streams; a file that is not there yet is moved into
    // place. A file another program (an indexer, a virus scanner) holds
    // open for a moment is tried again, for about a second.
    // Full paths: Wine's ReplaceFile takes no relative ones.
    static char fullTarget[outputPathCapacity];
    static char fullTemporary[outputPathCapacity];
    const DWORD targetLength = GetFullPathNameA(target, sizeof fullTarget, fullTarget, nullptr);
    const DWORD temporaryLength = GetFullPathNameA(temporary, sizeof fullTemporary, fullTemporary, nullptr);
    const bool full = targetLength > 0 && targetLength < sizeof fullTarget && temporaryLength > 0 &&
                      temporaryLength < sizeof fullTemporary;
    const char* const replaced = full ? fullTarget : target;
    const char* const replacement = full ? fullTemporary : temporary;
    for (int attempt = 0;; ++attempt) {
        if (ReplaceFileA(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0) {
            return true;
        }
        DWORD error = GetLastError();
        // Not there (yet or any more: ReplaceFile may have moved the old
        // file away and then failed to move the new one in).
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            if (MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
            error = GetLastError();
        }
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                          error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
        if (!held || attempt == 10) return false;
        Sleep(100);
    }
}

void syncFolderOf(const char*) {}

PathKind pathKind(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::missing : PathKind::unknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::other;
}

void removeFile(const char* path) {
    DeleteFileA(path);
}

void ignoreBrokenPipes() {}

bool renameRefusedForTarget() {
    return false;
}

bool readFileIdentity(const char* path, FileIdentity& identity) {
    identity = FileIdentity{};
    // Backup semantics: a folder opens too; no access asked, so nothing is locked.
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool ok = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!ok) return false;
    identity = FileIdentity{true, information.dwVolumeSerialNumber,
                            (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

bool writeBackInto(const char* from, const char* to) {
    const int source = _open(from, _O_RDONLY | _O_BINARY);
    if (source < 0) return false;
    const int sink = _open(to, _O_WRONLY | _O_BINARY);
    bool ok = sink >= 0;
    static char chunk[65536];
    long long written = 0;
    while (ok) {
        const int got = _read(source, chunk, sizeof chunk);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (int done = 0; ok && done < got;) {
            const int put = _write(sink, chunk + done, static_cast<unsigned>(got - done));
            ok = put > 0;
            if (ok) done += put;
        }
        written += got;
    }
    ok = ok && _chsize_s(sink, written) == 0 && _commit(sink) == 0;
    if (sink >= 0) ok = _close(sink) == 0 && ok;
    _close(source);
    return ok;
}

#else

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

void removeHeldTemporaries() {
    for (const char* volatile& slot : heldNames) {
        const char* name = slot;
        if (name != nullptr && name[0] != '\0') (void)unlink(name);
    }
}

void installCleanup() {
    struct sigaction action {};
    action.sa_handler = signalCleanup;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : cleanupSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : cleanupSignals) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
}

}  // namespace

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

// Copies every extended attribute of path (POSIX ACLs among them) to fd; one
// that cannot be set (a security label an ordinary user may not give) is left out.
void copyExtendedAttributes(const char* path, int fd) {
#ifdef __linux__
    static char names[65536];
    static char value[65536];
    const ssize_t length = listxattr(path, names, sizeof names);
    for (ssize_t at = 0; at < length;) {
        const char* name = names + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        const ssize_t size = getxattr(path, name, value, sizeof value);
        if (size >= 0) (void)fsetxattr(fd, name, value, static_cast<std::size_t>(size), 0);
    }
#else
    (void)path;
    (void)fd;
#endif
}

// Makes the new file open as fd what target is, but for its bytes: owner
// and group (the group alone where the owner cannot be given), extended
// attributes, and then the permission bits, which a change of owner would
// clear of setuid and setgid. False when the bits cannot be set.
bool takeOverFile(int fd, const OutputTarget& target) {
    struct stat created;
    if (fstat(fd, &created) != 0) return false;
    const uid_t owner = static_cast<uid_t>(target.owner);
    const gid_t group = static_cast<gid_t>(target.group);
    // Only root can give a file away; a member of the file's group can
    // still give it that group. A setgid folder gives its own group to
    // the new file already.
    if (created.st_uid != owner || created.st_gid != group) {
        if (fchown(fd, owner, group) != 0 && created.st_gid != group) (void)fchown(fd, static_cast<uid_t>(-1), group);
    }
    copyExtendedAttributes(target.path, fd);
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

OutputKind examineOutput(const char* path, OutputTarget& target) {
    target = OutputTarget{};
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
        // A file the user may not write is not replaced behind their back.
        if (access(target.path, W_OK) != 0) return OutputKind::refused;
        target.exists = true;
        target.mode = static_cast<unsigned>(status.st_mode & 07777);
        target.owner = static_cast<long>(status.st_uid);
        target.group = static_cast<long>(status.st_gid);
        target.links = static_cast<unsigned long>(status.st_nlink);
        target.identity = FileIdentity{true, static_cast<unsigned long long>(status.st_dev),
                                       static_cast<unsigned long long>(status.st_ino)};
        return OutputKind::replaced;
    }
    return OutputKind::refused;
}

std::FILE* createTemporaryFile(const OutputTarget& target, char (&temporary)[outputPathCapacity]) {
    errno = 0;  // folderRefusedNewFile tells why it failed
    if (!temporaryNameOf(target.path, temporary)) return nullptr;
    do {
        // A new output: 0666 less the umask, as fopen gives it. In place of
        // a file: nobody else may open the copy before its bits are set.
        const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, target.exists ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                noteTemporaryInTheWay(temporary);
            } else {
                noteFailure();
            }
            break;
        }
        const bool ready = !target.exists || takeOverFile(fd, target);
        if (!ready) noteFailure();
        std::FILE* file = ready ? fdopen(fd, "wb") : nullptr;
        if (file != nullptr) return file;
        close(fd);
        removeFile(temporary);
    } while (false);
    temporary[0] = '\0';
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

#endif

bool folderRefusedNewFile() {
    return errno == EACCES || errno == EPERM;
}

std::FILE* createTemporaryFileElsewhere(const OutputTarget& target, char (&temporary)[outputPathCapacity]) {
    static OutputTarget copy;  // static: room for a long path
    copy = target;
    const char* folder = nullptr;
#ifdef _WIN32
    static char windowsFolder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof windowsFolder, windowsFolder);
    if (length > 0 && length < sizeof windowsFolder) folder = windowsFolder;
#else
    folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
#endif
    if (folder == nullptr) return nullptr;
    if (!joinPath(copy.path, folder, target.path + folderPartLength(target.path))) return nullptr;
    // Only its owner may read the copy: it is written back, never renamed.
    copy.mode = 0600;
    return createTemporaryFile(copy, temporary);
}

std::size_t syncFilesUpTo(std::FILE* const* files, std::size_t count) {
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
            ok = fstat(fileno(files[i]), &status) == 0 && (device == -1 || status.st_dev == synced);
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

bool syncFiles(std::FILE* const* files, std::size_t count) {
    return syncFilesUpTo(files, count) == count;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.exists == b.exists && (!a.exists || (a.device == b.device && a.file == b.file));
}

bool samePlace(const char* a, const char* b) {
    FileIdentity first;
    FileIdentity second;
    return readFileIdentity(a, first) && first.exists && readFileIdentity(b, second) && second.exists &&
           sameFile(first, second);
}

}  // namespace quarn
