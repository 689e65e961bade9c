/*
 * Reports a failed property on stderr and aborts, and creates the scratch folder on first use.
 */
#include "fuzz/fuzz_support.h"

#include <cstdlib>

namespace quarn::fuzz {

namespace fs = std::filesystem;

void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::fflush(stderr);
    // abort runs no static destructors, so the scratch folder stays.
    std::abort();
}

const fs::path& scratchDir() {
    static const test::TempDir scratch;
    return scratch.path();
}

}  // namespace quarn::fuzz
