/*
 * Starts Tiled and tmxrasterizer with a home of the tests' own. Both runners first make that home
 * under the given folder and point the environment at it, then start the program, through a
 * timeout tool where one is configured. The environment is this process's own, so the settings
 * stay in force after the run.
 */
#include "tests/support/tiled.h"

#include <cstdlib>

namespace quarn::test {

namespace fs = std::filesystem;

std::string tiledProgram() {
    return TILED_EXE;
}

const char* tiledMissing() {
    return TILED_MISSING;
}

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    // An empty value removes the variable here, while setenv below keeps it, set to nothing.
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

namespace {

// The folders of a Tiled of the tests' own in dir; returns its extensions folder.
fs::path privateHome(const fs::path& dir) {
    const fs::path home = dir / "tiled-home";
    const fs::path runtime = home / "runtime";
    fs::create_directories(runtime);
    // The XDG rules want the runtime folder open to its owner alone, whatever the umask left.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setEnvironment("QT_QPA_PLATFORM", "offscreen");
    setEnvironment("XDG_RUNTIME_DIR", runtime.string());
    setEnvironment("XDG_CONFIG_HOME", (home / "config").string());
    setEnvironment("XDG_DATA_HOME", (home / "data").string());
    setEnvironment("XDG_CACHE_HOME", (home / "cache").string());
    const fs::path extensions = home / "config" / "tiled" / "extensions";
    fs::create_directories(extensions);
    return extensions;
}

RunResult runHeadless(const std::string& program, const fs::path& dir, const std::vector<std::string>& args,
                      int timeoutSeconds) {
    // A program that hangs (on a dialog nobody answers, say) is ended.
    const std::string timeout = TIMEOUT_EXE;
    if (timeout.empty()) return runProgram(program, args, dir, true);
    // At timeoutSeconds the program is asked to end, and 10 seconds later it is killed if it still
    // runs.
    std::vector<std::string> command = {"--kill-after=10", std::to_string(timeoutSeconds), program};
    command.insert(command.end(), args.begin(), args.end());
    return runProgram(timeout, command, dir, true);
}

}  // namespace

RunResult runTiled(const fs::path& dir, const std::vector<std::string>& args, const std::vector<fs::path>& extensions,
                   int timeoutSeconds) {
    const fs::path extensionsFolder = privateHome(dir);
    for (const fs::path& script : extensions) {
        // Scripts are stored by file name alone, so of two with the same name the later one stays.
        fs::copy_file(script, extensionsFolder / script.filename(), fs::copy_options::overwrite_existing);
    }
    return runHeadless(tiledProgram(), dir, args, timeoutSeconds);
}

RunResult runTmxrasterizer(const fs::path& dir, const std::vector<std::string>& args) {
    privateHome(dir);
    return runHeadless(TMXRASTERIZER_EXE, dir, args, 120);
}

}  // namespace quarn::test
