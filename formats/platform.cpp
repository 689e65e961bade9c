#include "formats/platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

// Where the file name of path starts: after its last separator.
std::size_t nameStart(const char* path) {
    std::size_t start = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
#ifdef _WIN32
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':') start = i + 1;
#else
        if (path[i] == '/') start = i + 1;
#endif
    }
    return start;
}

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
    const std::size_t start = nameStart(target);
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
    // A symbolic link stays: the file it names is the one replaced.
    bool named = true;
    if (type == FILE_TYPE_DISK && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const DWORD length = GetFinalPathNameByHandleA(handle, target.path, sizeof target.path,
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        named = length > 0 && length < sizeof target.path;
    }
    CloseHandle(handle);
    if (type != FILE_TYPE_DISK) return OutputKind::inPlace;
    if (!named) return OutputKind::refused;
    target.exists = true;
    return OutputKind::replaced;
}

std::FILE* createTemporaryFile(const OutputTarget& target, char (&temporary)[outputPathCapacity]) {
    if (!temporaryNameOf(target.path, temporary)) return nullptr;
    // Shared for deletion: the console handler removes it while it is open.
    const HANDLE handle = CreateFileA(temporary, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            noteTemporaryInTheWay(temporary);
        } else {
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

bool renameOver(const char* temporary, const char* target) {
    return MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void syncFolderOf(const char*) {}

PathKind pathKind(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::other;
}

void removeFile(const char* path) {
    DeleteFileA(path);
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

// The length of the folder part of path, its last separator included; 0
// when path names a file in the current folder.
std::size_t folderLength(const char* path) {
    std::size_t folder = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/') folder = i + 1;
    }
    return folder;
}

// What the process asks the system only once (plain statics set on first
// use: the programs run one thread).
struct ProcessFacts {
    bool known = false;
    mode_t newFileMode = 0;  // what open(..., 0666) gives: 0666 less the umask
    uid_t user = 0;
    gid_t group = 0;
};
ProcessFacts facts;

const ProcessFacts& processFacts() {
    if (!facts.known) {
        // The umask can only be read by setting it, and setting it back.
        const mode_t mask = umask(022);
        umask(mask);
        facts.newFileMode = static_cast<mode_t>(0666 & ~mask);
        facts.user = geteuid();
        facts.group = getegid();
        facts.known = true;
    }
    return facts;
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
    // A symbolic link stays: the file it names is the one replaced.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (lstat(target.path, &status) != 0) {
            // Nothing there yet (the temporary file shows whether the
            // folder exists), or a path that cannot be looked at.
            return errno == ENOENT ? OutputKind::replaced : OutputKind::refused;
        }
        if (S_ISLNK(status.st_mode)) {
            char link[outputPathCapacity];
            const ssize_t length = readlink(target.path, link, sizeof link - 1);
            if (length < 0) return OutputKind::refused;
            link[length] = '\0';
            const std::size_t folder = link[0] == '/' ? 0 : folderLength(target.path);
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
        return OutputKind::replaced;
    }
    return OutputKind::refused;
}

std::FILE* createTemporaryFile(const OutputTarget& target, char (&temporary)[outputPathCapacity]) {
    if (!temporaryNameOf(target.path, temporary)) return nullptr;
    do {
        // 0666 less the umask, as fopen gives a new file.
        const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                noteTemporaryInTheWay(temporary);
            } else {
                noteFailure();
            }
            break;
        }
        bool ready = true;
        if (target.exists) {
            const uid_t owner = static_cast<uid_t>(target.owner);
            const gid_t group = static_cast<gid_t>(target.group);
            // Only root can give a file away; others keep their own.
            const ProcessFacts& process = processFacts();
            if (owner != process.user || group != process.group) (void)fchown(fd, owner, group);
            // The new file has these bits already when the umask gives them.
            if (static_cast<mode_t>(target.mode) != process.newFileMode) {
                ready = fchmod(fd, static_cast<mode_t>(target.mode)) == 0;
            }
        }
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

bool renameOver(const char* temporary, const char* target) {
    return std::rename(temporary, target) == 0;
}

void syncFolderOf(const char* path) {
    char folder[outputPathCapacity];
    const std::size_t length = folderLength(path);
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
    if (stat(path, &status) != 0) return PathKind::missing;
    return S_ISDIR(status.st_mode) ? PathKind::folder : PathKind::other;
}

void removeFile(const char* path) {
    (void)unlink(path);
}

#endif

bool syncFiles(std::FILE* const* files, std::size_t count) {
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
        if (ok && syncfs(device) == 0) return true;
    }
#endif
    bool ok = true;
    for (std::size_t i = 0; i < count; ++i) ok = syncFile(files[i]) && ok;
    return ok;
}

}  // namespace quarn
