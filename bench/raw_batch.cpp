#include "bench/raw_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace bench {

namespace {

constexpr std::size_t batchCapacity = 200;
constexpr std::size_t compareCapacity = 1 << 20;

// Every path, one after another, each ended by its zero byte.
char names[1 << 16];
std::size_t namesEnd = 0;

std::uint8_t there[compareCapacity + 1];
char attributeNames[1 << 16];
char attributeValue[1 << 16];

struct Output {
    const char* target;
    const char* temporary;
    const char* folder;
    bool existed;
    dev_t device;
    ino_t inode;
    int fd;  // -1: not written (holds its bytes already)
};
Output batch[batchCapacity];
std::size_t batchSize = 0;

bool started = false;
mode_t umaskBits;
uid_t user;
gid_t group;

bool copyAttributes(const char* target, int fd, ssize_t listed) {
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(attributeNames + at)) + 1) {
        const ssize_t size = getxattr(target, attributeNames + at, attributeValue, sizeof attributeValue);
        if (size < 0 || fsetxattr(fd, attributeNames + at, attributeValue, static_cast<std::size_t>(size), 0) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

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

std::size_t pathMark() {
    return namesEnd;
}

void dropPathsTo(std::size_t mark) {
    namesEnd = mark;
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
        if (n == 0 || static_cast<std::size_t>(n) < asked || got == room) break;
    }
    close(fd);
    return static_cast<long>(got);
}

bool addOutput(const char* target, const char* folder, const std::uint8_t* bytes, std::size_t size) {
    if (target == nullptr || batchSize == batchCapacity) return false;
    if (!started) {
        umaskBits = umask(0);
        umask(umaskBits);
        user = geteuid();
        group = getegid();
        started = true;
    }
    Output& out = batch[batchSize++];
    out = Output{target, keepPath(target, ".tmp-quarn", ""), folder, false, 0, 0, -1};
    if (out.temporary == nullptr) return false;
    struct stat old {};
    out.existed = lstat(target, &old) == 0;
    if (out.existed) {
        out.device = old.st_dev;
        out.inode = old.st_ino;
        if (static_cast<std::size_t>(old.st_size) == size && size <= compareCapacity) {
            const long got = readAll(target, there, size + 1);
            if (got == static_cast<long>(size) && std::memcmp(there, bytes, size) == 0) return true;
        }
    }
    const mode_t final = out.existed ? old.st_mode & 07777 : 0666 & ~umaskBits;
    const bool chown = out.existed && (old.st_uid != user || old.st_gid != group);
    const ssize_t listed = out.existed ? listxattr(target, attributeNames, sizeof attributeNames) : 0;
    const bool plain = !chown && listed <= 0;
    out.fd = open(out.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, plain ? final : 0600);
    if (out.fd < 0) return false;
    if (chown && fchown(out.fd, old.st_uid, old.st_gid) != 0 && fchown(out.fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        return false;
    }
    if (listed > 0 && !copyAttributes(target, out.fd, listed)) return false;
    if ((!plain || (final & umaskBits) != 0) && fchmod(out.fd, final) != 0) return false;
    return writeAll(out.fd, bytes, size);
}

bool commitBatch() {
    int any = -1;
    for (std::size_t i = 0; i < batchSize; ++i) {
        if (batch[i].fd >= 0) any = batch[i].fd;
    }
    if (any < 0) return true;
    if (syncfs(any) != 0) return false;
    for (std::size_t i = 0; i < batchSize; ++i) {
        if (batch[i].fd >= 0 && close(batch[i].fd) != 0) return false;
    }
    for (std::size_t i = 0; i < batchSize; ++i) {
        const Output& out = batch[i];
        if (out.fd < 0) continue;
        struct stat now {};
        const bool present = lstat(out.target, &now) == 0;
        if (present != out.existed || (present && (now.st_dev != out.device || now.st_ino != out.inode))) return false;
    }
    for (std::size_t i = 0; i < batchSize; ++i) {
        if (batch[i].fd >= 0 && rename(batch[i].temporary, batch[i].target) != 0) return false;
    }
    // Each folder once (the batch's outputs are grouped by folder).
    const char* synced = nullptr;
    for (std::size_t i = 0; i < batchSize; ++i) {
        const Output& out = batch[i];
        if (out.fd < 0 || (synced != nullptr && std::strcmp(synced, out.folder) == 0)) continue;
        synced = out.folder;
        const int folder = open(out.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)fsync(folder);
            close(folder);
        }
    }
    return true;
}

}  // namespace bench
