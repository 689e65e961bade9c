// The tight floor of a Quarnpack run: the same work with the same
// guarantees, in raw system calls and nothing else (no stdio, linked
// statically where the toolchain allows). It reads the 160 Q16 files and
// the ROM; for each Q32 file and the ROM it looks at the old file once
// (lstat), leaves an output alone that holds its new bytes already (one
// compare read, when the sizes agree), else writes the new bytes to an
// exclusive temporary file beside it that gets the old file's owner and
// group, extended attributes and permission bits (created with its final
// mode when there is no owner to change and no attribute to copy); then one
// syncfs for them all, the closes, a check that each target is still the
// file looked at, the renames and a folder sync; then the log and the
// console text. What it writes comes from floor-outputs.bin (see
// floor.cpp), not from a block set. The paths are kept in one buffer, each
// as long as it is.
//
//   tight_floor WORKSPACE REFERENCE
//
// Exits with status 1 after a complete run, 0 after a failure, as
// Quarnpack does. Linux only; outputs are regular files (no links).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int areas = 160;
constexpr int outputs = areas + 1;  // slot 0 the ROM, then the Q32 files: Quarnpack's batch order
constexpr std::size_t q32Size = 512;
constexpr std::size_t q16Size = 2048;
constexpr std::size_t tableSize = 0x3400;
constexpr long tableOffsets[4] = {0x18000, 0x1B400, 0x20000, 0x23400};
constexpr std::size_t headerSize = 8;
constexpr std::size_t bundleCapacity = 1 << 20;
constexpr std::size_t romCapacity = 16 << 20;

std::uint8_t bundle[bundleCapacity];
std::uint8_t rom[romCapacity];
std::uint8_t there[q32Size + 1];
char attributeNames[1 << 16];
char attributeValue[1 << 16];

// Every path, one after another, each ended by its zero byte.
char names[1 << 16];
std::size_t namesEnd = 0;

// One output of the batch.
struct Output {
    const char* target;
    const char* temporary;
    const std::uint8_t* bytes;
    std::size_t size;
    bool existed;
    dev_t device;
    ino_t inode;
    int fd;  // -1: not written (holds its bytes already)
};
Output batch[outputs];

// Appends the parts to names as one path; null when it is full.
const char* keepPath(const char* a, const char* b, const char* c) {
    const std::size_t start = namesEnd;
    for (const char* part : {a, b, c}) {
        const std::size_t length = std::strlen(part);
        if (namesEnd + length + 1 > sizeof names) return nullptr;
        std::memcpy(names + namesEnd, part, length);
        namesEnd += length;
    }
    names[namesEnd++] = '\0';
    return names + start;
}

std::size_t le32(const std::uint8_t* p) {
    return std::size_t{p[0]} | std::size_t{p[1]} << 8 | std::size_t{p[2]} << 16 | std::size_t{p[3]} << 24;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to room bytes of path; -1 on failure.
long readAll(const char* path, std::uint8_t* out, std::size_t room) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, out + got, room - got);
        if (n < 0) {
            close(fd);
            return -1;
        }
        const std::size_t asked = room - got;
        got += static_cast<std::size_t>(n);
        // A regular file reads short only at its end.
        if (n == 0 || static_cast<std::size_t>(n) == asked || got == room) break;
    }
    close(fd);
    return static_cast<long>(got);
}

// Copies the extended attributes of target to fd; false on failure.
bool copyAttributes(const char* target, int fd, ssize_t listed) {
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(attributeNames + at)) + 1) {
        const ssize_t size = getxattr(target, attributeNames + at, attributeValue, sizeof attributeValue);
        if (size < 0 || fsetxattr(fd, attributeNames + at, attributeValue, static_cast<std::size_t>(size), 0) != 0) {
            return false;
        }
    }
    return true;
}

// Puts the output's new bytes in its temporary file, unless the target
// holds them already.
bool prepare(Output& out, mode_t umaskBits, uid_t user, gid_t group) {
    out.fd = -1;
    struct stat old {};
    out.existed = lstat(out.target, &old) == 0;
    if (out.existed) {
        out.device = old.st_dev;
        out.inode = old.st_ino;
        if (static_cast<std::size_t>(old.st_size) == out.size && out.size <= q32Size) {
            const long got = readAll(out.target, there, out.size + 1);
            if (got == static_cast<long>(out.size) && std::memcmp(there, out.bytes, out.size) == 0) return true;
        }
    }
    const mode_t final = out.existed ? old.st_mode & 07777 : 0666 & ~umaskBits;
    const bool chown = out.existed && (old.st_uid != user || old.st_gid != group);
    const ssize_t listed = out.existed ? listxattr(out.target, attributeNames, sizeof attributeNames) : 0;
    const bool plain = !chown && listed <= 0;
    out.fd = open(out.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, plain ? final : 0600);
    if (out.fd < 0) return false;
    if (chown && fchown(out.fd, old.st_uid, old.st_gid) != 0 && fchown(out.fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        return false;
    }
    if (listed > 0 && !copyAttributes(out.target, out.fd, listed)) return false;
    if ((!plain || (final & umaskBits) != 0) && fchmod(out.fd, final) != 0) return false;
    return writeAll(out.fd, out.bytes, out.size);
}

bool run(const char* workspace, const char* reference) {
    const char* bundlePath = keepPath(reference, "/", "floor-outputs.bin");
    const long size = bundlePath == nullptr ? -1 : readAll(bundlePath, bundle, sizeof bundle);
    if (size < static_cast<long>(headerSize)) return false;
    const std::size_t logSize = le32(bundle);
    const std::size_t consoleSize = le32(bundle + 4);
    const std::uint8_t* q32 = bundle + headerSize;
    const std::uint8_t* tables = q32 + areas * q32Size;
    const std::uint8_t* log = tables + 4 * tableSize;
    const std::uint8_t* console = log + logSize;
    const mode_t umaskBits = umask(0);
    umask(umaskBits);
    const uid_t user = geteuid();
    const gid_t group = getegid();

    std::uint8_t q16[q16Size];
    char name[16];
    for (int area = 0; area < areas; ++area) {
        std::snprintf(name, sizeof name, "/OW%03d.q16", area);
        const char* q16Path = keepPath(workspace, name, "");
        if (q16Path == nullptr || readAll(q16Path, q16, sizeof q16) != static_cast<long>(q16Size)) return false;
        namesEnd -= std::strlen(q16Path) + 1;  // read once: its room is the next path's
    }
    const char* romPath = keepPath(workspace, "/", "overworld.sfc");
    const long romSize = romPath == nullptr ? -1 : readAll(romPath, rom, sizeof rom);
    if (romSize < 0x26800) return false;
    // Quarnpack compares the ROM's tables with the new ones first.
    bool romChanged = false;
    for (int q = 0; q < 4; ++q) {
        romChanged = romChanged || std::memcmp(rom + tableOffsets[q], tables + q * tableSize, tableSize) != 0;
        std::memcpy(rom + tableOffsets[q], tables + q * tableSize, tableSize);
    }
    batch[0] = Output{romPath, keepPath(romPath, ".tmp-quarn", ""), rom, static_cast<std::size_t>(romSize), false, 0, 0, -1};
    for (int area = 0; area < areas; ++area) {
        std::snprintf(name, sizeof name, "/OW%03d.q32", area);
        const char* target = keepPath(workspace, name, "");
        batch[area + 1] = Output{target, keepPath(workspace, name, ".tmp-quarn"),
                                 q32 + static_cast<std::size_t>(area) * q32Size, q32Size, false, 0, 0, -1};
    }
    for (int i = romChanged ? 0 : 1; i < outputs; ++i) {
        if (batch[i].target == nullptr || batch[i].temporary == nullptr || !prepare(batch[i], umaskBits, user, group)) {
            return false;
        }
    }

    int any = -1;
    for (const Output& out : batch) {
        if (out.fd >= 0) any = out.fd;
    }
    if (any >= 0 && syncfs(any) != 0) return false;
    for (const Output& out : batch) {
        if (out.fd >= 0 && close(out.fd) != 0) return false;
    }
    for (const Output& out : batch) {
        if (out.fd < 0) continue;
        struct stat now {};
        const bool there = lstat(out.target, &now) == 0;
        if (there != out.existed || (there && (now.st_dev != out.device || now.st_ino != out.inode))) return false;
    }
    for (const Output& out : batch) {
        if (out.fd >= 0 && rename(out.temporary, out.target) != 0) return false;
    }
    if (any >= 0) {
        const int folder = open(workspace, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)fsync(folder);
            close(folder);
        }
    }

    const char* logPath = keepPath(workspace, "/", "Quarnpack-log.txt");
    const int logFd = logPath == nullptr ? -1 : open(logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (logFd < 0 || !writeAll(logFd, log, logSize) || close(logFd) != 0) return false;
    return writeAll(1, console, consoleSize);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 0;
    return run(argv[1], argv[2]) ? 1 : 0;
}
