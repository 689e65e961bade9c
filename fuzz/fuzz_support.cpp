#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace quarn::fuzz {

namespace fs = std::filesystem;

void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

namespace {

struct Scratch {
    fs::path path;
    Scratch() {
        std::random_device device;
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            const fs::path candidate = fs::temp_directory_path() / ("quarn-fuzz-" + std::to_string(device()));
            if (fs::create_directory(candidate)) path = candidate;
        }
        if (path.empty()) throw std::runtime_error("cannot create a scratch folder");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

const fs::path& scratchDir() {
    static const Scratch scratch;
    return scratch.path;
}

std::FILE* scratchStream() {
    static std::FILE* const stream = [] {
        std::FILE* file = std::tmpfile();
        if (file == nullptr) file = std::fopen((scratchDir() / "stream.bin").string().c_str(), "w+b");
        if (file == nullptr) fail("a scratch stream can be opened", __FILE__, __LINE__);
        return file;
    }();
    return stream;
}

void writeWholeFile(const fs::path& path, const void* data, std::size_t size) {
    // A new file, not an old one cut to length: some file systems flush a
    // file that was truncated when it is closed, which costs far more.
    std::remove(path.string().c_str());
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) fail("a scratch file can be created", __FILE__, __LINE__);
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) fail("a scratch file can be written", __FILE__, __LINE__);
}

std::string readWholeFile(const fs::path& path) {
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) fail("a scratch file can be opened", __FILE__, __LINE__);
    std::string content;
    char buffer[8192];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    std::fclose(file);
    return content;
}

AreaGrid gridOfQ16(const Q16Bytes& bytes) {
    AreaGrid grid{};
    for (std::size_t row = 0; row < 32; ++row) {
        for (std::size_t column = 0; column < 32; ++column) {
            const std::size_t record = 16 * (row / 2) + column / 2;
            const std::size_t at = 8 * record + 2 * (2 * (row % 2) + column % 2);
            grid[32 * row + column] = static_cast<TileNumber>(bytes[at] << 8 | bytes[at + 1]);
        }
    }
    return grid;
}

}  // namespace quarn::fuzz
