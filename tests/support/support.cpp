/*
 * Gives the tests their surroundings: scratch folders, whole-file reads and writes, snapshots of a
 * folder, and runs of a program with its output and exit status. On POSIX systems each run goes
 * through runProgramWith, which builds one shell command from a ShellRun: setup, then wrapper,
 * program and arguments, then redirections. underStrace, fileSizeLimit and asUser only supply
 * parts of such a command and start nothing themselves. On Windows runProgram builds a cmd.exe
 * command instead, and runProgramWith throws.
 */
#include "tests/support/support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quarn::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("quarn-test-" + std::to_string(device()));
        // False means the folder already exists, so another number is tried and two tests never
        // share a folder; other failures throw at once.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

TempDir::~TempDir() {
    // With an error_code nothing is thrown, as an exception leaving a destructor would end the
    // process. A folder that cannot be removed is left behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const void* data, std::size_t size) {
    std::error_code ignored;
    // Removing the old file first sends the data to a new one, so another hard link to the old
    // file keeps its bytes. symlink_status does not follow links: a link stays and is written
    // through.
    if (fs::is_regular_file(fs::symlink_status(path, ignored))) fs::remove(path, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closed before the check, since buffered data may reach the disk, and fail, only now.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string areaName(int area, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "OW%03d%s", area, extension);
    return name;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    writeFile(path, bytes.data(), bytes.size());
}

void writeFile(const fs::path& path, const std::string& text) {
    writeFile(path, text.data(), text.size());
}

std::string readText(const fs::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

const char* fullDevice() {
    // On Linux each write to this device fails with ENOSPC, as on a full disk.
    return "/dev/full";
}

ShellRun underStrace(const std::vector<std::string>& options) {
    // LeakSanitizer does not work under ptrace, which strace uses, so leak checks are turned off;
    // options already in ASAN_OPTIONS are kept in front. The trace goes to /dev/null unless the
    // caller's options, which come later, name another -o.
    ShellRun shell{"export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"",
                   {"strace", "-f", "-qq", "-o", "/dev/null"}, ""};
    shell.wrapper.insert(shell.wrapper.end(), options.begin(), options.end());
    return shell;
}

bool straceInstalled() {
    return std::system("command -v strace >/dev/null 2>&1") == 0;
}

bool linkToFullDevice(const fs::path& link) {
    std::error_code error;
    fs::create_symlink(fullDevice(), link, error);
    return !error;
}

std::vector<std::string> temporaryFiles(const fs::path& dir) {
    std::vector<std::string> names;
    // The order of the entries is unspecified, so several names need sorting before they are
    // compared.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
            names.push_back(entry.path().lexically_relative(dir).generic_string());
        }
    }
    return names;
}

Snapshot snapshot(const fs::path& dir, const std::string& leftOut) {
    Snapshot files;
    // An explicit iterator, because skipping a folder's contents needs disable_recursion_pending
    // on the iterator itself. Keys are relative to dir, so snapshots of two different folders can
    // be equal.
    for (auto entry = fs::recursive_directory_iterator(dir); entry != fs::recursive_directory_iterator(); ++entry) {
        if ((!leftOut.empty() && entry->path().filename() == leftOut) || entry->path().filename() == lockFile) {
            if (entry->is_directory() && !entry->is_symlink()) entry.disable_recursion_pending();
            continue;
        }
        Bytes& bytes = files[entry->path().lexically_relative(dir).generic_string()];
        // Links come first: the two tests after this follow a link, and would record its target's
        // contents as if they were here.
        if (entry->is_symlink()) {
            const std::string text = "<link to " + fs::read_symlink(entry->path()).generic_string() + ">";
            bytes.assign(text.begin(), text.end());
        } else if (entry->is_directory()) {
            bytes = snapshotFolder;
        } else if (entry->is_regular_file()) {
            bytes = readFile(entry->path());
        } else {
            bytes = {'<', 'o', 't', 'h', 'e', 'r', '>'};
        }
    }
    return files;
}

ShellRun fileSizeLimit(std::size_t bytes) {
    // The ignored signal stays ignored across exec, so a write past the limit fails with EFBIG
    // instead of killing the program with SIGXFSZ.
    return ShellRun{"trap '' XFSZ", {"prlimit", "--fsize=" + std::to_string(bytes)}, ""};
}

std::vector<std::string> logRecords(const fs::path& log) {
    const Bytes bytes = readFile(log);
    if (bytes.size() % 512 != 0) {
        throw std::runtime_error("the log is " + std::to_string(bytes.size()) + " bytes, not whole 512-byte records");
    }
    std::vector<std::string> records;
    for (std::size_t at = 0; at < bytes.size(); at += 512) {
        const auto* text = reinterpret_cast<const char*>(bytes.data() + at);
        // Bounded, so a record without a zero byte does not run on into the next one.
        records.emplace_back(text, strnlen(text, 512));
        const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(at + 512);
        const auto filler = bytes.begin() + static_cast<std::ptrdiff_t>(at + records.back().size());
        // The filler starts at the terminating zero: for the text "ab", bytes 2 to 511 must be 0.
        // A length of 512 means there is no terminator, so the longest valid text is 511 bytes.
        if (records.back().size() == 512 || std::any_of(filler, end, [](std::uint8_t byte) { return byte != 0; })) {
            throw std::runtime_error("log record " + std::to_string(records.size() - 1) +
                                     " is not its text, a zero byte and zero filler");
        }
    }
    return records;
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform.
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::string invocationName(const fs::path& program) {
    // Absolute, because the program is started from another folder, where a relative path would no
    // longer lead to it.
    return fs::absolute(program).string();
}

namespace {

#ifdef _WIN32

// One argument in double quotes, as the C runtime splits a command line:
// backslashes stand for themselves except before a quote, so those before
// a quote, or before the closing one, are doubled, and a quote inside is
// written as backslash quote. cmd.exe passes it on as it is (it still
// expands %NAME% when NAME is a variable of its environment).
void appendQuoted(std::string& command, const std::string& arg) {
    command += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // The backslashes before the quote are already written once: as many again double
            // them, and one more escapes the quote. So a\"b becomes a\\\"b.
            command.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        command += c;
    }
    command.append(backslashes, '\\');
    command += '"';
}

// Standard output is in text mode on Windows: the C runtime writes each LF
// as CR LF. Undoing that gives back the bytes the program wrote.
std::string fromTextMode(const std::string& output) {
    std::string bytes;
    for (std::size_t i = 0; i < output.size(); ++i) {
        // Only a CR right before an LF goes. A program that wrote CR LF itself gives CR CR LF in
        // the pipe and gets its CR LF back.
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
        bytes += output[i];
    }
    return bytes;
}

// Changes the working directory for as long as it lives.
class WorkingDirectory {
public:
    // The old folder is saved before the body leaves it. The working directory belongs to the
    // whole process, so relative paths in other threads are affected too.
    explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

#else

// One argument quoted for the shell that popen starts.
void appendQuoted(std::string& command, const std::string& arg) {
    command += " '";
    for (char c : arg) {
        // Nothing but the quote is special within single quotes: close them, add an escaped quote,
        // open them again. So it's becomes 'it'\''s'.
        if (c == '\'') command += "'\\''";
        else command += c;
    }
    command += '\'';
}

#endif

// Reads until the writing end is closed. It has to come before the pipe is closed, or a program
// still writing would lose its reader.
std::string readAll(std::FILE* pipe) {
    std::string output;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    return output;
}

}  // namespace

#ifdef _WIN32

RunResult runProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
                     bool withErrors) {
    // The program goes by its absolute path: one without a drive would be
    // looked for on dir's drive. cmd.exe /c drops the first and the last
    // quote of a command line that starts with one: the extra pair keeps
    // those of the program and of the last argument.
    std::string command = "\"";
    appendQuoted(command, invocationName(program));
    for (const std::string& arg : args) {
        command += ' ';
        appendQuoted(command, arg);
    }
    if (withErrors) command += " 2>&1";
    command += '"';
    // Entered after the program's path was made absolute, and left again on return or on a throw.
    const WorkingDirectory inDir(dir);
    std::fflush(nullptr);
    // Binary mode: the pipe hands over every byte, Ctrl-Z included.
    std::FILE* pipe = _popen(command.c_str(), "rb");
    if (pipe == nullptr) throw std::runtime_error("cannot start " + program.string());
    const std::string output = readAll(pipe);
    const int status = _pclose(pipe);
    return RunResult{status, fromTextMode(output)};
}

RunResult runProgramWith(const fs::path&, const std::vector<std::string>&, const fs::path&, const ShellRun&) {
    throw std::runtime_error(std::string("runProgramWith: ") + needsPosixShell);
}

#else

RunResult runProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
                     bool withErrors) {
    ShellRun shell;
    // Without this, standard error goes wherever the test's own does and is missing from the
    // output.
    if (withErrors) shell.redirections = "2>&1";
    return runProgramWith(program, args, dir, shell);
}

RunResult runProgramWith(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
                         const ShellRun& shell) {
    // The result looks like: cd '/tmp/w' && setup && exec 'wrapper' '/abs/program' 'arg' 2>&1. A
    // failed cd or setup stops the program from starting. With exec no shell stays in between, so
    // the status is that of the program or its wrapper. Setup and redirections go in unquoted, as
    // the shell must interpret them.
    std::string command = "cd";
    appendQuoted(command, dir.string());
    if (!shell.setup.empty()) command += " && " + shell.setup;
    command += " && exec";
    for (const std::string& word : shell.wrapper) appendQuoted(command, word);
    appendQuoted(command, invocationName(program));
    for (const std::string& arg : args) appendQuoted(command, arg);
    if (!shell.redirections.empty()) command += " " + shell.redirections;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot start " + program.string());
    RunResult result{-1, readAll(pipe)};
    const int wait = pclose(pipe);
    // A program ended by a signal has no exit status and gives -1.
    result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return result;
}

#endif

std::vector<std::string> asUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups) {
    std::vector<std::string> wrapper = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid)};
    // The caller's supplementary groups must not carry over, or the program would keep their
    // access rights. Groups 4 and 27 give --groups=4,27.
    if (groups.empty()) {
        wrapper.push_back("--clear-groups");
    } else {
        std::string list = "--groups=";
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (i > 0) list += ',';
            list += std::to_string(groups[i]);
        }
        wrapper.push_back(list);
    }
    return wrapper;
}

const char* noOtherUser() {
#ifdef _WIN32
    return "*** SKIPPED: running as another user needs setpriv; it starts the program through a POSIX shell ***";
#else
    if (geteuid() != 0) return "*** SKIPPED: only root can run a program as another user (setpriv) ***";
    // Being root is not always enough, in a container for instance, so the change of user is tried
    // on a harmless command.
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) {
        return "*** SKIPPED: setpriv (Debian package util-linux) cannot run a program as another user here ***";
    }
    return nullptr;
#endif
}

const char* noFailingCloses() {
#ifdef _WIN32
    return "*** SKIPPED: the failing close comes from strace, a Linux tool; it starts the program through a POSIX shell ***";
#else
    return straceInstalled() ? nullptr : noStrace;
#endif
}

// Runs the program twice: once to count its closes in folder, then with those closes failing,
// whose result is returned. Both runs use the same dir, so the second starts from what the first
// left there and must close the same files as often.
RunResult runProgramWithFailingCloses(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
                                      const fs::path& folder, const std::string& setup) {
    const TempDir scratch;
    // Kept in a scratch folder of its own, so the trace does not appear among the program's files.
    const std::string trace = (scratch / "closes.txt").string();
    ShellRun first = underStrace({"-o", trace, "-y", "-e", "trace=close"});
    if (!setup.empty()) first.setup = first.setup.empty() ? setup : first.setup + " && " + setup;
    runProgramWith(program, args, dir, first);

    // Lines such as: 1234 close(3</tmp/quarn-test-1/out/doc.tmx>) = 0. The
    // failing run fails the closes of these files alone (-P), counted among
    // themselves: a close elsewhere (a folder's, after its sync), which a
    // run may make or not, moves none of them.
    std::string inFolder(1, '<');
    // strace -y shows resolved paths, so links in folder's path are resolved before comparing. The
    // slash added next keeps /tmp/out2 from matching /tmp/out.
    inFolder += fs::weakly_canonical(folder).string();
    inFolder += '/';
    std::ifstream lines(trace);
    std::size_t closes = 0;
    std::vector<std::string> files;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t call = line.find("close(");
        // Only a process number and spaces may precede the call; other lines are no start of a
        // close.
        if (call == std::string::npos || line.find_first_not_of("0123456789 ") != call) continue;
        const std::size_t fd = line.find('<', call);
        if (fd == std::string::npos || line.compare(fd, inFolder.size(), inFolder) != 0) continue;
        const std::size_t end = line.find('>', fd);
        if (end == std::string::npos) continue;
        const std::string file = line.substr(fd + 1, end - fd - 1);
        // A file closed twice is listed once but counts as two closes, since -P names files while
        // the range counts calls.
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
        ++closes;
    }
    // With nothing to fail, the second run would succeed and prove nothing.
    if (closes == 0) throw std::runtime_error("the program closed no file in " + folder.string());
    // Two files closed three times in all give when=1..3 and two -P options.
    std::vector<std::string> options = {"-e", "trace=close", "-e", "inject=close:error=EIO:when=1.." + std::to_string(closes)};
    for (const std::string& file : files) {
        options.push_back("-P");
        options.push_back(file);
    }
    ShellRun failing = underStrace(options);
    if (!setup.empty()) failing.setup = failing.setup.empty() ? setup : failing.setup + " && " + setup;
    return runProgramWith(program, args, dir, failing);
}

}  // namespace quarn::test
