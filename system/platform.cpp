#include "system/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/platform_internal.h"

// What the platform layer does the same way on every system; the system calls
// are in platform_posix.cpp and platform_windows.cpp.

namespace quarn {

namespace platform_detail {

void clearOutputTarget(OutputTarget& target) {
    target.path[0] = '\0';
    target.exists = false;
    target.mode = 0;
    target.owner = 0;
    target.group = 0;
    target.links = 0;
    target.identity = FileIdentity{};
}

// Copies text into out; false when it does not fit.
bool copyPath(char (&out)[outputPathCapacity], const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= outputPathCapacity) return false;
    std::memcpy(out, text, length + 1);
    return true;
}

// The reason outputFailureReason gives: static, set at most once per
// failure.
char failureReason[failureReasonCapacity];

std::size_t readFromStartOfStream(std::FILE* file, void* bytes, std::size_t capacity, bool& failed) {
    std::clearerr(file);
    const std::size_t got = std::fseek(file, 0, SEEK_SET) == 0 ? std::fread(bytes, 1, capacity, file) : 0;
    failed = std::ferror(file) != 0;
    return got;
}

// Records a temporary file found in the way, with what to do about it.
void noteTemporaryInTheWay(const char* temporary) {
    if (failureReason[0] != '\0') return;
    std::snprintf(failureReason, sizeof failureReason,
                  "'%s' is there already: another run is writing this file.", temporary);
}

bool temporaryInTheWay = false;

// The names the signal handler removes: pointers to the callers' buffers.
const char* volatile heldNames[heldTemporaryCapacity];
// The slots from heldEnd on are all empty; holdTemporary fills them in turn
// (those before it only when all are taken), so that holding and releasing
// a batch's names looks at few slots.
std::size_t heldEnd = 0;
std::size_t releaseHint = 0;
bool cleanupInstalled = false;

}  // namespace platform_detail

using namespace platform_detail;

bool temporaryNameOf(const char* target, char (&temporary)[outputPathCapacity]) {
    constexpr const char* suffix = ".tmp-quarn";
    constexpr std::size_t suffixLength = 10;
    constexpr std::size_t nameLimit = 255;
    constexpr std::size_t markLength = 9;  // "~" and 8 hex digits
    const std::size_t length = std::strlen(target);
    const std::size_t start = folderPartLength(target);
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
    // The name is whole before the handler can see it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (heldEnd < heldTemporaryCapacity) {
        heldNames[heldEnd++] = name;
        return;
    }
    for (const char* volatile& slot : heldNames) {
        if (slot == nullptr) {
            slot = name;
            return;
        }
    }
}

void releaseTemporary(const char* name) {
    // Names are mostly released in the order they were held: the slot after
    // the last one released is looked at first, every used one otherwise.
    if (releaseHint < heldEnd && heldNames[releaseHint] == name) {
        heldNames[releaseHint++] = nullptr;
    } else {
        for (std::size_t i = 0; i < heldEnd; ++i) {
            if (heldNames[i] != name) continue;
            heldNames[i] = nullptr;
            releaseHint = i + 1;
        }
    }
    while (heldEnd > 0 && heldNames[heldEnd - 1] == nullptr) --heldEnd;
    if (releaseHint > heldEnd) releaseHint = 0;
}

const char* outputFailureReason() {
    return failureReason;
}

void noteFailure() {
    if (failureReason[0] != '\0') return;
    const int error = errno;
    std::snprintf(failureReason, sizeof failureReason, "%s", error != 0 ? std::strerror(error) : "");
}

void noteFailureText(const char* text) {
    if (failureReason[0] == '\0') std::snprintf(failureReason, sizeof failureReason, "%s", text);
}

void clearFailureReason() {
    failureReason[0] = '\0';
}

bool folderRefusedNewFile() {
    return errno == EACCES || errno == EPERM;
}


bool syncFiles(std::FILE* const* files, std::size_t count) {
    return syncFilesUpTo(files, nullptr, count) == count;
}

bool temporaryWasInTheWay() {
    return temporaryInTheWay;
}

bool sameState(const FileState& a, const FileState& b) {
    return sameFile(a.identity, b.identity) &&
           (!a.identity.exists || (a.size == b.size && a.changed == b.changed && a.changedFraction == b.changedFraction));
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.exists == b.exists && (!a.exists || (a.device == b.device && a.file == b.file));
}

bool samePlace(const char* a, const char* b) {
    FileIdentity first;
    FileIdentity second;
    return readFileIdentity(a, first) && first.exists && readFileIdentity(b, second) && second.exists &&
           sameFile(first, second);
}

}  // namespace quarn
