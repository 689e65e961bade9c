#include "formats/output_file.h"

#include <cstring>

namespace quarn {

// A first, in-place form of the layer: the target is opened with "wb".
bool openOutputFile(OutputFile& out, const char* path) {
    out = OutputFile{};
    const std::size_t length = std::strlen(path);
    if (length >= outputPathCapacity) return false;
    std::memcpy(out.target, path, length + 1);
    out.inPlace = true;
    out.file = std::fopen(path, "wb");
    return out.file != nullptr;
}

bool commitOutputFile(OutputFile& out) {
    if (out.file == nullptr) return false;
    const bool flushed = std::fflush(out.file) == 0 && std::ferror(out.file) == 0;
    const bool closed = std::fclose(out.file) == 0;
    out.file = nullptr;
    return flushed && closed;
}

void abandonOutputFile(OutputFile& out) {
    if (out.file != nullptr) std::fclose(out.file);
    out.file = nullptr;
}

}  // namespace quarn
