// Paths as narrow strings: the separator, the folder part of a path, a
// folder joined with a name.
#pragma once

#include <cstddef>

namespace quarn {

// Longest path an output may have, its terminating zero included.
inline constexpr std::size_t outputPathCapacity = 4096;

// The separator joinPath puts between a folder and a name.
#ifdef _WIN32
inline constexpr char pathSeparator = '\\';
#else
inline constexpr char pathSeparator = '/';
#endif

// A path separator: '/'; on Windows also '\\' and ':' (after a drive).
bool isSeparator(char c);

// The length of the folder part of path, its last separator included: where
// its file name starts; 0 when path names a file in the current folder.
std::size_t folderPartLength(const char* path);

// Whether two paths name files in the same folder (the same text up to the
// last separator).
bool sameFolder(const char* a, const char* b);

// dir, a separator unless dir is empty or ends with one, then name; false
// when it does not fit.
bool joinPath(char (&out)[outputPathCapacity], const char* dir, const char* name);

}  // namespace quarn
