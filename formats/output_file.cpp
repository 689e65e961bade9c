#include "formats/output_file.h"

#include <cstring>

#include "formats/platform.h"

namespace quarn {

namespace {

// Opens the temporary file beside a target that examineOutput passed.
bool openTemporary(OutputFile& out, const OutputTarget& target) {
    std::memcpy(out.target, target.path, sizeof out.target);
    out.file = createTemporaryFile(target, out.temporary);
    return out.file != nullptr;
}

}  // namespace

bool openOutputFile(OutputFile& out, const char* path) {
    out = OutputFile{};
    static OutputTarget target;  // static: room for a long path
    switch (examineOutput(path, target)) {
    case OutputKind::refused:
        return false;
    case OutputKind::inPlace:
        std::memcpy(out.target, target.path, sizeof out.target);
        out.inPlace = true;
        out.file = std::fopen(path, "wb");
        return out.file != nullptr;
    case OutputKind::replaced:
        break;
    }
    return openTemporary(out, target);
}

bool openReplacement(OutputFile& out, const char* path) {
    out = OutputFile{};
    static OutputTarget target;
    switch (examineOutput(path, target)) {
    case OutputKind::refused:
        return false;
    case OutputKind::inPlace:
        std::memcpy(out.target, target.path, sizeof out.target);
        out.inPlace = true;
        return true;
    case OutputKind::replaced:
        break;
    }
    return openTemporary(out, target);
}

bool closeWrittenFile(std::FILE* file) {
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && closed;
}

bool commitOutputFile(OutputFile& out) {
    if (out.file == nullptr) return false;
    std::FILE* file = out.file;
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
