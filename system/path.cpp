/*
 * Splits and joins paths purely as text, without asking the file system; both directions rest on
 * one separator test.
 */
#include "system/path.h"

#include <cstdio>
#include <cstring>

namespace quarn {

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::size_t folderPartLength(const char* path) {
    std::size_t folder = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        // Later separators overwrite earlier ones: "a/b/c" sets 2, then 4.
        if (isSeparator(path[i])) folder = i + 1;
    }
    return folder;
}

bool sameFolder(const char* a, const char* b) {
    const std::size_t folder = folderPartLength(a);
    // Equal lengths come first, so strncmp compares whole folder parts; two bare names compare
    // zero characters and match.
    return folder == folderPartLength(b) && std::strncmp(a, b, folder) == 0;
}

bool joinPath(char (&out)[outputPathCapacity], const char* dir, const char* name) {
    const std::size_t length = std::strlen(dir);
    const bool needsSeparator = length > 0 && !isSeparator(dir[length - 1]);
    const int written = needsSeparator ? std::snprintf(out, sizeof out, "%s%c%s", dir, pathSeparator, name)
                                       : std::snprintf(out, sizeof out, "%s%s", dir, name);
    // snprintf returns the untruncated length without the terminator, so 4096 already means a cut
    // name in out.
    return written >= 0 && static_cast<std::size_t>(written) < sizeof out;
}

}  // namespace quarn
