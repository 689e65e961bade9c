// Shared by the fuzz targets: property checks that abort (libFuzzer reports
// an abort as a crash and saves the input), a scratch folder, and what the
// formats must hold, worked out here independently of formats/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/q16.h"
#include "tests/model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quarn::fuzz {

[[noreturn]] void fail(const char* condition, const char* file, int line);

#define QUARN_FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::quarn::fuzz::fail(#condition, __FILE__, __LINE__))

// A folder of this process under the system's temporary folder, removed
// when the process ends normally.
const std::filesystem::path& scratchDir();

// A binary stream open for update, kept for the whole process: tmpfile(),
// or a file in the scratch folder where tmpfile() is not allowed.
std::FILE* scratchStream();

// Replaces the file by a new one holding exactly these bytes.
void writeWholeFile(const std::filesystem::path& path, const void* data, std::size_t size);
// The whole content of a file.
std::string readWholeFile(const std::filesystem::path& path);

// The grid a Q16 file holds: cell (row, column) is quadrant
// 2 * (row % 2) + column % 2 of record 16 * (row / 2) + column / 2,
// big-endian at offset 8 * record + 2 * quadrant.
AreaGrid gridOfQ16(const Q16Bytes& bytes);

}  // namespace quarn::fuzz
