#include "system/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>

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

// A path in UTF-16 for the wide calls: room for outputPathCapacity bytes
// and the \\?\UNC\ prefix.
constexpr std::size_t widePathCapacity = outputPathCapacity + 8;
using WidePath = wchar_t[widePathCapacity];

// path for the wide calls, from the process code page (UTF-8 under the
// programs' manifest). A path whose full form passes what the plain calls
// take (MAX_PATH less room for a file name, as CreateDirectory counts) is
// given in full with the \\?\ prefix (\\?\UNC\ for \\server\share), which
// lifts the limit of 260 characters on every Windows, long paths enabled or
// not; full asks for the full form of a short path too. False when the text
// does not convert or does not fit.
bool widePath(const char* path, WidePath& out, bool full = false) {
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, out, widePathCapacity) <= 0) return false;
    // Named as the system names it already: \\?\ (any length), \\.\ (a device).
    if (std::wcsncmp(out, L"\\\\?\\", 4) == 0 || std::wcsncmp(out, L"\\\\.\\", 4) == 0) return true;
    wchar_t whole[widePathCapacity];
    const DWORD length = GetFullPathNameW(out, widePathCapacity, whole, nullptr);
    if (length == 0) return true;  // "" and the like: the call itself tells what is wrong
    if (length >= widePathCapacity - 8) return false;
    if (length < MAX_PATH - 12) {
        if (full) std::wmemcpy(out, whole, length + 1);
        return true;
    }
    const bool unc = whole[0] == L'\\' && whole[1] == L'\\';
    const wchar_t* const prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    const std::size_t prefixLength = std::wcslen(prefix);
    const wchar_t* const rest = unc ? whole + 1 : whole;  // \\?\UNC then \server\share
    std::wmemcpy(out, prefix, prefixLength);
    std::wmemcpy(out + prefixLength, rest, std::wcslen(rest) + 1);
    return true;
}

// A wide path as text of the process code page; false when it does not
// convert whole or does not fit.
bool narrowPath(const wchar_t* path, char (&out)[outputPathCapacity]) {
    BOOL lost = FALSE;
    const bool utf8 = GetACP() == CP_UTF8;  // UTF-8 takes no default character
    const int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, path, -1, out, sizeof out, nullptr,
                                           utf8 ? nullptr : &lost);
    return length > 0 && lost == FALSE;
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
        WidePath wide;  // on this thread's stack: the handler's thread runs beside the program
        if (name != nullptr && name[0] != '\0' && widePath(name, wide)) DeleteFileW(wide);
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
const wchar_t* ordinaryPath(wchar_t* path) {
    if (std::wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
        path[6] = L'\\';
        return path + 6;
    }
    if (std::wcsncmp(path, L"\\\\?\\", 4) == 0 && path[4] != L'\0' && path[5] == L':') return path + 4;
    return path;
}

// Where the file open as handle really is, when path reaches it through a
// symbolic link or a junction: the opened handle tells, also for links
// that report no reparse point (Wine's view of a POSIX link). False when
// the file's place cannot be told or does not fit.
bool followLink(HANDLE handle, const wchar_t* path, OutputTarget& target) {
    static WidePath final;
    static WidePath full;
    const DWORD finalLength = GetFinalPathNameByHandleW(handle, final, widePathCapacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (finalLength == 0 || finalLength >= widePathCapacity) {
        // Wine gives no final path past MAX_PATH: a file that is no link
        // (no reparse point) is where its path says.
        const DWORD attributes = GetFileAttributesW(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }
    const wchar_t* const resolved = ordinaryPath(final);
    const DWORD fullLength = GetFullPathNameW(path, widePathCapacity, full, nullptr);
    if (fullLength > 0 && fullLength < widePathCapacity && lstrcmpiW(ordinaryPath(full), resolved) == 0) return true;
    return narrowPath(resolved, target.path);
}

}  // namespace

OutputKind examineOutput(const char* path, OutputTarget& target) {
    clearOutputTarget(target);
    if (!copyPath(target.path, path)) return OutputKind::refused;
    static WidePath wide;
    if (!widePath(path, wide)) return OutputKind::refused;
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Nothing there yet: the temporary file shows whether it can be made.
        if (error == ERROR_FILE_NOT_FOUND) return OutputKind::replaced;
        // A device such as NUL has no attributes to give.
    } else {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OutputKind::refused;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return OutputKind::refused;
    }
    const HANDLE handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
    const bool named = type != FILE_TYPE_DISK || followLink(handle, wide, target);
    CloseHandle(handle);
    if (type != FILE_TYPE_DISK) return OutputKind::inPlace;
    if (!named) return OutputKind::refused;
    target.exists = true;
    return OutputKind::replaced;
}

bool lookAtOutput(const char*, OutputTarget&, FileState&, void*, std::size_t, std::size_t&) {
    // The examination takes several calls here (examineOutput): nothing to
    // share with the read.
    return false;
}

OutputKind checkOutputAccess(const OutputTarget& target) {
    static WidePath wide;
    if (!target.exists) return OutputKind::replaced;
    if (!widePath(target.path, wide)) return OutputKind::refused;
    const DWORD attributes = GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? OutputKind::refused
                                                                                                : OutputKind::replaced;
}

std::FILE* createTemporaryFile(const OutputTarget& target, char (&temporary)[outputPathCapacity]) {
    errno = 0;  // folderRefusedNewFile tells why it failed
    temporaryInTheWay = false;
    static WidePath wide;
    if (!temporaryNameOf(target.path, temporary) || !widePath(temporary, wide)) {
        temporary[0] = '\0';
        return nullptr;
    }
    // Known to the clean-up before it exists: a console event from here on removes it.
    holdTemporary(temporary);
    // Shared for deletion: the console handler removes it while it is open.
    const HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            // Not ours: the clean-up lets it be.
            releaseTemporary(temporary);
            temporaryInTheWay = true;
            noteTemporaryInTheWay(temporary);
        } else {
            if (error == ERROR_ACCESS_DENIED) errno = EACCES;
            noteWindowsFailure(error);
        }
        temporary[0] = '\0';
        releaseTemporary(temporary);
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
    releaseTemporary(temporary);
    return nullptr;
}

bool syncFile(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

long long fileLength(std::FILE* file) {
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    return _ftelli64(file);
}

namespace {

// Whether another program holds file open without sharing its deletion, so
// that it cannot be replaced now: a handle that asks for deletion and shares
// everything is refused then. A ReplaceFile tried then fails, and may leave a
// temporary file of its own beside the file (rfNNNN.tmp, Wine does).
bool heldOpen(const wchar_t* file) {
    const HANDLE handle = CreateFileW(file, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

bool renameOver(const char* temporary, const char* target) {
    // ReplaceFile keeps the old file's attributes, security descriptor
    // (ACLs) and other streams; a file that is not there yet is moved into
    // place. A file another program (an indexer, a virus scanner) holds
    // open for a moment is waited for, for about a second: ReplaceFile is
    // called only when the file can be replaced, so no failed try leaves
    // anything behind.
    // Full paths: Wine's ReplaceFile takes no relative ones.
    static WidePath replaced;
    static WidePath replacement;
    if (!widePath(target, replaced, true) || !widePath(temporary, replacement, true)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        DWORD error = ERROR_SHARING_VIOLATION;
        if (!heldOpen(replaced)) {
            if (ReplaceFileW(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0) {
                return true;
            }
            error = GetLastError();
        }
        // Not there (yet or any more: ReplaceFile may have moved the old
        // file away and then failed to move the new one in).
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            if (MoveFileExW(replacement, replaced, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
            error = GetLastError();
        }
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                          error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
        if (!held || attempt == 10) {
            SetLastError(error);
            return false;
        }
        Sleep(100);
    }
}

void syncFolderOf(const char*) {}

PathKind pathKind(const char* path) {
    static WidePath wide;
    if (!widePath(path, wide)) return PathKind::unknown;
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::missing : PathKind::unknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::other;
}

std::FILE* openInputFile(const char* path, const char* mode, InputOpen& result) {
    std::FILE* file = openFile(path, mode);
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
    static WidePath wide;
    if (widePath(path, wide)) DeleteFileW(wide);
}

void ignoreBrokenPipes() {}

bool renameRefusedForTarget() {
    return false;
}

bool readFileIdentity(const char* path, FileIdentity& identity) {
    // A folder opens too (backup semantics); no access asked, so nothing is locked.
    FileState state;
    const bool examined = readFileState(path, state);
    identity = state.identity;
    return examined;
}

bool writeBackInto(const char* from, const char* to) {
    static WidePath wideFrom;
    static WidePath wideTo;
    if (!widePath(from, wideFrom) || !widePath(to, wideTo)) return false;
    const int source = _wopen(wideFrom, _O_RDONLY | _O_BINARY);
    if (source < 0) return false;
    const int sink = _wopen(wideTo, _O_WRONLY | _O_BINARY);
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

unsigned long long temporaryFileSystem() {
    return 0;
}

std::size_t syncFilesUpTo(std::FILE* const* files, const unsigned long long*, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!syncFile(files[i])) return i;
    }
    return count;
}

namespace {

// What the handle's file is now: its index, size and last write time.
bool stateOfHandle(HANDLE handle, FileState& state) {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information) == 0) return false;
    const unsigned long long written =
        (static_cast<unsigned long long>(information.ftLastWriteTime.dwHighDateTime) << 32) |
        information.ftLastWriteTime.dwLowDateTime;
    state = FileState{FileIdentity{true, information.dwVolumeSerialNumber,
                                   (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                                       information.nFileIndexLow},
                      (static_cast<unsigned long long>(information.nFileSizeHigh) << 32) | information.nFileSizeLow,
                      static_cast<long long>(written / 10000000u), static_cast<long>(written % 10000000u), false};
    return true;
}

HANDLE handleOf(const LockFile& lock) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(lock.handle));
}

// The locked byte: 1 GiB in, past any content.
OVERLAPPED lockedByte() {
    OVERLAPPED at{};
    at.Offset = 1u << 30;
    return at;
}

}  // namespace

bool readOpenFileState(std::FILE* file, FileState& state) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && stateOfHandle(handle, state);
}

std::size_t readFromStart(std::FILE* file, void* bytes, std::size_t capacity, const FileState&, bool& failed) {
    failed = false;
    return readFromStartOfStream(file, bytes, capacity, failed);
}

bool readFileState(const char* path, FileState& state) {
    state = FileState{};
    static WidePath wide;
    if (!widePath(path, wide)) return false;
    const HANDLE handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    const bool ok = stateOfHandle(handle, state);
    CloseHandle(handle);
    return ok;
}

LockOpen openLockFile(const char* path, LockFile& lock) {
    lock = LockFile{};
    static WidePath wide;
    if (!widePath(path, wide)) {
        noteWindowsFailure(ERROR_FILENAME_EXCED_RANGE);
        return LockOpen::failed;
    }
    // Shared for everything: other runs read who holds it, and it is never removed.
    HANDLE handle = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        lock.created = GetLastError() != ERROR_ALREADY_EXISTS;
    } else if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_WRITE_PROTECT) {
        handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return LockOpen::refusedByFolder;
    }
    if (handle == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_PATH_NOT_FOUND || GetLastError() == ERROR_DIRECTORY)) {
        return LockOpen::noFolder;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        noteWindowsFailure(GetLastError());
        return LockOpen::failed;
    }
    lock.handle = static_cast<long long>(reinterpret_cast<intptr_t>(handle));
    return LockOpen::opened;
}

LockTake takeLock(LockFile& lock, bool exclusive) {
    const HANDLE handle = handleOf(lock);
    OVERLAPPED at = lockedByte();
    // A lock converts in two steps here: a shared one is given up before the
    // exclusive one is asked for; an exclusive one stays until the shared one
    // is there too, and then the first unlock gives it up.
    if (exclusive) {
        if (lock.holding == LockFile::shared) {
            OVERLAPPED before = lockedByte();
            (void)UnlockFileEx(handle, 0, 1, 0, &before);
            lock.holding = LockFile::none;
        }
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) {
            lock.holding = LockFile::exclusive;
            return LockTake::taken;
        }
    } else if (LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) {
        if (lock.holding == LockFile::exclusive) {
            OVERLAPPED before = lockedByte();
            (void)UnlockFileEx(handle, 0, 1, 0, &before);
        }
        lock.holding = LockFile::shared;
        return LockTake::taken;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockTake::busy;
    noteWindowsFailure(error);
    return LockTake::failed;
}

std::size_t readLockFile(const LockFile& lock, char* bytes, std::size_t capacity) {
    std::size_t done = 0;
    while (done < capacity) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(done);
        DWORD got = 0;
        const DWORD want = capacity - done > 0x10000000u ? 0x10000000u : static_cast<DWORD>(capacity - done);
        if (ReadFile(handleOf(lock), bytes + done, want, &got, &at) == 0 || got == 0) break;
        done += got;
    }
    return done;
}

bool writeLockFile(const LockFile& lock, std::size_t offset, const void* bytes, std::size_t size) {
    const char* from = static_cast<const char*>(bytes);
    for (std::size_t done = 0; done < size;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        DWORD put = 0;
        if (WriteFile(handleOf(lock), from + done, static_cast<DWORD>(size - done), &put, &at) == 0 || put == 0) {
            noteWindowsFailure(GetLastError());
            return false;
        }
        done += put;
    }
    return true;
}

bool cutLockFile(const LockFile& lock, std::size_t length) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    if (SetFilePointerEx(handleOf(lock), at, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handleOf(lock)) != 0) return true;
    noteWindowsFailure(GetLastError());
    return false;
}

bool syncLockFile(const LockFile& lock) {
    if (FlushFileBuffers(handleOf(lock)) != 0) return true;
    noteWindowsFailure(GetLastError());
    return false;
}

unsigned long processNumber() {
    return GetCurrentProcessId();
}

std::size_t removeFilesEndingWith(const char* folder, const char* suffix) {
    static char pattern[outputPathCapacity];
    static char found[outputPathCapacity];
    static char name[outputPathCapacity];
    static WidePath wide;
    char star[64];
    std::snprintf(star, sizeof star, "*%s", suffix);
    if (!joinPath(pattern, folder, star) || !widePath(pattern, wide)) return 0;
    WIN32_FIND_DATAW entry;
    const HANDLE listing = FindFirstFileW(wide, &entry);
    if (listing == INVALID_HANDLE_VALUE) return 0;
    const std::size_t suffixLength = std::strlen(suffix);
    std::size_t removed = 0;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !narrowPath(entry.cFileName, name)) continue;
        const std::size_t length = std::strlen(name);
        // The pattern also matches short names: the long one must end so.
        if (length <= suffixLength || lstrcmpiA(name + length - suffixLength, suffix) != 0) continue;
        if (!joinPath(found, folder, name) || !widePath(found, wide)) continue;
        if (DeleteFileW(wide) != 0) ++removed;
    } while (FindNextFileW(listing, &entry) != 0);
    FindClose(listing);
    return removed;
}

std::FILE* openFile(const char* path, const char* mode) {
    static WidePath wide;
    wchar_t wideMode[8];
    std::size_t i = 0;
    for (; mode[i] != '\0' && i + 1 < sizeof wideMode / sizeof wideMode[0]; ++i) wideMode[i] = static_cast<wchar_t>(mode[i]);
    wideMode[i] = L'\0';
    if (!widePath(path, wide)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return _wfopen(wide, wideMode);
}

bool plainFileOrNothing(const char*) {
    return false;
}

}  // namespace quarn
