#include "system/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "system/platform_internal.h"

namespace quarn {

using namespace platform_detail;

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

}  // namespace

void platform_detail::removeHeldTemporaries() {
    for (const char* volatile& slot : heldNames) {
        const char* name = slot;
        if (name != nullptr && name[0] != '\0') DeleteFileA(name);
    }
}

void platform_detail::installCleanup() {
    SetConsoleCtrlHandler(consoleCleanup, TRUE);
}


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

std::FILE* openInputFile(const char* path, const char* mode, InputOpen& result) {
    std::FILE* file = std::fopen(path, mode);
    if (file == nullptr) {
        result = errno == ENOENT ? InputOpen::missing : InputOpen::failed;
        return nullptr;
    }
    // A console, the null device, a pipe: not a file on a disk.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    result = GetFileType(handle) == FILE_TYPE_DISK ? InputOpen::opened : InputOpen::notRegular;
    if (result == InputOpen::opened) return file;
    std::fclose(file);
    return nullptr;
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

std::FILE* createTemporaryFileElsewhere(const OutputTarget& target, char (&temporary)[outputPathCapacity]) {
    static OutputTarget copy;  // static: room for a long path
    copy = target;
    static char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) return nullptr;
    if (!joinPath(copy.path, folder, target.path + folderPartLength(target.path))) return nullptr;
    // Only its owner may read the copy: it is written back, never renamed.
    copy.mode = 0600;
    return createTemporaryFile(copy, temporary);
}

std::size_t syncFilesUpTo(std::FILE* const* files, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!syncFile(files[i])) return i;
    }
    return count;
}

}  // namespace quarn
