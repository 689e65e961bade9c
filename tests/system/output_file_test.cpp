// The converters' outputs are replaced, never rewritten in place: a write
// that fails (a file-size limit) or a run killed part way leaves the old
// file byte for byte, a symbolic link stays, owner, group, permission bits,
// extended attributes and hard links are kept, and a device, a pipe or a
// socket is written where it is. A read error of the input is a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/xattr.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/model/model.h"
#include "tests/support/support.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct Converter {
    const char* name;
    const char* program;
    const char* input;
    const char* output;
    const char* writeError;  // followed by the output path and a line feed
    const char* readError;   // the same, for the input
};

void PrintTo(const Converter& c, std::ostream* os) { *os << c.name; }

// A grid whose document has values of every length.
AreaGrid someGrid() {
    AreaGrid grid{};
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<TileNumber>((i * 37) % 3901);
    return grid;
}

class ConverterOutput : public ::testing::TestWithParam<Converter> {
protected:
    test::TempDir dir;
    const Converter& c = GetParam();
    const AreaGrid grid = someGrid();
    const Bytes old = test::randomBytes(3000, 9);

    void SetUp() override {
        const std::string document = test::expectedDocument(grid);
        if (std::string(c.input).ends_with(".q16")) test::writeFile(dir / c.input, test::q16Of(grid));
        else test::writeFile(dir / c.input, document);
    }
    Bytes fresh() const {
        const std::string document = test::expectedDocument(grid);
        return std::string(c.output).ends_with(".q16") ? test::q16Of(grid) : Bytes(document.begin(), document.end());
    }
    test::RunResult run(const std::string& output, const test::ShellRun& shell = {}) {
        return shell.setup.empty() && shell.wrapper.empty() && shell.redirections.empty()
                   ? test::runProgram(c.program, {c.input, output}, dir.path())
                   : test::runProgramWith(c.program, {c.input, output}, dir.path(), shell);
    }
};

TEST_P(ConverterOutput, FailedWriteLeavesTheOldOutput) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: a file-size limit is a POSIX resource limit; " << test::needsPosixShell << " ***";
#endif
    test::writeFile(dir / c.output, old);
    const test::RunResult result = run(c.output, test::fileSizeLimit(1024));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(c.writeError) + c.output + "\n");
    EXPECT_TRUE(test::readFile(dir / c.output) == old);
    EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
}

TEST_P(ConverterOutput, KilledPartWayLeavesTheOldOutputOrTheNew) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the kill comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    bool sawOld = false;
    bool sawNew = false;
    for (const char* injection : {"inject=write:signal=KILL:when=1", "inject=write:signal=KILL:when=2",
                                  "inject=fsync:signal=KILL:when=1", "inject=rename:signal=KILL:when=1"}) {
        SCOPED_TRACE(injection);
        test::writeFile(dir / c.output, old);
        run(c.output, test::underStrace({"-e", injection}));
        const Bytes after = test::readFile(dir / c.output);
        EXPECT_TRUE(after == old || after == fresh()) << "the output is neither the old file nor the new one";
        sawOld = sawOld || after == old;
        sawNew = sawNew || after == fresh();
        for (const std::string& name : test::temporaryFiles(dir.path())) fs::remove(dir / name);
    }
    EXPECT_TRUE(sawOld && sawNew) << "the kills did not span the replacement";
}

TEST_P(ConverterOutput, SymbolicLinkStaysAndPermissionsAreKept) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: symbolic links, permission bits and the umask are POSIX ones ***";
#endif
    const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::create_directory(dir / "maps");
    test::writeFile(dir / "maps/real", old);
    fs::permissions(dir / "maps/real", kept);
    fs::create_symlink("maps/real", dir / c.output);
    ASSERT_EQ(run(c.output).status, 1);
    EXPECT_EQ(fs::read_symlink(dir / c.output), "maps/real");
    EXPECT_TRUE(test::readFile(dir / "maps/real") == fresh());
    EXPECT_EQ(fs::status(dir / "maps/real").permissions(), kept);
    EXPECT_TRUE(test::temporaryFiles(dir / "maps").empty());

    // A new file gets what fopen would give it: 0666 less the umask.
    ASSERT_EQ(run("maps/new", {"umask 027", {}, ""}).status, 1);
    EXPECT_EQ(fs::status(dir / "maps/new").permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// An output in a subfolder that is a symbolic link: a relative link is
// followed from the link's own folder, at every hop, an absolute one as
// it is; the file at the end is replaced and every link stays. All in
// w/, so that a link followed from the wrong folder stays in the scratch
// folder.
TEST_P(ConverterOutput, LinksInASubfolderAreFollowedFromTheirOwnFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: symbolic links are POSIX ones here (Wine has none) ***";
#else
    fs::create_directories(dir / "w/sub");
    fs::create_directories(dir / "w/other/deep");
    const struct {
        const char* what;
        std::string link;    // what w/sub/out names
        std::string middle;  // what w/other/deep/middle names, when the link goes through it
    } cases[] = {
        {"relative", "../real", ""},
        {"absolute", (dir / "w/real").string(), ""},
        {"relative, through a link in a deeper folder", "../other/deep/middle", "../../real"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(dir / "w/sub/out");
        fs::remove(dir / "w/other/deep/middle");
        test::writeFile(dir / "w/real", old);
        fs::create_symlink(k.link, dir / "w/sub/out");
        if (!k.middle.empty()) fs::create_symlink(k.middle, dir / "w/other/deep/middle");
        ASSERT_EQ(run("w/sub/out").status, 1);
        EXPECT_TRUE(test::readFile(dir / "w/real") == fresh());
        EXPECT_EQ(fs::read_symlink(dir / "w/sub/out"), k.link);
        if (!k.middle.empty()) {
            EXPECT_EQ(fs::read_symlink(dir / "w/other/deep/middle"), k.middle);
        }
        for (const char* folder : {"w", "w/sub", "w/other/deep"}) {
            EXPECT_TRUE(test::temporaryFiles(dir / folder).empty()) << folder;
        }
    }
#endif
}

#ifndef _WIN32
struct stat statusOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}
#endif

struct Ownership {
    unsigned mode;
    unsigned owner;
    unsigned group;
};

// Run as root, which may give a file to anyone: the replacement is the old
// file's in everything but its bytes.
TEST_P(ConverterOutput, ReplacementKeepsOwnerGroupAndEveryPermissionBit) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: owners, groups and permission bits are POSIX ones ***";
#else
    if (geteuid() != 0) GTEST_SKIP() << "*** SKIPPED: only root can give the old file another owner ***";
    for (const Ownership& o : {Ownership{0600, 0, 0}, Ownership{0755, 2001, 3000}, Ownership{02664, 2001, 3000},
                               Ownership{04755, 2001, 2001}, Ownership{01644, 0, 3000}, Ownership{06750, 2001, 3000}}) {
        SCOPED_TRACE(std::to_string(o.mode) + " " + std::to_string(o.owner) + ":" + std::to_string(o.group));
        test::writeFile(dir / c.output, old);
        ASSERT_EQ(chown((dir / c.output).c_str(), o.owner, o.group), 0);
        ASSERT_EQ(chmod((dir / c.output).c_str(), o.mode), 0);
        ASSERT_EQ(run(c.output).status, 1);
        EXPECT_TRUE(test::readFile(dir / c.output) == fresh());
        const struct stat after = statusOf(dir / c.output);
        EXPECT_EQ(after.st_mode & 07777, o.mode);
        EXPECT_EQ(after.st_uid, o.owner);
        EXPECT_EQ(after.st_gid, o.group);
        EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
    }
#endif
}

// A member of a shared folder's group replaces a file another member owns:
// the owner cannot be kept, the group is, so the owner can still open it
// for update. A new file in a setgid folder gets the folder's group.
TEST_P(ConverterOutput, GroupMemberKeepsTheGroupOfAnotherMembersFile) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: owners and groups are POSIX ones ***";
#else
    if (const char* reason = test::noOtherUser()) GTEST_SKIP() << reason;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / c.input).c_str(), 0666), 0);  // the input is opened for update
    for (const unsigned folderMode : {02775u, 0775u}) {
        SCOPED_TRACE(folderMode);
        fs::remove_all(dir / "shared");
        fs::create_directory(dir / "shared");
        ASSERT_EQ(chown((dir / "shared").c_str(), 0, 3000), 0);
        ASSERT_EQ(chmod((dir / "shared").c_str(), folderMode), 0);
        test::writeFile(dir / "shared/area", old);
        ASSERT_EQ(chown((dir / "shared/area").c_str(), 2001, 3000), 0);
        ASSERT_EQ(chmod((dir / "shared/area").c_str(), 0664), 0);
        const test::ShellRun member{"", test::asUser(2002, 2002, {3000}), ""};
        ASSERT_EQ(run("shared/area", member).status, 1);
        EXPECT_TRUE(test::readFile(dir / "shared/area") == fresh());
        const struct stat after = statusOf(dir / "shared/area");
        EXPECT_EQ(after.st_uid, 2002u);
        EXPECT_EQ(after.st_gid, 3000u);
        EXPECT_EQ(after.st_mode & 07777, 0664u);
        ASSERT_EQ(run("shared/new", member).status, 1);
        EXPECT_EQ(statusOf(dir / "shared/new").st_gid, folderMode == 02775u ? 3000u : 2002u);
        EXPECT_TRUE(test::temporaryFiles(dir / "shared").empty());
    }
#endif
}

// Killed just before the temporary file of a 0600 output gets its bits:
// no other user can open it, and so read the new bytes.
TEST_P(ConverterOutput, TemporaryFileIsPrivateUntilItTakesTheOldBits) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the kill comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    if (const char* reason = test::noOtherUser()) GTEST_SKIP() << reason;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    test::writeFile(dir / c.output, old);
    ASSERT_EQ(chmod((dir / c.output).c_str(), 0644), 0);
    // Another user's file: the temporary gets its owner, then its bits (one
    // of the run's own with nothing else to copy is created with them).
    ASSERT_EQ(chown((dir / c.output).c_str(), 65533, 65533), 0);
    run(c.output, test::underStrace({"-e", "inject=fchmod:signal=KILL:when=1"}));
    const std::vector<std::string> left = test::temporaryFiles(dir.path());
    ASSERT_EQ(left.size(), 1u) << "the run did not stop at the temporary file's bits";
    EXPECT_EQ(statusOf(dir / left[0]).st_mode & 0077, 0u);
    std::string open = "setpriv --reuid=65534 --regid=65534 --clear-groups cat '";
    open += (dir / left[0]).string();
    open += "' >/dev/null 2>&1";
    EXPECT_NE(std::system(open.c_str()), 0) << "another user opened the temporary file";
    EXPECT_TRUE(test::readFile(dir / c.output) == old);
#endif
}

#ifdef __linux__
// A binary POSIX ACL as Linux stores it in system.posix_acl_access: a
// version word, then entries of tag, permissions and id, little-endian.
Bytes aclGivingUserReadWrite(unsigned user) {
    Bytes acl = {2, 0, 0, 0};
    const auto entry = [&acl](unsigned tag, unsigned perm, unsigned id) {
        for (unsigned v : {tag & 0xFF, tag >> 8, perm & 0xFF, perm >> 8}) acl.push_back(static_cast<std::uint8_t>(v));
        for (int shift = 0; shift < 32; shift += 8) acl.push_back(static_cast<std::uint8_t>(id >> shift));
    };
    entry(0x01, 6, 0xFFFFFFFF);  // owner
    entry(0x02, 6, user);        // the named user
    entry(0x04, 4, 0xFFFFFFFF);  // group
    entry(0x10, 6, 0xFFFFFFFF);  // mask
    entry(0x20, 4, 0xFFFFFFFF);  // others
    return acl;
}
#endif

TEST_P(ConverterOutput, ExtendedAttributesAndAclAreKept) {
#ifndef __linux__
    GTEST_SKIP() << "*** SKIPPED: extended attributes are kept on Linux; on Windows ReplaceFile keeps streams and ACLs, "
                    "which Wine does not show ***";
#else
    test::writeFile(dir / c.output, old);
    const std::string path = (dir / c.output).string();
    const std::string note = "from the shared maps";
    const Bytes acl = aclGivingUserReadWrite(2005);
    if (setxattr(path.c_str(), "user.origin", note.data(), note.size(), 0) != 0 ||
        setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "*** SKIPPED: this file system takes no user attributes or ACLs ***";
    }
    ASSERT_EQ(run(c.output).status, 1);
    EXPECT_TRUE(test::readFile(dir / c.output) == fresh());
    char value[256];
    const ssize_t noteSize = getxattr(path.c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ(std::string(value, noteSize > 0 ? static_cast<std::size_t>(noteSize) : 0), note);
    const ssize_t aclSize = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    EXPECT_TRUE(aclSize > 0 && Bytes(value, value + aclSize) == acl) << "the ACL was not kept";
    EXPECT_EQ(statusOf(dir / c.output).st_mode & 0777, 0664u);
#endif
}

// A hard-linked output keeps its links: every name sees the new bytes.
TEST_P(ConverterOutput, HardLinkedOutputKeepsItsLinks) {
    fs::create_directory(dir / "elsewhere");
    test::writeFile(dir / c.output, old);
    std::error_code error;
    fs::create_hard_link(dir / c.output, dir / "elsewhere/linked", error);
    if (error) GTEST_SKIP() << "*** SKIPPED: no hard links here: " << error.message() << " ***";
    ASSERT_EQ(run(c.output).status, 1);
    EXPECT_TRUE(test::readFile(dir / c.output) == fresh());
    EXPECT_TRUE(test::readFile(dir / "elsewhere/linked") == fresh());
#ifndef _WIN32
    // MinGW's hard_link_count goes through stat, which counts one always.
    EXPECT_EQ(fs::hard_link_count(dir / c.output), 2u);
#endif
    EXPECT_TRUE(fs::equivalent(dir / c.output, dir / "elsewhere/linked"));
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
}

// A writable file that cannot be replaced by a rename (in a folder the user
// may not write; bind-mounted, which rename refuses with EBUSY) is written
// back in place from a complete copy, saying so in one line.
TEST_P(ConverterOutput, FileThatCannotBeRenamedOverIsWrittenBackFromACopy) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the user and the rename error come from setpriv and strace; " << test::needsPosixShell
                 << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    if (const char* reason = test::noOtherUser()) GTEST_SKIP() << reason;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / c.input).c_str(), 0666), 0);  // the input is opened for update
    fs::create_directory(dir / "kept");  // root's, 0755: nobody may make files in it
    fs::create_directory(dir / "scratch");
    ASSERT_EQ(chmod((dir / "scratch").c_str(), 0777), 0);
    const std::string output = std::string("kept/") + c.output;
    const std::string intoFolder = "kept/" + std::string(c.output) + ": written in place from a complete copy (";
    struct Case {
        const char* what;
        test::ShellRun shell;
        std::string line;
    };
    const Case cases[] = {
        {"folder takes no new file", {"export TMPDIR=" + (dir / "scratch").string(), test::asUser(65534, 65534), ""},
         intoFolder + "its folder takes no new file)\n"},
        {"rename refused (EBUSY)", test::underStrace({"-e", "inject=rename:error=EBUSY"}),
         intoFolder + "it cannot be renamed over)\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        test::writeFile(dir / output, old);
        ASSERT_EQ(chmod((dir / output).c_str(), 0666), 0);
        const ino_t inode = statusOf(dir / output).st_ino;
        const test::RunResult result = run(output, k.shell);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.output.starts_with(k.line)) << result.output;
        EXPECT_TRUE(test::readFile(dir / output) == fresh());
        EXPECT_EQ(statusOf(dir / output).st_ino, inode);
        EXPECT_TRUE(test::temporaryFiles(dir / "kept").empty());
        EXPECT_TRUE(test::temporaryFiles(dir / "scratch").empty());
    }
#endif
}

// /dev/stdout is a link the system resolves to the program's own output,
// here a pipe: written in place.
TEST_P(ConverterOutput, PipeBehindDevStdoutIsWrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: /dev/stdout is a POSIX path ***";
#else
    const test::RunResult result = run("/dev/stdout");
    EXPECT_EQ(result.status, 1);
    const Bytes expected = fresh();
    EXPECT_TRUE(result.output.size() >= expected.size() &&
                Bytes(result.output.begin(), result.output.begin() + static_cast<long>(expected.size())) == expected);
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
#endif
}

// A read error (EIO) is a failure naming the input; nothing is written.
TEST_P(ConverterOutput, ReadErrorIsAFailureNamingTheInput) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the error comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    test::writeFile(dir / c.output, old);
    const test::RunResult result = run(c.output, test::underStrace({"-P", c.input, "-e", "inject=read:error=EIO"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(c.readError) + c.input + "\n");
    EXPECT_TRUE(test::readFile(dir / c.output) == old);
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
#endif
}

// An output whose stat fails (EIO; ESTALE, a network file system's stale
// handle) is not taken for one that is not there: it is kept.
TEST_P(ConverterOutput, OutputThatCannotBeExaminedIsKept) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the error comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#else
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    for (const char* error : {"EIO", "ESTALE"}) {
        SCOPED_TRACE(error);
        test::writeFile(dir / c.output, old);
        const test::RunResult result = run(
            c.output, test::underStrace({"-P", c.output, "-e", std::string("inject=lstat,newfstatat,stat,statx:error=") + error}));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output.find("converted"), std::string::npos) << result.output;
        EXPECT_TRUE(test::readFile(dir / c.output) == old);
        EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
    }
#endif
}

TEST_P(ConverterOutput, DeviceIsWrittenInPlace) {
    const test::RunResult result = test::runProgram(c.program, {c.input, test::fullDevice()}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(c.writeError) + test::fullDevice() + "\n");
#ifndef _WIN32
    EXPECT_TRUE(fs::is_character_file(test::fullDevice())) << "the device was replaced";
#endif
}

// An output another program holds open for a moment (an indexer, a virus
// scanner) is replaced once it is let go, within about a second; held
// longer, the run fails and the old file stays. Either way nothing is left
// beside it: no temporary file of ours, none of the system's (rfNNNN.tmp).
TEST_P(ConverterOutput, FileHeldOpenByAnotherProgramLeavesNothingBehind) {
#ifndef _WIN32
    GTEST_SKIP() << "*** SKIPPED: a file held open stops its replacement only on Windows ***";
#else
    struct Case {
        DWORD heldFor;  // milliseconds
        bool replaced;
    };
    for (const Case& held : {Case{300, true}, Case{3000, false}}) {
        SCOPED_TRACE(held.heldFor);
        test::writeFile(dir / c.output, old);
        const std::string marker = std::string(c.output) + ".held";
        fs::remove(dir / marker);
        std::string command = "\"";
        command += test::invocationName(HOLD_FILE_EXE);
        command += "\" ";
        command += c.output;
        command += " ";
        command += std::to_string(held.heldFor);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION holder{};
        ASSERT_NE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.path().string().c_str(),
                                 &startup, &holder),
                  0);
        for (int wait = 0; wait < 1000 && !fs::exists(dir / marker); ++wait) Sleep(10);
        ASSERT_TRUE(fs::exists(dir / marker)) << "hold_file did not take the file";

        const test::RunResult result = run(c.output);
        WaitForSingleObject(holder.hProcess, INFINITE);
        CloseHandle(holder.hProcess);
        CloseHandle(holder.hThread);
        if (held.replaced) {
            EXPECT_EQ(result.status, 1) << result.output;
            EXPECT_TRUE(test::readFile(dir / c.output) == fresh());
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output, std::string(c.writeError) + c.output + "\n");
            EXPECT_TRUE(test::readFile(dir / c.output) == old);
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename() != test::lockFile) names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {c.input, c.output, marker};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Converters, ConverterOutput,
                         ::testing::Values(Converter{"Quarnexport", QUARNEXPORT_EXE, "in.q16", "out.tmx", "Error Writing TMX file ", "Error Reading Q16 file "},
                                           Converter{"Quarnimport", QUARNIMPORT_EXE, "in.tmx", "out.q16", "Error Writing Q16 file ", "Error loading Tiled file "}),
                         [](const ::testing::TestParamInfo<Converter>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quarn
