#include "system/output_file.h"

#include <cstring>

#include "system/platform.h"

namespace quarn {

namespace {

// openOutputFile and openReplacement: they differ only in what they open
// for an output written in place (a device): the output itself, or nothing.
bool openOutput(OutputFile& out, const char* path, bool openInPlace) {
    out = OutputFile{};
    clearFailureReason();
    static OutputTarget target;  // static: room for a long path
    const OutputKind kind = examineOutput(path, target);
    if (kind == OutputKind::refused) return false;
    std::memcpy(out.target, target.path, sizeof out.target);
    out.targetIdentity = target.identity;
    out.writeBack = target.links > 1;
    if (kind == OutputKind::inPlace) {
        out.inPlace = true;
        if (!openInPlace) return true;
        out.file = openFile(path, "wb");
    } else {
        out.file = createTemporaryFile(target, out.temporary);
        if (out.file == nullptr && target.exists && folderRefusedNewFile()) {
            out.file = createTemporaryFileElsewhere(target, out.temporary);
            out.copyElsewhere = out.writeBack = out.file != nullptr;
        }
        if (out.file != nullptr) holdTemporary(out.temporary);
    }
    if (out.file == nullptr) return false;
    // Unbuffered: every file is written in a few large requests, each of
    // which goes to the system as it is, and no stream needs a buffer.
    std::setvbuf(out.file, nullptr, _IONBF, 0);
    return true;
}

// Whether the target of every file not written in place is still the file
// it was when opened; false names the first that is not in result.
bool targetsUnchanged(OutputFile* files, std::size_t count, BatchCommit& result) {
    for (std::size_t i = 0; i < count; ++i) {
        OutputFile& out = files[i];
        if (out.inPlace) continue;
        FileIdentity now;
        if (!readFileIdentity(out.target, now) || !sameFile(out.targetIdentity, now)) {
            out.changed = true;
            result = BatchCommit{false, i, 0, true};
            return false;
        }
    }
    return true;
}

// Puts the complete temporary file of out in place of its target: renamed
// over it, or for a target with other names, one in a folder that takes no
// new file or one that cannot be renamed over (bind-mounted), written back
// into it and then removed. A write-back that fails leaves the temporary
// file.
bool placeOutput(OutputFile& out) {
    const char* const line = "%s: written in place from a complete copy (%s)\n";
    if (!out.writeBack) {
        if (renameOver(out.temporary, out.target)) return true;
        if (!out.targetIdentity.exists || !renameRefusedForTarget()) return false;
        std::printf(line, out.target, "it cannot be renamed over");
    } else if (out.copyElsewhere) {
        std::printf(line, out.target, "its folder takes no new file");
    }
    if (!writeBackInto(out.temporary, out.target)) {
        out.temporary[0] = '\0';
        return false;
    }
    removeFile(out.temporary);
    return true;
}

}  // namespace

bool openOutputFile(OutputFile& out, const char* path) {
    return openOutput(out, path, true);
}

bool openReplacement(OutputFile& out, const char* path) {
    return openOutput(out, path, false);
}

bool fileHolds(const char* path, const void* bytes, std::size_t size) {
    static unsigned char there[16384];
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const unsigned char* expected = static_cast<const unsigned char*>(bytes);
    bool same = true;
    for (std::size_t at = 0; same;) {
        const std::size_t left = size - at;
        // The last request asks one byte more than is left, to tell a longer file.
        const std::size_t want = left < sizeof there ? left + 1 : sizeof there;
        const std::size_t got = std::fread(there, 1, want, file);
        if (left < sizeof there) {
            same = got == left && std::memcmp(there, expected + at, left) == 0;
            break;
        }
        same = got == want && std::memcmp(there, expected + at, want) == 0;
        at += want;
    }
    std::fclose(file);
    return same;
}

bool closeWrittenFile(std::FILE* file) {
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && closed;
}

bool commitOutputFile(OutputFile& out) {
    return commitOutputFiles(&out, 1).ok;
}

BatchCommit commitOutputFiles(OutputFile* files, std::size_t count) {
    // Round one: everything written, durable and closed before any target
    // changes. The streams to sync go in a fixed list; in-place outputs are
    // only closed.
    constexpr std::size_t chunk = 256;
    std::FILE* streams[chunk];
    std::size_t owners[chunk];  // the file of each stream
    BatchCommit result{true, 0, 0};
    clearFailureReason();
    for (std::size_t from = 0; from < count && result.ok; from += chunk) {
        const std::size_t to = count - from < chunk ? count : from + chunk;
        std::size_t streamCount = 0;
        for (std::size_t i = from; i < to && result.ok; ++i) {
            OutputFile& out = files[i];
            if (out.file == nullptr || std::fflush(out.file) != 0 || std::ferror(out.file) != 0) {
                noteFailure();
                result = BatchCommit{false, i, 0};
            } else if (!out.inPlace) {
                owners[streamCount] = i;
                streams[streamCount++] = out.file;
            }
        }
        if (result.ok) {
            const std::size_t synced = syncFilesUpTo(streams, streamCount);
            if (synced != streamCount) {
                noteFailure();
                result = BatchCommit{false, owners[synced], 0};
            }
        }
        for (std::size_t i = from; i < to && result.ok; ++i) {
            std::FILE* file = files[i].file;
            files[i].file = nullptr;
            if (std::fclose(file) != 0) {
                noteFailure();
                result = BatchCommit{false, i, 0};
            }
        }
    }
    if (!result.ok || !targetsUnchanged(files, count, result)) {
        for (std::size_t i = 0; i < count; ++i) abandonOutputFile(files[i]);
        return result;
    }
    // Round two: the renames, then each folder's once. A signal waits for
    // the last rename.
    deferSignals(true);
    for (std::size_t i = 0; i < count; ++i) {
        OutputFile& out = files[i];
        if (out.inPlace) continue;
        if (!placeOutput(out)) {
            noteRenameFailure();
            result = BatchCommit{false, i, i};
            break;
        }
        out.temporary[0] = '\0';
        releaseTemporary(out.temporary);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!result.ok && i >= result.failed) {
            abandonOutputFile(files[i]);
        } else if (!files[i].inPlace && (i == 0 || !sameFolder(files[i].target, files[i - 1].target))) {
            syncFolderOf(files[i].target);
        }
    }
    deferSignals(false);
    return result;
}

void abandonOutputFile(OutputFile& out) {
    if (out.file != nullptr) std::fclose(out.file);
    out.file = nullptr;
    if (!out.inPlace && out.temporary[0] != '\0') removeFile(out.temporary);
    out.temporary[0] = '\0';
    releaseTemporary(out.temporary);
}

}  // namespace quarn
