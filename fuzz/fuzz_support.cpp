#include "fuzz/fuzz_support.h"

#include <cstdlib>

namespace quarn::fuzz {

namespace fs = std::filesystem;

void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

const fs::path& scratchDir() {
    static const test::TempDir scratch;
    return scratch.path();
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

}  // namespace quarn::fuzz
