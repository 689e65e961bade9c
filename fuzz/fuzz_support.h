// Shared by the fuzz targets: property checks that abort (libFuzzer reports
// an abort as a crash and saves the input) and a scratch folder. Files and
// what the formats must hold come from tests/support and tests/model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "tests/model/model.h"
#include "tests/support/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quarn::fuzz {

[[noreturn]] void fail(const char* condition, const char* file, int line);

#define QUARN_FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::quarn::fuzz::fail(#condition, __FILE__, __LINE__))

// A folder of this process under the system's temporary folder, removed
// when the process ends normally.
const std::filesystem::path& scratchDir();

}  // namespace quarn::fuzz
