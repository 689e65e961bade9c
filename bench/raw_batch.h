// The file work of a run in raw system calls, for the benchmark's floors
// (Linux only): what the programs' workspace lock and output layer
// guarantee, and no more.
//
// The lock (lockFolder): the folder's ".quarn-lock" opened for reading and
// writing (created 0666 when missing), an open file description's lock on
// its byte at 1 GiB (exclusive for a folder written into, shared for one
// only read), its head read (a stopped run's line, whose content is
// ignored), and the run's 64-byte holder line written at its start. The
// first folder locked to write keeps the record: its line is made durable
// (fdatasync, with a folder sync when the lock file is new) before the
// first temporary file, and the batch's record is written after the line
// in one pwrite and made durable before the first rename. releaseFolders
// cuts each lock file back to nothing (a shared lock taken alone first).
//
// The inputs (readInput): each one's identity, size and change time from
// an fstat of the open descriptor, and again by path (stat) just before the
// record; any difference fails the commit, nothing replaced.
//
// Per output: one look at the old file, which is the compare read's open
// (no links followed, nothing waited on) and its fstat; an output that
// holds its new bytes already (one read when the sizes agree) is left
// alone and watched like an input; an existing target the user may not
// write (access W_OK) fails the run; else an exclusive temporary file
// beside it that gets the old file's owner and group, extended attributes
// and permission bits (created with its final mode when there is no owner
// to change and no attribute to copy; the first of a folder looked at for
// what a new file there gets) and the new bytes. Then, for the
// batch: one syncfs (a sync of each file when they are on more than one
// file system), the closes, a check that each target is still the
// file looked at, the inputs' check, the record, the renames and a sync of
// each folder. Outputs are regular files (no links). Paths are kept in one
// buffer, each as long as it is.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace bench {

// Appends the three parts to the path buffer as one path; null when full.
const char* keepPath(const char* a, const char* b, const char* c);
// Gives back the room of the paths kept since mark (a path read once).
std::size_t pathMark();
void dropPathsTo(std::size_t mark);

// Reads up to room bytes of path in as few requests as the system needs
// (one for a regular file that fits); -1 on failure. Nothing watched.
long readAll(const char* path, std::uint8_t* out, std::size_t room);
bool writeAll(int fd, const void* data, std::size_t size);

// Takes the lock of folder ("." or a path, never ending in '/') for
// program (the holder line's name: "Quarnpack", "Quarnworld import"); a
// folder held already, by this name or another, is not taken again, one
// held to read is taken to write when asked. False when it cannot be.
bool lockFolder(const char* folder, bool write, const char* program);
// lockFolder for the folder of path, after one look at it (lstat): a
// plain file or none. False for anything else.
bool lockFolderOf(const char* path, bool write, const char* program);
// Last of a run: the lock files cut back to nothing, but for one whose
// batch stopped part way; a failed batch's temporary files removed.
void releaseFolders();

// Reads an input as readAll does, opened with flags as the program opens
// it (O_RDWR for a Q16 file, O_NONBLOCK where nothing is waited on), and
// watches it until the commit; -1 on failure, or when it is no regular
// file. The path must stay (kept, or an argument). look, when given, gets
// the fstat: the look at an input that is also a target.
long readInput(const char* path, int flags, std::uint8_t* out, std::size_t room, struct stat* look = nullptr);

// Adds an output to the batch and prepares it: the target, its folder (for
// the closing sync), its new bytes. False on a failure.
bool addOutput(const char* target, const char* folder, const std::uint8_t* bytes, std::size_t size);
// Opens an input as readInput does, its fstat in look, and watches it; the
// caller reads it and closes it. -1 on failure.
int openInput(const char* path, int flags, struct stat& look);
// Watches an input read otherwise, status its fstat.
void watchInput(const char* path, const struct stat& status);

// addOutput for a target known to change, looked at already (old, from
// readInput) and found writable (access W_OK).
bool addReplacement(const char* target, const char* folder, const std::uint8_t* bytes, std::size_t size,
                    const struct stat& old);
// Commits the batch (the inputs checked even when nothing is written);
// false on a failure.
bool commitBatch();

}  // namespace bench
