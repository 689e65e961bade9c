// What a path names, for Quarnworld's folder argument: the one platform
// call the program needs beyond the C library.
#pragma once

namespace quarn {

enum class PathKind { missing, folder, other };

// missing also when the path cannot be examined at all.
PathKind pathKind(const char* path);

}  // namespace quarn
