/*
 * Exercises a store of name and value entries that is read from and written to a settings file,
 * from its line syntax to the file system around a save. The syntax cases load given bytes, save
 * them unchanged and compare both the entries and the bytes written back. The later tests set up
 * missing, read-only, linked, oversized or unreadable files and check the result of the save
 * together with what is left on disk. The store remembers how its last load went, and a file that
 * could not be read blocks later saves until SetFilename gives another name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/CSettings.h"
#include "core/FileIO.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Copies the entries in store order, so a comparison with the result checks their order as well as
// their contents.
Entries EntriesOf(const CSettings& store) {
    Entries out;
    for (const auto& e : store.Entries()) out.emplace_back(e.SettingName(), e.SettingValue());
    return out;
}

// One file and what becomes of it. The bytes written can differ from those read, since a save ends
// its lines with CR LF and puts an equals sign into a line that had none: "flag" comes back as
// "flag=". Texts with a NUL inside are given with their length, as a plain literal would end
// there.
struct SyntaxCase {
    const char* what;
    std::string file;     // bytes on disk
    Entries entries;      // what loads
    std::string written;  // what a save writes back
};

class SettingsSyntax : public ::testing::TestWithParam<SyntaxCase> {};

// Nothing is changed between the load and the save, so a difference between file and written comes
// from the syntax alone.
TEST_P(SettingsSyntax, LoadsAndSavesExactly) {
    const SyntaxCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    WriteFileBytes(path, c.file);

    CSettings store;
    store.SetFilename(path);
    ASSERT_TRUE(store.LoadSettings());
    EXPECT_EQ(store.LoadState(), SettingsLoad::Loaded);
    EXPECT_EQ(EntriesOf(store), c.entries);

    ASSERT_TRUE(store.SaveSettings());
    EXPECT_EQ(ReadFileBytes(path), c.written);
}

// A single CR anywhere decides how the whole file is split. With one, CR ends a line together with
// an LF right after it, and other LFs stay in the text: "a=1\nb=2\r" is one entry a with the value
// "1\nb=2". Without one, LF ends the lines. An empty line is an entry with empty name and value,
// saved as "=", so "a=1\r\r\n" gives two entries. A line end at the very end of the file adds no
// entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsSyntax,
    ::testing::Values(
        SyntaxCase{"value keeps further equals", "a=b=c\r\n", {{"a", "b=c"}}, "a=b=c\r\n"},
        SyntaxCase{"empty key", "=x\r\n", {{"", "x"}}, "=x\r\n"},
        SyntaxCase{"line without equals", "flag\r\n", {{"flag", ""}}, "flag=\r\n"},
        SyntaxCase{
            "blank kept in key", " CheckDelay=7\r\n", {{" CheckDelay", "7"}}, " CheckDelay=7\r\n"},
        SyntaxCase{"repeated key: first place, last value",
                   "k=1\r\nj=2\r\nk=3\r\n",
                   {{"k", "3"}, {"j", "2"}},
                   "k=3\r\nj=2\r\n"},
        SyntaxCase{"lone LF in a file with CR is an ordinary character",
                   "a=1\nb=2\r\nc=3\n\r\n",
                   {{"a", "1\nb=2"}, {"c", "3\n"}},
                   "a=1\nb=2\r\nc=3\n\r\n"},
        SyntaxCase{"file without CR has LF lines",
                   "a=1\nb=2\nc=3\n",
                   {{"a", "1"}, {"b", "2"}, {"c", "3"}},
                   "a=1\r\nb=2\r\nc=3\r\n"},
        SyntaxCase{"one LF line is saved without its LF",
                   "CheckDelay=7\n",
                   {{"CheckDelay", "7"}},
                   "CheckDelay=7\r\n"},
        SyntaxCase{"LF file: empty line inside, last line without line end",
                   "a=1\n\nb=2",
                   {{"a", "1"}, {"", ""}, {"b", "2"}},
                   "a=1\r\n=\r\nb=2\r\n"},
        SyntaxCase{"one CR at the end keeps every LF in the line",
                   "a=1\nb=2\r",
                   {{"a", "1\nb=2"}},
                   "a=1\nb=2\r\n"},
        SyntaxCase{"lone CR ends a line", "a=1\rb=2\r", {{"a", "1"}, {"b", "2"}}, "a=1\r\nb=2\r\n"},
        SyntaxCase{
            "last line without line end", "a=1\r\nb=2", {{"a", "1"}, {"b", "2"}}, "a=1\r\nb=2\r\n"},
        SyntaxCase{"empty line inside",
                   "a=1\r\n\r\nb=2\r\n",
                   {{"a", "1"}, {"", ""}, {"b", "2"}},
                   "a=1\r\n=\r\nb=2\r\n"},
        SyntaxCase{"CR CR LF is an empty line then nothing",
                   "a=1\r\r\n",
                   {{"a", "1"}, {"", ""}},
                   "a=1\r\n=\r\n"},
        SyntaxCase{"values not trimmed", "k = v \r\n", {{"k ", " v "}}, "k = v \r\n"},
        SyntaxCase{"keys are case-sensitive",
                   "Key=1\r\nkey=2\r\n",
                   {{"Key", "1"}, {"key", "2"}},
                   "Key=1\r\nkey=2\r\n"},
        SyntaxCase{"Windows-1252 bytes survive",
                   std::string("n=\xE9\x80\x81\x00z\r\n", 9),
                   {{"n", std::string("\xC3\xA9\xE2\x82\xAC\xC2\x81\0z", 9)}},
                   std::string("n=\xE9\x80\x81\x00z\r\n", 9)},
        SyntaxCase{"zero-byte file", "", {}, ""}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            // GoogleTest takes only letters, digits and underscores here, so "empty key" becomes
            // "empty_key". Two cases whose names differ only in other characters would collide.
            // The cast keeps isalnum from getting a negative value.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(CSettings, AddGetAndFindKeepOrderAndNeverAddOnRead) {
    TempDir dir;
    CSettings store;
    store.SetFilename(dir.File("s.ini"));
    store.AddSetting("b", "1");
    // Numbers are kept as decimal text, so this one is later read and saved as "-1".
    store.AddSetting("a", std::int64_t{-1});
    store.AddSetting("b", "2");  // in place
    EXPECT_EQ(EntriesOf(store), (Entries{{"b", "2"}, {"a", "-1"}}));

    EXPECT_EQ(store.GetSetting("missing", "dflt"), "dflt");
    // The default comes back as text too, and asking for it must not add an entry: the count below
    // stays at 2.
    EXPECT_EQ(store.GetSetting("missing", std::int64_t{110}), "110");
    EXPECT_EQ(store.FindSetting("missing", false), nullptr);
    EXPECT_EQ(store.Count(), 2u);

    store.AddSetting("empty", "");
    EXPECT_EQ(store.GetSetting("empty", "dflt"), "");  // present but empty is not the default

    ASSERT_TRUE(store.SaveSettings());
    EXPECT_EQ(ReadFileBytes(dir.File("s.ini")), "b=2\r\na=-1\r\nempty=\r\n");

    // Saving an empty store empties the file but does not delete it.
    store.ClearSettings();
    ASSERT_TRUE(store.SaveSettings());
    EXPECT_EQ(ReadFileBytes(dir.File("s.ini")), "");
    EXPECT_TRUE(std::filesystem::exists(dir.File("s.ini")));
}

TEST(CSetting, DataParsesAndPrintsOneLine) {
    CSetting s;
    // A fresh setting has an empty name and value, and only the equals sign between them is
    // printed.
    EXPECT_EQ(s.Data(), "=");
    s.SetData("x=y=z");
    EXPECT_EQ(s.SettingName(), "x");
    EXPECT_EQ(s.SettingValue(), "y=z");
    // SetData replaces both parts: without an equals sign the whole text is the name, and the
    // earlier value "y=z" is dropped.
    s.SetData("alone");
    EXPECT_EQ(s.SettingName(), "alone");
    EXPECT_EQ(s.SettingValue(), "");
    s.SetSettingValue(std::int64_t{42});
    EXPECT_EQ(s.Data(), "alone=42");
}

TEST(CSettings, MissingFileIsAnEmptyStore) {
    TempDir dir;
    CSettings store;
    // This entry is there to show that a load clears the store even when it finds no file.
    store.AddSetting("stale", "1");
    store.SetFilename(dir.File("none.ini"));
    EXPECT_FALSE(store.LoadSettings());
    EXPECT_EQ(store.LoadState(), SettingsLoad::Missing);
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_TRUE(store.SaveSettings());  // a missing file may be created
    EXPECT_EQ(ReadFileBytes(dir.File("none.ini")), "");
}

// Saves that cannot succeed report it and harm nothing.
TEST(CSettings, ImpossibleSavesFail) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string path;
    };
    std::filesystem::create_directory(dir.Path() / "adir");
    const std::vector<Case> cases = {
        {"folder missing", dir.File("nowhere/s.ini")},
        {"target is a folder", dir.File("adir")},
    };
    // No load comes before these saves, so the refusal comes from the save itself and not from a
    // remembered load state.
    for (const auto& c : cases) {
        CSettings store;
        store.SetFilename(c.path);
        store.AddSetting("new", "value");
        EXPECT_FALSE(store.SaveSettings()) << c.what;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "adir"));
    // A save that first wrote a temporary file into the folder would show up here.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "adir"));
}

// A save into a folder that cannot be written leaves the old file byte for byte.
TEST(CSettings, SaveIntoReadOnlyFolderKeepsTheOldFile) {
    TempDir dir;
    const std::string old = "keep=this\r\n";
    const auto sub = dir.Path() / "sub";
    std::filesystem::create_directory(sub);
    const std::string path = (sub / "s.ini").string();
    WriteFileBytes(path, old);
    using std::filesystem::perms;
    // The child may run as another user once it has given up root, so others need the right to
    // pass through the parent folder.
    std::filesystem::permissions(dir.Path(), perms::owner_all | perms::group_read |
                                                 perms::group_exec | perms::others_read |
                                                 perms::others_exec);
    // Without a write permission on the folder, no file can be created in it or renamed into it,
    // which is the failure wanted here.
    std::filesystem::permissions(sub, perms::owner_read | perms::owner_exec | perms::group_read |
                                          perms::group_exec | perms::others_read |
                                          perms::others_exec);
    // Others may read the file, because the child has to load it before it tries to save. The
    // child ends with 0 if the load worked, the save failed and the bytes are unchanged, with 1 if
    // one of these does not hold, and with 2 if it could not give up root.
    std::filesystem::permissions(
        path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    // In a child process, so that a test run as root can give up its rights.
    EXPECT_EXIT(
        {
            if (!TestSupport::DropRootInChild()) std::_Exit(2);
            CSettings store;
            store.SetFilename(path);
            const bool loaded = store.LoadSettings();
            store.AddSetting("new", "value");
            const bool saved = store.SaveSettings();
            std::_Exit(loaded && !saved && ReadFileBytes(path) == old ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Looked at again from the parent process, after the child has ended.
    EXPECT_EQ(ReadFileBytes(path), old);
    // Removing an entry needs write permission on its folder, so the owner gets it back before the
    // temporary folder goes away.
    std::filesystem::permissions(sub, perms::owner_all);
    // The one entry expected is the settings file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sub),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file was left behind";
}

// A read-only file is kept as it is, although its folder would let a new file
// take its place.
TEST(CSettings, SaveOverAReadOnlyFileKeepsIt) {
    TempDir dir;
    const std::string old = "CheckDelay=9\r\n";
    const auto sub = dir.Path() / "sub";
    std::filesystem::create_directory(sub);
    const std::string path = (sub / "settings.ini").string();
    WriteFileBytes(path, old);
    using std::filesystem::perms;
    std::filesystem::permissions(sub, perms::all);  // anyone may make files here
    // Renaming a new file over this one needs rights on the folder only and would succeed, so the
    // save has to look at the permissions of the file itself.
    std::filesystem::permissions(path, perms::owner_read | perms::group_read | perms::others_read);
    // A private store gives its file other permissions than an ordinary one, so the refusal is
    // checked for both.
    for (const bool privateFile : {false, true}) {
        // In a child process, so that a test run as root can give up its rights.
        EXPECT_EXIT(
            {
                if (!TestSupport::DropRootInChild()) std::_Exit(2);
                CSettings store;
                store.SetFilename(path);
                store.SetPrivate(privateFile);
                const bool loaded = store.LoadSettings();
                store.AddSetting("CheckDelay", "1");
                const bool saved = store.SaveSettings();
                std::_Exit(loaded && !saved && ReadFileBytes(path) == old ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (privateFile ? "private" : "ordinary");
    }
    EXPECT_EQ(ReadFileBytes(path), old);
    // Counted after both rounds, so a leftover of either kind of save would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sub),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file was left behind";
}

// The store is given the name of the link, but the new contents must land in the file behind it.
// Renaming over the name as given would turn the link into a plain file and leave real.ini with
// its old line.
TEST(CSettings, SaveReplacesThroughALinkAndKeepsPermissions) {
    TempDir dir;
    const std::string real = dir.File("real.ini");
    const std::string link = dir.File("link.ini");
    WriteFileBytes(real, "a=1\r\n");
    // Read and write for the owner and read for the group is a mode that a newly made file is
    // unlikely to have by chance, so finding it after the save shows that it was carried over.
    std::filesystem::permissions(real, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    std::filesystem::create_symlink(real, link);

    CSettings store;
    store.SetFilename(link);
    ASSERT_TRUE(store.LoadSettings());
    store.AddSetting("b", "2");
    ASSERT_TRUE(store.SaveSettings());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), "a=1\r\nb=2\r\n");
    // The mask leaves the nine read, write and execute bits and drops the special ones.
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

// A read-only file is kept also by a save that runs as root, which the access
// check alone would let through.
TEST(CSettings, SaveOverAReadOnlyFileKeepsItWhateverTheUser) {
    TempDir dir;
    const std::string old = "CheckDelay=9\r\n";
    const std::string path = dir.File("settings.ini");
    WriteFileBytes(path, old);
    using std::filesystem::perms;
    // The second mode lets the group write but not the owner, and it still counts as read-only.
    for (const perms mode : {perms::owner_read, perms::owner_read | perms::group_write}) {
        std::filesystem::permissions(path, mode);
        for (const bool privateFile : {false, true}) {
            CSettings store;
            store.SetFilename(path);
            store.SetPrivate(privateFile);
            // The load has to succeed, or the save could be refused for an unreadable file instead
            // of a read-only one.
            ASSERT_TRUE(store.LoadSettings());
            store.AddSetting("CheckDelay", "1");
            EXPECT_FALSE(store.SaveSettings()) << (privateFile ? "private" : "ordinary");
            EXPECT_EQ(ReadFileBytes(path), old);
            // The mode must also be as before, so a save may not leave the file writable after a
            // failed attempt.
            EXPECT_EQ(std::filesystem::status(path).permissions() & perms::all, mode);
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file was left behind";
}

// A link that another user planted where the file belongs is never followed:
// the save replaces the link itself and the file it pointed to stays as it was.
TEST(CSettings, SaveNeverFollowsALinkOfAnotherUser) {
    // Only a privileged process may give a file to another user, so the link cannot be set up
    // otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a link to another user (run the tests as root)";
    }
    TempDir dir;
    const std::string victim = dir.File("victim");
    const std::string victimText = "precious\r\n";
    WriteFileBytes(victim, victimText);
    // Four rounds: ordinary and private store, each with the planted link named directly and
    // reached through a link of our own.
    for (const bool privateFile : {false, true}) {
        for (const bool throughOwnLink : {false, true}) {
            const std::string planted = dir.File("planted.ini");
            // Removing a link deletes the link and not its target, so the victim survives, and a
            // name that does not exist yet is no error.
            std::filesystem::remove(planted);
            std::filesystem::create_symlink(victim, planted);
            constexpr uid_t kNobody = 65534;
            // lchown changes the owner of the link itself, where chown would follow it and change
            // the victim.
            ASSERT_EQ(::lchown(planted.c_str(), kNobody, kNobody), 0);
            // Our own link to the planted one is followed up to it, no further.
            const std::string path = throughOwnLink ? dir.File("mine.ini") : planted;
            // The link left by the earlier round with the other kind of store has to go first, as
            // create_symlink fails on a name in use.
            if (throughOwnLink) {
                std::filesystem::remove(path);
                std::filesystem::create_symlink(planted, path);
            }
            CSettings store;
            store.SetFilename(path);
            store.SetPrivate(privateFile);
            // The store was never loaded, and this alone does not keep it from saving.
            store.AddSetting("Accounts", "0");
            EXPECT_TRUE(store.SaveSettings());
            EXPECT_EQ(ReadFileBytes(victim), victimText);
            EXPECT_FALSE(std::filesystem::is_symlink(planted)) << "the planted link is replaced";
            // The entry ends up in a plain file under the planted name, also when the save started
            // from our own link.
            EXPECT_EQ(ReadFileBytes(planted), "Accounts=0\r\n");
            // Our own link stays and now leads to the new file.
            if (throughOwnLink) {
                EXPECT_TRUE(std::filesystem::is_symlink(path));
            }
            std::filesystem::remove(planted);
        }
    }
}

TEST(CSettings, PrivateStoreWritesAFileForTheOwnerOnly) {
    TempDir dir;
    const std::string path = dir.File("accounts.ini");
    WriteFileBytes(path, "old=1\r\n");
    // Others may read the old file, so the test fails if a private save carries the old
    // permissions over as an ordinary one does.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::others_read);
    CSettings store;
    store.SetFilename(path);
    store.SetPrivate(true);
    store.AddSetting("secret", "x");
    ASSERT_TRUE(store.SaveSettings());
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(CSettings, UnreadableFileIsNeverOverwritten) {
    TempDir dir;
    // A folder where the file should be cannot be read as a file, whatever our rights.
    const std::string path = dir.File("settings.ini");
    std::filesystem::create_directory(path);
    CSettings store;
    store.SetFilename(path);
    EXPECT_FALSE(store.LoadSettings());
    EXPECT_EQ(store.LoadState(), SettingsLoad::Unreadable);
    // Adding an entry does not lift the refusal: the state left by the failed load still counts at
    // the next save.
    store.AddSetting("k", "v");
    EXPECT_FALSE(store.SaveSettings());
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // A pipe in the file's place is not read (it could block the start-up) and is kept.
    const std::string pipe = dir.File("pipe.ini");
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a load
    // that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    CSettings fromPipe;
    fromPipe.SetFilename(pipe);
    EXPECT_FALSE(fromPipe.LoadSettings());
    EXPECT_EQ(fromPipe.LoadState(), SettingsLoad::Unreadable);
    // A rename could replace a pipe without an error, unlike a folder, so this save fails only if
    // the store refuses it.
    EXPECT_FALSE(fromPipe.SaveSettings());
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));

    // A new file name starts afresh.
    store.SetFilename(dir.File("other.ini"));
    // Only the load state is reset by the new name. The entry added after the failed load is still
    // in the store and goes into the new file.
    EXPECT_TRUE(store.SaveSettings());
    EXPECT_EQ(ReadFileBytes(dir.File("other.ini")), "k=v\r\n");
}

// A file beyond 16 MiB is not one of ours: it is not read (its size is looked
// at first, so it never fills the memory) and never replaced by a save.
TEST(CSettings, FileAboveTheLimitIsNeitherReadNorReplaced) {
    TempDir dir;
    const std::string path = dir.File("accounts.ini");
    {
        // The stream lives in a block of its own, so the text is on disk before the file is
        // resized.
        std::ofstream out(path, std::ios::binary);
        out << "Accounts=0\r\n";
    }
    // One byte above the limit is the smallest size to be refused. The added part reads as zero
    // bytes.
    std::filesystem::resize_file(path, FileIO::kMaxReadBytes + 1);  // sparse: cheap
    CSettings store;
    store.SetFilename(path);
    EXPECT_FALSE(store.LoadSettings());
    EXPECT_EQ(store.LoadState(), SettingsLoad::TooLarge);
    // A refused file leaves the store empty, and a save that went ahead would then replace the big
    // file with a single line.
    EXPECT_EQ(store.Count(), 0u);
    store.AddSetting("Accounts", "0");
    EXPECT_FALSE(store.SaveSettings());
    // The size alone shows that the file was not replaced, as the new contents would have been 12
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(path), FileIO::kMaxReadBytes + 1);

    // Exactly at the limit the file is read.
    std::filesystem::resize_file(path, FileIO::kMaxReadBytes);
    std::string bytes;
    EXPECT_EQ(FileIO::ReadWholeFile(path, bytes), FileIO::ReadResult::Ok);
    EXPECT_EQ(bytes.size(), FileIO::kMaxReadBytes);
    EXPECT_EQ(bytes.substr(0, 12), "Accounts=0\r\n");
    // A limit one byte lower refuses it, and keeps nothing of it.
    EXPECT_EQ(FileIO::ReadWholeFile(path, bytes, FileIO::kMaxReadBytes - 1),
              FileIO::ReadResult::TooLarge);
    // The string still held the 16 MiB of the read before, so the reader must have cleared it when
    // it refused the file.
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
