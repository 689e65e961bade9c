// Runs the real Tiled and its tmxrasterizer headless for the tests, with
// settings of their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace quarn::test {

// Path of the Tiled program, or empty when the tests cannot run it (nor
// tmxrasterizer).
std::string tiledProgram();
// Why tiledProgram() is empty.
const char* tiledMissing();

// Runs Tiled in dir with args, e.g. --export-map FORMAT FROM TO: on Qt's
// offscreen platform, with configuration, data and runtime folders of its
// own under dir (no settings, session or extension of the user's counts),
// the given extension scripts copied into its extensions folder first, and
// for at most timeoutSeconds. The output holds standard error too.
RunResult runTiled(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::vector<std::filesystem::path>& extensions = {}, int timeoutSeconds = 120);

// Sets an environment variable of this process (and so of the programs it starts).
void setEnvironment(const char* name, const std::string& value);

// Runs tmxrasterizer in dir with args the same way.
RunResult runTmxrasterizer(const std::filesystem::path& dir, const std::vector<std::string>& args);

}  // namespace quarn::test
