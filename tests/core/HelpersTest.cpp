/*
 * Checks the helpers for paths and files, the choice of the data folder, date and time arithmetic,
 * and the character tests. File tests work on real entries in a temporary folder, so permissions,
 * links and hidden names behave as the system makes them. Tests that depend on the clock, the
 * environment or the shell first put a fake platform in place through a guard. The data folder
 * rule and the elapsed time run as parameterised suites, with one named test for each row of their
 * tables.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/AsciiCase.h"
#include "core/MCharacter.h"
#include "core/MFileSystem.h"
#include "core/MTime.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

using MTime::TimeUnit;
using TestSupport::FakePlatform;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

namespace {

// --- paths -----------------------------------------------------------------

TEST(MFileSystem, PathJoin) {
    // A separator is added unless the left part already ends in one. An empty left part gets one
    // too, so joining "" and "f.ini" gives a path that starts at the root.
    const std::string s(1, MFileSystem::Separator());
    EXPECT_EQ(MFileSystem::PathJoin("dir", "f.ini"), "dir" + s + "f.ini");
    EXPECT_EQ(MFileSystem::PathJoin("dir" + s, "f.ini"), "dir" + s + "f.ini");
    EXPECT_EQ(MFileSystem::PathJoin("", "f.ini"), s + "f.ini");
    EXPECT_EQ(MFileSystem::PathJoin("a" + s + s, "b"), "a" + s + s + "b");  // nothing normalised
}

TEST(MFileSystem, PathParts) {
    // Slash and backslash both separate, even mixed in one path, and the folder keeps its last
    // separator. The stem ends at the first dot of the name but the extension starts after the
    // last: "file.tar.gz" gives "file" and "gz", and the "tar" between them is in neither. A
    // leading dot counts as well, so ".hidden" has an empty stem and the extension "hidden".
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* stem;
        const char* ext;
    } table[] = {
        {"C:\\dir\\file.tar.gz", "C:\\dir\\", "file.tar.gz", "file", "gz"},
        {"/usr/bin/ombrel", "/usr/bin/", "ombrel", "ombrel", ""},
        {"mixed/dir\\name.ini", "mixed/dir\\", "name.ini", "name", "ini"},
        {"plain", "", "plain", "plain", ""},
        {"dir/", "dir/", "", "", ""},
        {".hidden", "", ".hidden", "", "hidden"},
        {"", "", "", "", ""},
    };
    for (const auto& row : table) {
        EXPECT_EQ(MFileSystem::GetPath(row.path), row.folder) << row.path;
        EXPECT_EQ(MFileSystem::GetFileName(row.path, false), row.name) << row.path;
        EXPECT_EQ(MFileSystem::GetFileName(row.path, true), row.stem) << row.path;
        EXPECT_EQ(MFileSystem::GetExtension(row.path), row.ext) << row.path;
    }
}

TEST(MFileSystem, ExistsAndListing) {
    TempDir dir;
    WriteFileBytes(dir.File("a.ini"), "");
    WriteFileBytes(dir.File("b.txt"), "");
    WriteFileBytes(dir.File(".hidden.ini"), "");
    std::filesystem::create_directory(dir.Path() / "sub.ini");
    // Leaves the file without write permission, to show below that a read-only file is still found
    // and still listed as a normal one.
    std::filesystem::permissions(dir.File("b.txt"), std::filesystem::perms::owner_read);
    using namespace MFileSystem;

    EXPECT_TRUE(FileExists(dir.File("a.ini")));
    EXPECT_TRUE(FileExists(dir.File("b.txt")));  // read-only
    EXPECT_TRUE(FileExists(dir.File(".hidden.ini")));
    EXPECT_FALSE(FileExists(dir.File("sub.ini")));  // a folder
    EXPECT_FALSE(FileExists(dir.File("none")));
    // The last part of the path may be a pattern; one matching file is enough. Here "?.ini" finds
    // "a.ini", as the question mark stands for one character.
    EXPECT_TRUE(FileExists(dir.File("*.txt")));
    EXPECT_TRUE(FileExists(dir.File("?.ini")));
    EXPECT_FALSE(FileExists(dir.File("*.none")));
    EXPECT_FALSE(FileExists(""));

    // Unlike the file check, this one accepts an entry of either kind, with or without a trailing
    // slash, and takes patterns too.
    EXPECT_TRUE(DirExists(dir.Path().string()));
    EXPECT_TRUE(DirExists(dir.File("sub.ini")));
    EXPECT_TRUE(DirExists(dir.File("sub.ini") + "/"));
    EXPECT_TRUE(DirExists(dir.File("a.ini")));  // a file is an entry too
    EXPECT_TRUE(DirExists(dir.File("su*")));
    EXPECT_FALSE(DirExists(dir.File("nothing*")));

    // The attribute adds to the normal files and does not select on its own. Normal leaves out
    // both ".hidden.ini" and the folder "sub.ini"; the hidden attribute adds the first, the
    // directory attribute the second. The names come back without their folder and in sorted
    // order.
    EXPECT_EQ(ListFiles(dir.File("*.ini"), AttrNormal), (std::vector<std::string>{"a.ini"}));
    EXPECT_EQ(ListFiles(dir.File("*.ini"), AttrHidden),
              (std::vector<std::string>{".hidden.ini", "a.ini"}));
    EXPECT_EQ(ListFiles(dir.File("*"), AttrDirectory),
              (std::vector<std::string>{"a.ini", "b.txt", "sub.ini"}));
    EXPECT_EQ(ListFiles(dir.File("*.*"), AttrNormal), (std::vector<std::string>{"a.ini", "b.txt"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(ListFiles(dir.File("none/*"), AttrNormal).empty());
}

TEST(MFileSystem, DeleteTreeRemovesEverythingButFollowsNoLink) {
    TempDir dir;
    TempDir outside;
    WriteFileBytes(outside.File("keep.txt"), "x");
    const auto root = dir.Path() / "tree";
    std::filesystem::create_directories(root / "a" / "b");
    WriteFileBytes((root / "a" / "b" / "f").string(), "1");
    WriteFileBytes((root / "g").string(), "2");
    // A link inside the tree that leads out of it. The delete must remove the link itself: going
    // through it would take "keep.txt" along.
    std::filesystem::create_directory_symlink(outside.Path(), root / "link");
    EXPECT_TRUE(MFileSystem::DeleteTree(root.string()));
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_TRUE(std::filesystem::exists(outside.File("keep.txt")));
}

TEST(MFileSystem, ShellOpenGoesThroughThePlatform) {
    FakePlatform platform;
    // Declared after the fake, so it is destroyed first and the fake outlives it.
    PlatformGuard guard(platform);
    platform.shellResult = 2;
    // The platform's result comes back unchanged, and the target reaches it as given.
    EXPECT_EQ(MFileSystem::ShellOpen("mailto:a@b.example", "open"), 2);
    ASSERT_EQ(platform.shellCalls.size(), 1u);
    EXPECT_EQ(platform.shellCalls[0].first, "mailto:a@b.example");
}

// --- data folder -----------------------------------------------------------

// Where the files go for one kind of executable folder.
struct FolderCase {
    const char* name;
    bool accounts;      // the folder holds accounts.ini
    bool settings;      // the folder holds settings.ini
    std::filesystem::perms mode;
    bool otherOwner;    // the folder belongs to another user
    bool portable;      // the executable's folder is the data folder
};

// Each row builds one executable folder, asks for the data folder and checks both the answer and
// what was created on the way.
class DataFolderRule : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolderRule, PicksTheExecutableFolderOnlyForTheUsersOwnPortableCopy) {
    namespace fs = std::filesystem;
    const FolderCase& c = GetParam();
    if (c.otherOwner && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder away";
    }
    TempDir dir;
    const fs::path exe = dir.Path() / "bin";
    fs::create_directories(exe);
    if (c.accounts) WriteFileBytes((exe / "accounts.ini").string(), "Accounts=0\r\n");
    if (c.settings) WriteFileBytes((exe / "settings.ini").string(), "");
    if (c.otherOwner) {
        ASSERT_EQ(::chown(exe.c_str(), 65534, 65534), 0);
    }
    // Set only after the files are written, since a read-only folder would refuse them. Replacing
    // the mode makes it exact, whatever the process's umask left at creation.
    fs::permissions(exe, c.mode, fs::perm_options::replace);
    const fs::path config = dir.Path() / "config";

    // The home folder can stay empty because the config folder is an absolute path and is used
    // directly.
    const std::string chosen = MFileSystem::DataFolderFor(exe.string(), config.string(), "");
    // Gives the owner write access again, which deleting the folder's contents requires and the
    // read-only row took away.
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::replace);
    if (c.portable) {
        EXPECT_EQ(chosen, exe.string());
        // Choosing the executable's folder must not create the config folder as a side effect.
        EXPECT_FALSE(fs::exists(config / "ombrel"));
    } else {
        EXPECT_EQ(chosen, (config / "ombrel").string());
        EXPECT_TRUE(fs::is_directory(config / "ombrel"));
    }
    // Looking leaves nothing behind in the executable's folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(exe)) ++entries;
    // Just the files written above may be there. A test file left over from trying whether the
    // folder is writable would raise the count.
    EXPECT_EQ(entries, (c.accounts ? 1u : 0u) + (c.settings ? 1u : 0u));
}

// The three modes are 0700, 0755 and 0500 in octal. In none of them can the group or others write,
// so with these the rows differ by files and owner.
constexpr auto kOwnerOnly = std::filesystem::perms::owner_all;
constexpr auto kShared = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                         std::filesystem::perms::others_exec;
constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec;

// A folder counts as portable when it holds at least one of the two files, belongs to the user and
// cannot be written by group or others. Being writable is neither needed nor enough: the read-only
// copy with its files is chosen, the writable folder without files is not. The last row has both
// files and a harmless mode, and fails on the owner alone. The names become test names, so they
// hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Folders, DataFolderRule,
    ::testing::Values(
        FolderCase{"PortableCopyWithSettings", false, true, kShared, false, true},
        FolderCase{"PortableCopyWithAccounts", true, false, kOwnerOnly, false, true},
        FolderCase{"ReadOnlyPortableCopy", true, true, kReadOnly, false, true},
        // ~/.local/bin, or a build folder on a first run: writable, but no files yet
        FolderCase{"WritablePrefixWithoutFiles", false, false, kOwnerOnly, false, false},
        FolderCase{"FolderWritableByOthers", true, false, std::filesystem::perms::all, false, false},
        FolderCase{"FolderWritableByGroup", false, true,
                   kShared | std::filesystem::perms::group_write, false, false},
        // /usr/bin as a user sees it
        FolderCase{"ReadOnlyPrefixOfAnotherUser", false, false, kShared, true, false},
        FolderCase{"AnotherUsersFolderWithAccounts", true, true, kShared, true, false}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(DataFolder, ConfigFolderIsMadeForTheUserAloneAndFollowsXdgConfigHome) {
    TempDir dir;
    const auto config = dir.Path() / "config";
    const std::string home = (dir.Path() / "home").string();
    using MFileSystem::DataFolderFor;

    // An executable folder that does not exist cannot be portable, which sends each call below to
    // the config folder.
    const std::string missing = (dir.Path() / "no-such-folder").string();
    const std::string expected = (config / "ombrel").string();
    EXPECT_EQ(DataFolderFor(missing, config.string(), home), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // The mask keeps just the permission bits. The result must be exactly 0700, so group and
    // others get no access.
    EXPECT_EQ(std::filesystem::status(expected).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // XDG_CONFIG_HOME unset or relative: ~/.config.
    EXPECT_EQ(DataFolderFor(missing, "", home), home + "/.config/ombrel");
    EXPECT_EQ(DataFolderFor(missing, "relative/cfg", home), home + "/.config/ombrel");
}

TEST(DataFolder, UsesThePlatform) {
    TempDir dir;
    FakePlatform platform;
    PlatformGuard guard(platform);
    // With no such folder on disk the choice falls to the config folder, which here comes from the
    // fake environment.
    platform.executableFolder = dir.File("absent");
    platform.environment["XDG_CONFIG_HOME"] = dir.File("cfg");
    EXPECT_EQ(MFileSystem::DataFolder(), dir.File("cfg") + "/ombrel");
}

// --- time ------------------------------------------------------------------

double At(int h, int m, int s) { return MTime::ToDateTime(2024, 3, 1, h, m, s); }

struct ElapsedCase {
    double start;
    double end;
    TimeUnit unit;
    long expected;
};

class Elapsed : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(Elapsed, Table) {
    const auto& c = GetParam();
    EXPECT_EQ(MTime::ElapsedTime(c.start, c.end, c.unit), c.expected);
}

// The span has no sign and loses its whole days: from 10:00 to 9:59 two days later is 1 day 23:59,
// which gives 23 hours, and 10:10 back to 10:00 gives 10 minutes. It is rounded to the second
// first and then cut to the unit. So 5:59 stays 5 minutes, while 59.6 seconds become 60 and make 1
// minute. The row starting at 0.0 keeps only the time of day: 14 * 60 + 30 = 870.
INSTANTIATE_TEST_SUITE_P(
    Table, Elapsed,
    ::testing::Values(ElapsedCase{At(10, 0, 0), At(10, 5, 59), TimeUnit::Minutes, 5},
                      ElapsedCase{At(10, 0, 0), At(10, 6, 0), TimeUnit::Minutes, 6},
                      ElapsedCase{At(10, 0, 0), At(10, 1, 0), TimeUnit::Seconds, 60},
                      ElapsedCase{0.0, At(14, 30, 20), TimeUnit::Minutes, 870},
                      ElapsedCase{At(10, 0, 0), At(10, 2, 0) + 1.0, TimeUnit::Minutes, 2},
                      ElapsedCase{At(10, 0, 0), At(11, 3, 0) + 1.0, TimeUnit::Minutes, 63},
                      ElapsedCase{At(10, 10, 0), At(10, 0, 0), TimeUnit::Minutes, 10},
                      ElapsedCase{At(6, 0, 0) + 1.0, At(0, 0, 0), TimeUnit::Hours, 6},
                      ElapsedCase{At(10, 0, 0), At(9, 59, 0) + 2.0, TimeUnit::Hours, 23},
                      ElapsedCase{At(10, 0, 0), At(10, 0, 0) + 0.4 / 86400.0, TimeUnit::Seconds, 0},
                      ElapsedCase{At(10, 0, 0), At(10, 0, 0) + 0.6 / 86400.0, TimeUnit::Seconds, 1},
                      ElapsedCase{At(10, 0, 0), At(10, 0, 59) + 0.6 / 86400.0, TimeUnit::Minutes,
                                  1},
                      ElapsedCase{At(23, 59, 59), At(0, 0, 1) + 1.0, TimeUnit::Seconds, 2}),
    [](const ::testing::TestParamInfo<ElapsedCase>& info) {
        const char* unit = info.param.unit == TimeUnit::Seconds   ? "Seconds"
                           : info.param.unit == TimeUnit::Minutes ? "Minutes"
                                                                  : "Hours";
        // The index keeps the names unique, as the framework demands, even if two rows expect the
        // same number and unit.
        return "Case" + std::to_string(info.index) + "_" + std::to_string(info.param.expected) + unit;
    });

TEST(MTime, OtherUnitsAndNonFiniteGiveNothing) {
    // A value outside the three units in use here gives an empty result, as do infinity and NaN
    // below, instead of a number that could pass for a real span.
    EXPECT_FALSE(MTime::ElapsedTime(0, 1, static_cast<TimeUnit>(7)).has_value());
    EXPECT_FALSE(MTime::ElapsedTime(0, INFINITY, TimeUnit::Seconds).has_value());
    EXPECT_FALSE(MTime::ElapsedTime(0, NAN, TimeUnit::Seconds).has_value());
    // A huge but finite span must still give a value: an empty result would become -1 and fail.
    // The number itself is left open, except that it may not be negative.
    EXPECT_EQ(MTime::ElapsedTime(0, 1e300, TimeUnit::Hours).value_or(-1) >= 0, true);
}

TEST(MTime, DateTimeConversions) {
    // The whole part counts days from 30 December 1899 and the fraction is the time of day. Before
    // that date the fraction still runs forward from midnight: 6:00 on the 29th is day -1 and a
    // quarter, written -1.25 and not -0.75.
    const struct {
        MTime::DateTimeParts parts;
        double value;
    } table[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0},
        {{1899, 12, 31, 12, 0, 0}, 1.5},
        {{1900, 1, 1, 0, 0, 0}, 2.0},
        {{1900, 3, 1, 0, 0, 0}, 61.0},  // 1900 was no leap year
        {{2000, 1, 1, 6, 0, 0}, 36526.25},
        {{1899, 12, 29, 6, 0, 0}, -1.25},
        {{2024, 2, 29, 23, 59, 59}, 45351.0 + 86399.0 / 86400.0},
    };
    for (const auto& row : table) {
        // Compared with a small tolerance, because a fraction such as 86399 / 86400 has no exact
        // binary form. The way back is compared exactly, as it is rounded to whole seconds.
        EXPECT_DOUBLE_EQ(MTime::ToDateTime(row.parts), row.value) << row.value;
        EXPECT_EQ(MTime::FromDateTime(row.value), row.parts) << row.value;
    }
    // Rounding to the second carries into the next day.
    EXPECT_EQ(MTime::FromDateTime(2.0 - 0.1 / 86400.0),
              (MTime::DateTimeParts{1900, 1, 1, 0, 0, 0}));
    // NaN gives default parts, so callers always get a structure back.
    EXPECT_EQ(MTime::FromDateTime(NAN), MTime::DateTimeParts{});
}

TEST(MTime, NowIsThePlatformClock) {
    FakePlatform platform;
    PlatformGuard guard(platform);
    // A quarter is exact in binary, so plain equality is enough to show that the clock's value is
    // passed on untouched.
    platform.now = 45000.25;
    EXPECT_EQ(MTime::Now(), 45000.25);
}

// --- characters ------------------------------------------------------------

TEST(MCharacter, Classes) {
    using namespace MCharacter;
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(IsDigit(code), code >= '0' && code <= '9') << code;
        // Control means below 32 only, so 127 is not one.
        EXPECT_EQ(IsControl(code), code < 32) << code;
        EXPECT_EQ(IsUpper(code), code >= 'A' && code <= 'Z') << code;
        EXPECT_EQ(IsLower(code), code >= 'a' && code <= 'z') << code;
        EXPECT_EQ(IsAlphaNumeric(code), IsAlpha(code) || IsDigit(code)) << code;
        // Exactly one of the two holds for each code; the border, checked below, lies between 127
        // and 128.
        EXPECT_NE(IsHighCharacter(code), IsLowCharacter(code)) << code;
    }
    EXPECT_FALSE(IsDigit(47));
    EXPECT_FALSE(IsDigit(58));
    EXPECT_TRUE(IsControl(8));
    EXPECT_FALSE(IsControl(32));
    EXPECT_TRUE(IsHighCharacter(128));
    EXPECT_FALSE(IsHighCharacter(127));
    // Digits pass with no flag set. The three flags allow the comma, the point and the minus sign,
    // in that order, and each opens its own character alone: a comma is refused although the other
    // two are set.
    EXPECT_TRUE(IsNumberCharacter('5', false, false, false));
    EXPECT_FALSE(IsNumberCharacter(',', false, true, true));
    EXPECT_TRUE(IsNumberCharacter(',', true, false, false));
    EXPECT_FALSE(IsNumberCharacter('.', true, false, true));
    EXPECT_TRUE(IsNumberCharacter('.', false, true, false));
    EXPECT_FALSE(IsNumberCharacter('-', true, true, false));
    EXPECT_TRUE(IsNumberCharacter('-', false, false, true));
}

TEST(AsciiCase, OnlyTheAsciiLettersChange) {
    // Every byte: the letters move by one case, the bytes around them ("@", "[",
    // "`", "{") and every byte of 128 and above (UTF-8) stay.
    std::string all;
    for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
    const std::string lower = AsciiLower(all);
    const std::string upper = AsciiUpper(all);
    ASSERT_EQ(lower.size(), 256u);
    ASSERT_EQ(upper.size(), 256u);
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        const bool big = code >= 'A' && code <= 'Z';
        const bool small = code >= 'a' && code <= 'z';
        // Upper and lower case lie 32 apart in ASCII, so "A" at 65 becomes "a" at 97.
        EXPECT_EQ(lower[code], big ? static_cast<char>(code + 32) : c) << code;
        EXPECT_EQ(upper[code], small ? static_cast<char>(code - 32) : c) << code;
        // The version for one character must agree with the one for strings on every byte.
        EXPECT_EQ(AsciiLower(c), lower[code]) << code;
    }
    EXPECT_EQ(AsciiLower("[IN-USE] Mailbox LOCKED"), "[in-use] mailbox locked");
    // The last two bytes are one accented letter in UTF-8. It stays in lower case, as changing
    // either byte alone could break the sequence.
    EXPECT_EQ(AsciiUpper("inbox \xc3\xa4"), "INBOX \xc3\xa4");
    EXPECT_EQ(AsciiLower(""), "");
}

}  // namespace
