// The output work of a run in raw system calls, for the benchmark's floors
// (Linux only): what the programs' output layer guarantees, and no more.
// Per output: one look at the old file (lstat); an output that holds its
// new bytes already is left alone (one compare read, when the sizes
// agree); else an exclusive temporary file beside it that gets the old
// file's owner and group, extended attributes and permission bits (created
// with its final mode when there is no owner to change and no attribute to
// copy) and the new bytes. Then, for the batch: one syncfs, the closes, a
// check that each target is still the file looked at, the renames and a
// sync of each folder. Outputs are regular files (no links). Paths are kept
// in one buffer, each as long as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// Appends the three parts to the path buffer as one path; null when full.
const char* keepPath(const char* a, const char* b, const char* c);
// Gives back the room of the paths kept since mark (a path read once).
std::size_t pathMark();
void dropPathsTo(std::size_t mark);

// Reads up to room bytes of path in as few requests as the system needs
// (one for a regular file that fits); -1 on failure.
long readAll(const char* path, std::uint8_t* out, std::size_t room);
bool writeAll(int fd, const void* data, std::size_t size);

// Adds an output to the batch and prepares it: the target, its folder (for
// the closing sync), its new bytes. False on a failure.
bool addOutput(const char* target, const char* folder, const std::uint8_t* bytes, std::size_t size);
// Commits the batch; false on a failure.
bool commitBatch();

}  // namespace bench
