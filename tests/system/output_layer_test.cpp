// Two small judgements of the output layer: whether a file holds an
// output's bytes already (then it is not written again), and the temporary
// name of an output whose name is too long for ".tmp-quarn".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "system/output_file.h"
#include "system/platform.h"
#include "tests/support/support.h"

namespace quarn {
namespace {

using test::Bytes;

// Sizes around the 16 KiB that fileHolds reads at a time; the file is the
// bytes as they are, one byte longer, one shorter, its last byte changed.
TEST(FileHolds, OnlyExactlyTheBytes) {
    const test::TempDir dir;
    const std::string path = (dir / "out").string();
    for (const std::size_t size : {std::size_t{0}, std::size_t{512}, std::size_t{2507}, std::size_t{16383},
                                   std::size_t{16384}, std::size_t{16385}, std::size_t{40000}}) {
        SCOPED_TRACE(size);
        // One byte more than size, so that no pointer is null (memcmp's rule).
        Bytes longer = test::randomBytes(size + 1, static_cast<std::uint32_t>(size));
        const Bytes bytes(longer.begin(), longer.end() - 1);
        test::writeFile(path, bytes);
        EXPECT_TRUE(fileHolds(path.c_str(), longer.data(), size));
        test::writeFile(path, longer);
        EXPECT_FALSE(fileHolds(path.c_str(), longer.data(), size)) << "one byte longer";
        if (size == 0) continue;
        test::writeFile(path, Bytes(bytes.begin(), bytes.end() - 1));
        EXPECT_FALSE(fileHolds(path.c_str(), longer.data(), size)) << "one byte shorter";
        Bytes changed = bytes;
        changed.back() ^= 0x01;
        test::writeFile(path, changed);
        EXPECT_FALSE(fileHolds(path.c_str(), longer.data(), size)) << "last byte changed";
    }
    EXPECT_FALSE(fileHolds((dir / "missing").string().c_str(), "", 0));
}

// FNV-1a, 32 bits, of the name's bytes: the mark of a cut name.
std::string fnv1a(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return hex;
}

// A file name of 250 bytes and more cannot take ".tmp-quarn" within the 255
// bytes a folder allows: it is cut to at most 236 bytes, never inside a
// UTF-8 character, and marked. Each name is one ASCII letter and then
// characters of 2, 3 or 4 bytes, so that byte 236 falls inside one.
TEST(TemporaryNameOf, LongNameIsCutAtAWholeCharacter) {
    const struct {
        const char* character;
        std::size_t count;
        std::size_t kept;  // bytes of the name before the mark
    } cases[] = {
        {"\xC3\xA9", 125, 1 + 2 * 117},          // é: 1 + 234 bytes
        {"\xE6\x9D\xB1", 84, 1 + 3 * 78},        // 東: 1 + 234 bytes
        {"\xF0\x9F\x97\xBA", 63, 1 + 4 * 58},    // 🗺: 1 + 232 bytes
    };
    for (const auto& c : cases) {
        for (const std::string& folder : {std::string(), std::string("maps") + pathSeparator}) {
            std::string name = "a";
            for (std::size_t k = 0; k < c.count; ++k) name += c.character;
            SCOPED_TRACE(std::to_string(name.size()) + " bytes in '" + folder + "'");
            char temporary[outputPathCapacity];
            ASSERT_TRUE(temporaryNameOf((folder + name).c_str(), temporary));
            EXPECT_EQ(std::string(temporary), folder + name.substr(0, c.kept) + "~" + fnv1a(name) + ".tmp-quarn");
        }
    }
    // A name that leaves room is only followed by the suffix.
    char temporary[outputPathCapacity];
    const std::string name = std::string(245, 'n');
    ASSERT_TRUE(temporaryNameOf(name.c_str(), temporary));
    EXPECT_EQ(std::string(temporary), name + ".tmp-quarn");
}

}  // namespace
}  // namespace quarn
