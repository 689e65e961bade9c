// The floor of a converter run: the same file work without the conversion.
// Reads a file of the output's size in one request and writes it whole
// through the programs' output layer (a temporary file beside the output,
// flushed, made durable, renamed over it).
//
//   quarn_bench_copy_floor SOURCE OUTPUT      exit status 1 after success
#include <cstddef>
#include <cstdio>

#include "system/output_file.h"

int main(int argc, char** argv) {
    if (argc != 3) return 0;
    static unsigned char bytes[8192];
    std::FILE* source = std::fopen(argv[1], "rb");
    if (source == nullptr) return 0;
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, source);
    std::fclose(source);
    static quarn::OutputFile output;
    if (!quarn::openOutputFile(output, argv[2])) return 0;
    if (std::fwrite(bytes, 1, size, output.file) != size) {
        quarn::abandonOutputFile(output);
        return 0;
    }
    return quarn::commitOutputFile(output) ? 1 : 0;
}
