#pragma once

// What the two platform files share with the common part of the platform
// layer: the failure reason and the names the clean-up removes. Included by
// system/platform*.cpp only.

#include <cstddef>
#include <cstdio>

#include "system/path.h"
#include "system/platform.h"

namespace quarn::platform_detail {

// target as a new OutputTarget has it, but for the bytes of its path after
// the first (a path ends at its first zero byte): zeroing 4 KiB an output
// would be most of what an examination computes.
void clearOutputTarget(OutputTarget& target);

// Copies text into out; false when it does not fit.
bool copyPath(char (&out)[outputPathCapacity], const char* text);

// The reason outputFailureReason gives: static, set at most once per
// failure.
inline constexpr std::size_t failureReasonCapacity = outputPathCapacity + 256;
extern char failureReason[failureReasonCapacity];

// readFromStart of a file that is no regular one (and of every file on
// Windows): a seek to the start, then one fread; nothing when the seek fails.
std::size_t readFromStartOfStream(std::FILE* file, void* bytes, std::size_t capacity, bool& failed);

// Records a temporary file found in the way, with what to do about it.
void noteTemporaryInTheWay(const char* temporary);

// Set by createTemporaryFile: its name was taken (temporaryWasInTheWay).
extern bool temporaryInTheWay;

// The names the signal handler removes: pointers to the callers' buffers.
extern const char* volatile heldNames[heldTemporaryCapacity];

// Each platform's: removes the held names (safe in a signal handler or the
// console handler), and installs the handler once.
void removeHeldTemporaries();
void installCleanup();

}  // namespace quarn::platform_detail
