// Opening the keyring module's file: what is checked is the open file and every
// folder above it, and what is loaded is that very file.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/ModuleFile.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The scene is a function because the folder it builds in exists only once the test runs.
struct ModuleCase {
    const char* what;
    // Sets the scene below the test's folder and gives the path to open.
    std::function<std::string(const fs::path& root)> scene;
    // Matched as a part of the reason, so a row can name the end of a path whose beginning is a
    // temporary folder.
    std::string why;  // "" when the file opens
};

// Creates the folder with its parents and returns the file's path. The file is only opened and
// never loaded, so its first four bytes are enough.
std::string Module(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path file = folder / "libombrel-keyring.so";
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // escape.
    TestSupport::WriteFileBytes(file.string(), "\x7f" "ELF");
    // Replaces the mode whatever the umask was, leaving write access to the owner alone; scenes
    // then add the one bit they test.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    return file.string();
}

class ModuleFiles : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleFiles, OpenOnlyWhatNoOneElseCouldHavePutThere) {
    TestSupport::TempDir dir;
    const std::string path = GetParam().scene(dir.Path());
    // A starting text that must vanish: it shows that success clears the reason and does not
    // merely leave it alone.
    std::string why = "unset";
    const int fd = ModuleFile::OpenTrusted(path, why);
    if (!GetParam().why.empty()) {
        EXPECT_LT(fd, 0);
        EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
        // Reached when a file was opened against expectation; the descriptor must not leak into
        // later cases.
        if (fd >= 0) ::close(fd);
        return;
    }
    ASSERT_GE(fd, 0) << why;
    EXPECT_EQ(why, "");
    // Loaded through the descriptor: the name names the file that was checked.
    const std::string load = ModuleFile::LoadPath(fd, why);
    // Descriptor 5, for example, gives "/proc/self/fd/5". The name holds only while the descriptor
    // is open, so the comparison comes before the close.
    EXPECT_EQ(load, "/proc/self/fd/" + std::to_string(fd)) << why;
    struct stat opened {};
    struct stat named {};
    // stat follows the link under /proc to the open file, where lstat would describe the link.
    ASSERT_EQ(::stat(load.c_str(), &named), 0);
    ASSERT_EQ(::stat(path.c_str(), &opened), 0);
    EXPECT_EQ(opened.st_ino, named.st_ino);
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleFiles,
    ::testing::Values(
        ModuleCase{"a file of the user", [](const fs::path& root) { return Module(root / "lib"); },
                   ""},
        ModuleCase{"reached through a folder link of the user",
                   [](const fs::path& root) {
                       // A link among the folders is accepted; the next case shows that the last
                       // part of the path may not be one.
                       Module(root / "real");
                       fs::create_directory_symlink(root / "real", root / "linked");
                       return (root / "linked" / "libombrel-keyring.so").string();
                   },
                   ""},
        ModuleCase{"a link planted in its place",
                   [](const fs::path& root) {
                       // The target would pass by itself, so the refusal can only come from the
                       // link.
                       const std::string real = Module(root / "real");
                       fs::create_directories(root / "bin");
                       fs::create_symlink(real, root / "bin" / "libombrel-keyring.so");
                       return (root / "bin" / "libombrel-keyring.so").string();
                   },
                   "it is a link"},
        ModuleCase{"a file others may write",
                   [](const fs::path& root) {
                       const std::string file = Module(root / "lib");
                       // Write access for the group alone is enough to count as writable by
                       // others.
                       fs::permissions(file, fs::perms::group_write, fs::perm_options::add);
                       return file;
                   },
                   "it cannot be trusted (others may write to it)"},
        ModuleCase{"its folder writable by others",
                   [](const fs::path& root) {
                       const std::string file = Module(root / "lib");
                       // The file keeps its strict mode, but whoever can write to its folder can
                       // put another file in its place.
                       fs::permissions(root / "lib", fs::perms::others_write, fs::perm_options::add);
                       return file;
                   },
                   "lib cannot be trusted"},
        ModuleCase{"a folder further up writable by others",
                   [](const fs::path& root) {
                       // The open folder is two levels above the file's own, so checking only the
                       // direct parent would miss it.
                       const std::string file = Module(root / "a" / "b" / "c");
                       fs::permissions(root / "a", fs::perms::group_write, fs::perm_options::add);
                       return file;
                   },
                   "/a cannot be trusted"},
        ModuleCase{"a sticky folder above, as /tmp",
                   [](const fs::path& root) {
                       const std::string file = Module(root / "shared" / "mine");
                       // Everyone may write here, but the sticky bit keeps users from renaming or
                       // removing what others own, so the folder "mine" cannot be swapped.
                       fs::permissions(root / "shared", fs::perms::all | fs::perms::sticky_bit);
                       return file;
                   },
                   ""},
        ModuleCase{"a folder in its place",
                   [](const fs::path& root) {
                       // A folder can be opened for reading just like a file, so the type needs a
                       // check of its own.
                       fs::create_directories(root / "lib" / "libombrel-keyring.so");
                       return (root / "lib" / "libombrel-keyring.so").string();
                   },
                   "no regular file"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores: "a file of the user" becomes
        // "a_file_of_the_user". Two descriptions that differ only in punctuation would collide.
        std::string name = info.param.what;
        for (char& ch : name) {
            // The cast is needed because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// A negative result with an empty reason means absent, which a caller can tell from refused. A
// missing folder gives the same answer as a missing file.
TEST(ModuleFile, AMissingFileIsNoErrorOfItsOwn) {
    TestSupport::TempDir dir;
    std::string why = "unset";
    EXPECT_LT(ModuleFile::OpenTrusted(dir.File("none.so"), why), 0);
    EXPECT_EQ(why, "");
    EXPECT_LT(ModuleFile::OpenTrusted(dir.File("gone/none.so"), why), 0);
    EXPECT_EQ(why, "");
}

TEST(ModuleFile, AFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    TestSupport::TempDir dir;
    const std::string file = Module(dir.Path() / "lib");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_LT(ModuleFile::OpenTrusted(file, why), 0);
    EXPECT_EQ(why, "it cannot be trusted (it belongs to another user)");
    // The file goes back to root first, so the second refusal can only be about the folder.
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown((dir.Path() / "lib").c_str(), 65534, 65534), 0);
    EXPECT_LT(ModuleFile::OpenTrusted(file, why), 0);
    EXPECT_NE(why.find("lib cannot be trusted (it belongs to another user)"), std::string::npos)
        << why;
}

// Without /proc the open file has no name to be loaded by: the keyring then
// counts as not available (loading it by its path again could load another).
TEST(ModuleFile, WithoutProcThereIsNoNameToLoad) {
    TestSupport::TempDir dir;
    const std::string file = Module(dir.Path() / "lib");
    // The mount change must not reach the test process, so it is made in a child. The child leaves
    // through _exit, which runs no destructors; otherwise it would delete the folder the parent
    // still uses.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A mount namespace of this child alone, with nothing at /proc.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            ::_exit(3);
        std::string why;
        // Opening has to work without /proc too; only the naming fails. The exit codes tell the
        // cases apart: 3 for no namespace, 4 for a file that did not open, 1 for a wrong answer.
        const int fd = ModuleFile::OpenTrusted(file, why);
        if (fd < 0) ::_exit(4);
        const bool none = ModuleFile::LoadPath(fd, why).empty() && why == "/proc is not mounted";
        ::_exit(none ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    // Tested before the comparison with 0, so that a missing privilege skips the test instead of
    // failing it.
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
