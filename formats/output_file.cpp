/*
 * Writes an output through a temporary file, which is flushed, synced and closed before it takes
 * the target's place, so a failure before then leaves the target alone. One of the two open
 * functions fills an OutputFile, the caller writes to its stream, and commitOutputFile or
 * abandonOutputFile ends it. An output written in place has no temporary file, so abandoning it
 * takes nothing back.
 */
#include "formats/output_file.h"

#include <cstring>

#include "formats/platform.h"

namespace quarn {

namespace {

// openOutputFile and openReplacement: they differ only in what they open
// for an output written in place (a device): the output itself, or nothing.
bool openOutput(OutputFile& out, const char* path, bool openInPlace) {
    out = OutputFile{};
    static OutputTarget target;  // static: room for a long path
    const OutputKind kind = examineOutput(path, target);
    if (kind == OutputKind::refused) return false;
    std::memcpy(out.target, target.path, sizeof out.target);
    if (kind == OutputKind::inPlace) {
        out.inPlace = true;
        // Success with a null file: callers of openReplacement must look at inPlace before they
        // use the stream.
        if (!openInPlace) return true;
        out.file = std::fopen(path, "wb");
    } else {
        out.file = createTemporaryFile(target, out.temporary);
    }
    return out.file != nullptr;
}

}  // namespace

bool openOutputFile(OutputFile& out, const char* path) {
    return openOutput(out, path, true);
}

bool openReplacement(OutputFile& out, const char* path) {
    return openOutput(out, path, false);
}

bool closeWrittenFile(std::FILE* file) {
    // ferror also catches an earlier failed write, which a good last flush would hide.
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && closed;
}

bool commitOutputFile(OutputFile& out) {
    if (out.file == nullptr) return false;
    std::FILE* file = out.file;
    // Cleared first, so that a later abandonOutputFile cannot close the stream twice.
    out.file = nullptr;
    if (out.inPlace) return closeWrittenFile(file);
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const bool durable = flushed && syncFile(file);
    const bool closed = std::fclose(file) == 0;
    if (!(durable && closed && replaceFile(out.temporary, out.target))) {
        removeFile(out.temporary);
        out.temporary[0] = '\0';
        return false;
    }
    out.temporary[0] = '\0';
    return true;
}

void abandonOutputFile(OutputFile& out) {
    if (out.file != nullptr) std::fclose(out.file);
    out.file = nullptr;
    if (!out.inPlace && out.temporary[0] != '\0') removeFile(out.temporary);
    out.temporary[0] = '\0';
}

}  // namespace quarn
