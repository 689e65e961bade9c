// Without libFuzzer, a fuzz target is a plain program that replays inputs:
// every file named on the command line and every file in a named folder,
// in name order. It fails when a folder holds no input at all.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "replay") << " INPUT_OR_FOLDER...\n";
        return 2;
    }
    std::vector<fs::path> inputs;
    try {
        for (int i = 1; i < argc; ++i) {
            const fs::path arg = argv[i];
            if (!fs::is_directory(arg)) {
                inputs.push_back(arg);
                continue;
            }
            std::vector<fs::path> found;
            for (const fs::directory_entry& entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file()) found.push_back(entry.path());
            }
            if (found.empty()) {
                std::cerr << "no inputs in " << arg.string() << "\n";
                return 1;
            }
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        }
        for (const fs::path& input : inputs) {
            std::ifstream in(input, std::ios::binary);
            if (!in) {
                std::cerr << "cannot read " << input.string() << "\n";
                return 1;
            }
            const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::cerr << "replaying " << input.string() << " (" << bytes.size() << " bytes)" << std::endl;
            // libFuzzer never passes a null pointer, not even for an empty input.
            const unsigned char none = 0;
            LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
        }
    } catch (const std::exception& e) {
        std::cerr << "replay: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "replayed " << inputs.size() << " inputs\n";
    return 0;
}
