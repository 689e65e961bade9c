// The few calls the programs need from the operating system beyond the C
// library, POSIX and Windows side by side in platform.cpp. Paths are narrow
// strings everywhere (on Windows the ANSI calls, which take UTF-8 where the
// program runs with the UTF-8 code page).
#pragma once

#include <cstddef>
#include <cstdio>

#include "system/path.h"

namespace quarn {

// Makes sure standard input, output and error (descriptors 0, 1 and 2) are
// open, opening the null device in place of any that is closed, so that no
// file a program opens later can take one of their numbers. Call it first.
void ensureStandardHandles();

// Makes a write to a closed pipe fail with an error instead of ending the
// process (POSIX SIGPIPE ignored; nothing to do on Windows). Call it first.
void ignoreBrokenPipes();

// Which file a path names: its device and file number (POSIX st_dev and
// st_ino; on Windows the volume serial number and the file index).
struct FileIdentity {
    bool exists;
    unsigned long long device;
    unsigned long long file;
};

// The identity of the file path names now (symbolic links followed);
// exists false when there is none. False when the path cannot be examined.
bool readFileIdentity(const char* path, FileIdentity& identity);

// Whether a and b are the same file, or both no file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// What openOutputFile does with a path.
enum class OutputKind {
    replaced,  // a regular file, or nothing yet: written through a temporary file
    inPlace,   // a device, a FIFO or the like: written where it is
    refused,   // a folder, a file that may not be written, a path too long
};

// The file an output path leads to.
struct OutputTarget {
    char path[outputPathCapacity];  // symbolic links followed to the file they name
    bool exists;                    // replaced: there is a file to replace
    unsigned mode;                  // its permission bits (POSIX), kept by the replacement
    long owner;                     // its owner and group (POSIX), kept where allowed
    long group;
    unsigned long links;            // its names: more than one, and it is written back into itself
    FileIdentity identity;          // the file found (or none): replaced only if still there
};

OutputKind examineOutput(const char* path, OutputTarget& target);

struct FileState;

// examineOutput and the read of the old file's bytes in one look, where that
// can be: path opened for reading without following a link, and examined
// open. A regular file gets state, and its first size bytes read into bytes
// when its size is size (read: how many came); target is examineOutput's,
// but for the write-access check, left to checkOutputAccess (made only when
// the old bytes differ). Nothing there: target not existing, and state's
// identity neither. False when this look does not apply (a symbolic link,
// anything but a regular file, a file that cannot be opened for reading;
// always on Windows): examineOutput then.
bool lookAtOutput(const char* path, OutputTarget& target, FileState& state, void* bytes, std::size_t size,
                  std::size_t& read);
// The write-access check examineOutput makes of an existing target (one
// lookAtOutput found, too): replaced, or refused; a target not there yet is
// replaced.
OutputKind checkOutputAccess(const OutputTarget& target);

// The one temporary name of an output, in its folder: its file name +
// ".tmp-quarn". A file name too long for that within the 255 bytes a
// folder allows is cut (before a whole UTF-8 character) and marked with
// "~" and 8 hex digits of the whole name (FNV-1a, 32 bits), so that the
// temporary name is at most 255 bytes and two long names sharing a
// beginning get two temporary names. False when the path does not fit.
bool temporaryNameOf(const char* target, char (&temporary)[outputPathCapacity]);

// Creates temporaryNameOf(target.path) exclusively and opens it for writing
// (binary). The name is held for the clean-up (holdTemporary) before the
// file is created, and released again when it cannot be. In place of an existing file it is created readable by its
// owner only, then given the old file's owner (or, where that is not
// allowed, its group), extended attributes (POSIX ACLs among them) and
// permission bits, setuid, setgid and sticky included; a new file gets what
// fopen gives it (0666 less the umask). Null when it cannot be created;
// when it is there already (another run writing the same output, or one
// killed before it could remove it), outputFailureReason says so and what
// to do.
std::FILE* createTemporaryFile(const OutputTarget& target, char (&temporary)[outputPathCapacity]);

// Whether the last createTemporaryFile failed because its name was taken.
bool temporaryWasInTheWay();

// The length of an open file in 64 bits on every system (Windows' ftell
// gives 32), leaving the position at its end; -1 when it has no end to
// seek to (a pipe).
long long fileLength(std::FILE* file);

// Where createTemporaryFile failed for want of permission in the folder
// (a read-only folder holding a writable file), and not for another reason.
bool folderRefusedNewFile();

// createTemporaryFile for a file that cannot have one beside it: the
// temporary file goes to the system's folder for them (TMPDIR or /tmp;
// Windows' temporary folder), under a name of its own, readable by its
// owner only.
std::FILE* createTemporaryFileElsewhere(const OutputTarget& target, char (&temporary)[outputPathCapacity]);

// Whether the last renameOver failed because the target cannot be renamed
// over at all (a file bind-mounted on its name: EBUSY), though it can be
// written.
bool renameRefusedForTarget();

// A temporary file that a signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE; on Windows
// Ctrl-C, Ctrl-Break, the console window closing) must not leave behind:
// the handler, installed with the first, removes every held name that is
// not empty and ends the program as the signal would have. name stays
// valid until releaseTemporary. Up to heldTemporaryCapacity at once.
inline constexpr std::size_t heldTemporaryCapacity = 256;
void holdTemporary(const char* name);
void releaseTemporary(const char* name);

// While deferred, SIGINT, SIGTERM and SIGHUP (on Windows the console's
// events) wait: a batch's renames go through whole before the program
// ends, so a stopped run leaves the old files or the new ones, never some
// of each.
void deferSignals(bool defer);

// The system's reason for the last failure that noteFailure recorded (a
// text such as "No space left on device"), or what to do about a temporary
// file found in the way; "" when none was recorded.
const char* outputFailureReason();
// Records errno's text as the reason of the failure just met; keeps a
// reason already recorded since clearFailureReason.
void noteFailure();
// Records text as the reason of the failure just met, unless one is.
void noteFailureText(const char* text);
// noteFailure for a renameOver that failed (on Windows the reason is the
// system's last error, not errno).
void noteRenameFailure();
void clearFailureReason();

// Makes the flushed bytes of file durable (fsync, _commit).
bool syncFile(std::FILE* file);

// Makes the flushed bytes of several files durable: on Linux, files all on
// one file system with one syncfs (one wait for the disk, not one per
// file); otherwise, or when that fails, syncFile for each.
bool syncFiles(std::FILE* const* files, std::size_t count);

// syncFiles, telling which file failed: count when all are durable,
// otherwise the first file whose own sync failed. fileSystems (or null)
// gives each file's temporaryFileSystem, 0 where it is not known and the
// file is looked at.
std::size_t syncFilesUpTo(std::FILE* const* files, const unsigned long long* fileSystems, std::size_t count);

// The file system of the file the last createTemporaryFile made, as the
// system numbers it, when it was looked at while the file was made; 0
// when not (and always on Windows).
unsigned long long temporaryFileSystem();

// Writes the bytes of the file from into the existing file to, in place
// (from offset 0, cut to from's length), and makes them durable: to keeps
// its names, owner, permissions and everything else. False on any failure;
// to may then be part written, and from is still whole.
bool writeBackInto(const char* from, const char* to);

// Renames temporary over target in one step (POSIX rename; Windows
// MoveFileEx replacing the old file, which fails while another program
// holds it open).
bool renameOver(const char* temporary, const char* target);

// Makes the renames in the folder of path durable where the system allows
// (POSIX: fsync of the folder; Windows: MoveFileEx wrote through already).
// A folder that cannot be synced is no failure: the renames stand.
void syncFolderOf(const char* path);

// What a path names (Quarnworld's folder argument, a tileset already there).
enum class PathKind { missing, folder, other, unknown };

// missing only when nothing is there; unknown when the path cannot be
// examined (an I/O error, a stale network handle, no permission). On
// Windows a folder with a trailing backslash ("maps\\"), as the shells
// complete it, counts.
PathKind pathKind(const char* path);

// Whether path is a regular file, not a symbolic link, or nothing at all:
// one look at it (lstat). Always false on Windows, where the caller looks
// with examineOutput instead.
bool plainFileOrNothing(const char* path);

// How openInputFile went.
enum class InputOpen {
    opened,
    missing,     // nothing of that name
    notRegular,  // a FIFO, a device, a socket: refused at once, never waited on
    failed,      // a folder, no permission, an I/O error
};

// Opens a regular file for reading with fopen's mode ("rb", "r+b"), without
// waiting on what is not one (POSIX: opened with O_NONBLOCK, then fstat;
// Windows: GetFileType). Null, with result saying why, when it is not
// opened.
std::FILE* openInputFile(const char* path, const char* mode, InputOpen& result);

// Whether two paths name the same file or folder (POSIX: the same device
// and inode; Windows: the same volume and file index). False when either
// cannot be examined.
bool samePlace(const char* a, const char* b);

// Removes a file; failures are ignored.
void removeFile(const char* path);

// What tells a file's content changed since it was read: its identity, its
// size and its change time (POSIX st_ctime, to the nanosecond where the
// system keeps it; Windows: the last write time).
struct FileState {
    FileIdentity identity;
    unsigned long long size;
    long long changed;      // seconds
    long changedFraction;   // nanoseconds (POSIX), 100-nanosecond units (Windows)
    bool regular;           // a regular file (POSIX); not compared
};

// The state of the file open as file; false when it cannot be examined.
bool readOpenFileState(std::FILE* file, FileState& state);
// The state of the file path names now (symbolic links followed); exists
// false in its identity when there is none. False when it cannot be examined.
bool readFileState(const char* path, FileState& state);
bool sameState(const FileState& a, const FileState& b);

// Reads the file open as file (unbuffered) from its first byte: up to
// capacity bytes, fewer only at its end. state is readOpenFileState's for
// it: a regular file is read in as few requests as its size needs (one when
// it fits), anything else as fread reads it after a seek to the start,
// nothing when it has no position. failed: a read failed.
std::size_t readFromStart(std::FILE* file, void* bytes, std::size_t capacity, const FileState& state, bool& failed);

// A folder's lock file, held open for the whole run: the system releases
// its lock when the process ends, however it ends. The lock covers one byte
// far past the file's content (1 GiB), so that the content, where the holder
// and a batch's record are written, can be read while it is held.
struct LockFile {
    long long handle = -1;  // the descriptor (POSIX) or HANDLE (Windows); -1: none
    bool created = false;   // this run created it: its folder is synced before it holds a record
    enum Holding { none, shared, exclusive };
    Holding holding = none;  // the lock this run has of it
};

enum class LockOpen { opened, refusedByFolder, noFolder, failed };

// Opens (or creates: hidden on Windows) the lock file at path, for reading
// and writing, or for reading only where the folder lets no one write.
// refusedByFolder: the folder takes no new file and there is none (a
// read-only folder), noFolder: the folder is not one (missing, a file),
// failed: another failure (noteFailure has the reason).
LockOpen openLockFile(const char* path, LockFile& lock);

enum class LockTake { taken, busy, failed };

// Takes (or converts: shared to exclusive, exclusive to shared) the lock
// without waiting; busy when another process holds it in a way that
// conflicts.
LockTake takeLock(LockFile& lock, bool exclusive);

// Reads up to capacity bytes of the lock file from its start; the count read.
std::size_t readLockFile(const LockFile& lock, char* bytes, std::size_t capacity);
// Writes bytes at offset; false when not all went out.
bool writeLockFile(const LockFile& lock, std::size_t offset, const void* bytes, std::size_t size);
// Cuts the lock file to length bytes.
bool cutLockFile(const LockFile& lock, std::size_t length);
// Makes the lock file's bytes durable (fdatasync, FlushFileBuffers).
bool syncLockFile(const LockFile& lock);

// This process's number.
unsigned long processNumber();

// Removes the files of folder ("" for the current one) whose names end with
// suffix; gives how many it removed.
std::size_t removeFilesEndingWith(const char* folder, const char* suffix);

// std::fopen of path. On Windows by its wide name, given in full with the
// \\?\ prefix when it is long: a path past 260 characters opens on every
// Windows.
std::FILE* openFile(const char* path, const char* mode);

}  // namespace quarn
