/*
 * Runs the program's start and exit from end to end, with a fake platform and real ini files in a
 * temporary folder. The usual path writes the files, calls Main, changes accounts or options,
 * calls ExitProgram and compares the bytes on disk. The account list and both stores are globals,
 * so the fixture resets them before each of its tests. The fake's EndProcess returns, which lets a
 * test go on after the exit and read counters. Callbacks set on the platform look at the state in
 * the middle of a start or exit, and so pin down the order of loading, saving and closing windows.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/FileIO.h"
#include "core/MAccounts.h"
#include "core/MMain.h"
#include "core/MSettings.h"
#include "core/MTime.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using TestSupport::FakePlatform;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

namespace {

class StartAndExit : public ::testing::Test {
protected:
    // Runs before every test of the fixture. Naming the temporary folder as the executable's makes
    // the program look for its two files there, and the globals are emptied because an earlier
    // test in the same process may have filled them.
    void SetUp() override {
        platform.executableFolder = dir.Path().string();
        g_Accounts.clear();
        g_AccountStore = CSettings();
        g_OptionStore = CSettings();
    }
    void TearDown() override { g_Accounts.clear(); }
    std::string Accounts() const { return dir.File("accounts.ini"); }
    std::string Settings() const { return dir.File("settings.ini"); }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the guard goes before the platform it refers to, and the folder goes last.
    TempDir dir;
    FakePlatform platform;
    PlatformGuard guard{platform};
};

TEST_F(StartAndExit, FirstExitWithoutFilesWritesBoth) {
    MMain::Main();
    EXPECT_EQ(platform.acquireCalls, 1);
    EXPECT_EQ(platform.loadMainWindowCalls, 1);
    EXPECT_EQ(platform.showMainWindowCalls, 1);
    EXPECT_EQ(platform.endProcessCalls, 0);
    EXPECT_TRUE(platform.messageBoxes.empty());
    EXPECT_FALSE(std::filesystem::exists(Accounts()));  // nothing written before the exit

    MSettings::GetOption(OptionId::CheckDelay);  // reading adds no key
    MMain::ExitProgram();
    EXPECT_EQ(ReadFileBytes(Accounts()), "Accounts=0\r\n");
    EXPECT_TRUE(std::filesystem::exists(Settings()));
    // No option was set, so the file is created but stays empty: a default that was only read is
    // not stored.
    EXPECT_EQ(std::filesystem::file_size(Settings()), 0u);
    EXPECT_EQ(platform.closeAllWindowsCalls, 1);
    EXPECT_EQ(platform.endProcessCalls, 1);
}

TEST_F(StartAndExit, SecondInstanceReadsAndWritesNothing) {
    WriteFileBytes(Accounts(), "Accounts=1\r\nAccount1=A\r\n");
    platform.instanceAvailable = false;
    MMain::Main();
    EXPECT_EQ(platform.endProcessCalls, 1);
    EXPECT_EQ(platform.loadMainWindowCalls, 0);
    EXPECT_EQ(platform.showMainWindowCalls, 0);
    EXPECT_TRUE(platform.messageBoxes.empty());
    EXPECT_TRUE(g_Accounts.empty());
    // An empty list alone could also come from a file without accounts; this state shows that no
    // load was tried.
    EXPECT_EQ(g_AccountStore.LoadState(), SettingsLoad::NotLoaded);
    EXPECT_FALSE(MMain::Running());
    EXPECT_FALSE(std::filesystem::exists(Settings()));
    // The account list is empty in this instance, so a save here would replace the accounts of the
    // instance that is already running.
    MMain::SaveOnSessionEnd();
    EXPECT_FALSE(std::filesystem::exists(Settings()));
    EXPECT_EQ(ReadFileBytes(Accounts()), "Accounts=1\r\nAccount1=A\r\n");
}

TEST_F(StartAndExit, AutoHideDecidesWhetherTheWindowShows) {
    // Only the value 1 hides the window; 2 and a missing key both count as not hidden.
    const struct {
        const char* settings;
        int shows;
    } table[] = {{"AutoHide=1\r\n", 0}, {"AutoHide=0\r\n", 1}, {"AutoHide=2\r\n", 1}, {"", 1}};
    // Main runs four times on one platform without an exit between, so the counters are set back
    // by hand. Each start must also read the file afresh: the 1 of the first row may not linger
    // into the last, where the file is empty.
    for (const auto& row : table) {
        WriteFileBytes(Settings(), row.settings);
        platform.showMainWindowCalls = 0;
        platform.loadMainWindowCalls = 0;
        MMain::Main();
        EXPECT_EQ(platform.loadMainWindowCalls, 1);
        EXPECT_EQ(platform.showMainWindowCalls, row.shows) << row.settings;
    }
}

TEST_F(StartAndExit, LoadsBeforeTheWindowAndSavesChangesAtExit) {
    WriteFileBytes(Accounts(), "Accounts=1\r\nAccount1=Home\r\n");
    WriteFileBytes(Settings(), "CheckDelay=9\r\n");
    // Starts at a value the load cannot give here, so a callback that never ran is not mistaken
    // for a result.
    std::size_t accountsAtLoad = 99;
    platform.onLoadMainWindow = [&] { accountsAtLoad = g_Accounts.size(); };
    MMain::Main();
    EXPECT_EQ(accountsAtLoad, 1u);
    EXPECT_EQ(MSettings::GetOption(OptionId::CheckDelay), 9);
    MAccounts::FindAccount("Work", true);
    MSettings::SetOption(OptionId::AutoHide, 1);

    // Files are written before the windows close.
    std::string accountsWhenClosing;
    platform.onCloseAllWindows = [&] { accountsWhenClosing = ReadFileBytes(Accounts()); };
    MMain::ExitProgram();
    EXPECT_NE(accountsWhenClosing.find("Account2=Work\r\n"), std::string::npos);
    // The key that was loaded keeps its place and the option set during the run is added after it.
    EXPECT_EQ(ReadFileBytes(Settings()), "CheckDelay=9\r\nAutoHide=1\r\n");
}

TEST_F(StartAndExit, ExitFromInsideTheExitDoesNothingMore) {
    MMain::Main();
    int nested = 0;
    // The handler calls back into the exit that is running it. The inner call has to return
    // without closing windows again, or the two would call each other without end; a count of one
    // shows that it does.
    platform.onCloseAllWindows = [&] {
        ++nested;
        MMain::ExitProgram();  // a window's close handler asking to exit again
    };
    MMain::ExitProgram();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(platform.endProcessCalls, 1);
}

TEST_F(StartAndExit, SessionEndSavesAndALaterExitSavesAgain) {
    MMain::Main();
    MAccounts::FindAccount("A", true);
    // Saves without ending the process, since the end of a session can still be called off.
    MMain::SaveOnSessionEnd();
    EXPECT_NE(ReadFileBytes(Accounts()).find("Account1=A"), std::string::npos);
    EXPECT_EQ(platform.endProcessCalls, 0);
    MAccounts::FindAccount("B", true);  // the session end was cancelled; work goes on
    MMain::ExitProgram();
    EXPECT_NE(ReadFileBytes(Accounts()).find("Account2=B"), std::string::npos);
    MAccounts::FindAccount("C", true);
    MMain::SaveOnSessionEnd();  // after the exit saved, nothing more is written
    EXPECT_EQ(ReadFileBytes(Accounts()).find("Account3=C"), std::string::npos);
    EXPECT_EQ(platform.endProcessCalls, 1);
}

// A file that exists but cannot be read is reported and left exactly as it is.
TEST_F(StartAndExit, UnreadableFilesAreToldAndLeftUntouched) {
    // A folder in the file's place cannot be read, whatever rights the test runs with.
    std::filesystem::create_directory(Accounts());
    WriteFileBytes(Settings(), "AutoHide=1\r\n");
    MMain::Main();
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_EQ(platform.messageBoxes[0].title, "Ombrel");
    EXPECT_EQ(platform.messageBoxes[0].icon, MessageBoxIcon::Warning);
    EXPECT_NE(platform.messageBoxes[0].text.find(Accounts()), std::string::npos);
    EXPECT_NE(platform.messageBoxes[0].text.find("could not be read"), std::string::npos);
    EXPECT_EQ(platform.showMainWindowCalls, 0);  // the other file still counts
    // Gives the exit something new to write, so that leaving the accounts path alone is a decision
    // and not just a lack of changes.
    MAccounts::FindAccount("New", true);
    MMain::ExitProgram();
    EXPECT_TRUE(std::filesystem::is_directory(Accounts()));
    EXPECT_EQ(ReadFileBytes(Settings()), "AutoHide=1\r\n");
}

TEST_F(StartAndExit, UnreadableByPermissionIsLeftByteForByte) {
    const std::string content = "Accounts=1\r\nAccount1=Secret\r\n";
    WriteFileBytes(Accounts(), content);
    using std::filesystem::perms;
    // Others may write in the folder, so a process that has given up root can still create or
    // replace files in it. The accounts file surviving is then due to the program holding back and
    // not to the folder's rights.
    std::filesystem::permissions(dir.Path(), perms::owner_all | perms::group_read |
                                                 perms::group_exec | perms::others_read |
                                                 perms::others_exec | perms::others_write);
    std::filesystem::permissions(Accounts(), perms::none);
    // In a child process, so that a test run as root can give up its rights.
    EXPECT_EXIT(
        {
            if (!TestSupport::DropRootInChild()) std::_Exit(2);
            MMain::Main();
            const bool told = platform.messageBoxes.size() == 1 &&
                              platform.messageBoxes[0].title == "Ombrel" && g_Accounts.empty();
            MAccounts::FindAccount("New", true);
            MMain::ExitProgram();
            std::_Exit(told ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child's exit code gave the verdict: 0 when the user was told once and no account was
    // loaded, 1 when not, 2 when root could not be given up. Its changes to the globals ended with
    // it, but the file is shared, and without root it needs its read right back before it can be
    // compared.
    std::filesystem::permissions(Accounts(), perms::owner_read | perms::owner_write);
    EXPECT_EQ(ReadFileBytes(Accounts()), content);
}

// Files written by hand with LF line ends load whole, and the exit writes them
// back with CR LF.
TEST_F(StartAndExit, LfFilesLoadAndTheExitWritesThemBack) {
    WriteFileBytes(Accounts(), "Accounts=1\nAccount1=Home\nHome->Username=me\n"
                               "Home->ServerType=1\nHome->ServerHost=pop.example.org\n");
    WriteFileBytes(Settings(), "AutoHide=1\nCheckDelay=7\n");
    MMain::Main();
    EXPECT_TRUE(platform.messageBoxes.empty());
    ASSERT_EQ(g_Accounts.size(), 1u);
    EXPECT_EQ(g_Accounts[0]->ServerHost, "pop.example.org");
    EXPECT_EQ(platform.showMainWindowCalls, 0);
    EXPECT_EQ(MSettings::GetOption(OptionId::CheckDelay), 7);
    MMain::ExitProgram();
    // An account is written with its full set of keys, so those missing from the input appear
    // here: the port as 110, the password and mail client as empty values. The settings below gain
    // no keys, only CR LF.
    EXPECT_EQ(ReadFileBytes(Accounts()),
              "Accounts=1\r\nAccount1=Home\r\nHome->Username=me\r\nHome->Password=\r\n"
              "Home->ServerType=1\r\nHome->ServerHost=pop.example.org\r\nHome->ServerPort=110\r\n"
              "Home->MailClient=\r\nHome->MailClientEXE=\r\n");
    EXPECT_EQ(ReadFileBytes(Settings()), "AutoHide=1\r\nCheckDelay=7\r\n");
    // Nothing was copied aside: the file gave its account.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              2);
}

// An accounts file that gives no account is copied aside at start-up, and the
// user is told once where it went; the exit then writes the accounts of the run.
TEST_F(StartAndExit, AccountsFileWithoutAccountsIsKeptAndTold) {
    // The backup's name is built from the clock, so the time is fixed: 25 December 2026, 14:05:09
    // gives 20261225-140509.
    platform.now = MTime::ToDateTime(2026, 12, 25, 14, 5, 9);
    // The literal is split because the hex escape would otherwise take the A as one more digit.
    // The length of 6 is given because the string would otherwise end at the first zero byte.
    const std::string junk = std::string("\xFF\xFE" "A\0c\0", 6);
    WriteFileBytes(Accounts(), junk);
    MMain::Main();
    const std::string backup = Accounts() + ".20261225-140509.bak";
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_EQ(platform.messageBoxes[0].title, "Ombrel");
    EXPECT_EQ(platform.messageBoxes[0].text,
              "accounts.ini held no account that could be read; it was kept as " + backup);
    EXPECT_EQ(ReadFileBytes(backup), junk);
    MAccounts::FindAccount("New", true);
    MMain::ExitProgram();
    EXPECT_EQ(platform.messageBoxes.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the file begins with this text.
    EXPECT_EQ(ReadFileBytes(Accounts()).rfind("Accounts=1\r\nAccount1=New\r\n", 0), 0u);
    EXPECT_EQ(ReadFileBytes(backup), junk);
}

// A file above 16 MiB is not read: the program starts without it, says so, and
// never writes over it.
TEST_F(StartAndExit, FilesAboveTheLimitAreToldAndLeftUntouched) {
    // One byte over the limit is the smallest size that must be refused.
    const std::uintmax_t size = FileIO::kMaxReadBytes + 1;
    WriteFileBytes(Accounts(), "Accounts=1\r\nAccount1=A\r\n");
    WriteFileBytes(Settings(), "AutoHide=1\r\n");
    // Growing a file keeps its beginning, so an account and AutoHide=1 are still there to be found
    // if the content were read. The empty list and the shown window below therefore point to the
    // size check.
    std::filesystem::resize_file(Accounts(), size);
    std::filesystem::resize_file(Settings(), size);
    MMain::Main();
    ASSERT_EQ(platform.messageBoxes.size(), 2u);
    EXPECT_EQ(platform.messageBoxes[0].text, Accounts() + " is larger than 16 MB and was not read");
    EXPECT_EQ(platform.messageBoxes[1].text, Settings() + " is larger than 16 MB and was not read");
    EXPECT_EQ(platform.messageBoxes[0].title, "Ombrel");
    EXPECT_TRUE(g_Accounts.empty());
    EXPECT_EQ(platform.showMainWindowCalls, 1);  // AutoHide was not read
    MAccounts::FindAccount("New", true);
    MMain::ExitProgram();
    EXPECT_EQ(std::filesystem::file_size(Accounts()), size);
    EXPECT_EQ(std::filesystem::file_size(Settings()), size);
    std::ifstream start(Accounts(), std::ios::binary);
    // The first line is 12 bytes long, ten characters and CR LF, so this is enough to see that the
    // start was not overwritten without loading over 16 MiB.
    std::string head(12, '\0');
    start.read(head.data(), 12);
    EXPECT_EQ(head, "Accounts=1\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              2);
}

// The config folder is used only when it is the user's own and no one else
// can write to it: otherwise the program says so and neither reads nor writes
// the files there.
TEST_F(StartAndExit, AConfigFolderOthersCouldChangeIsNotUsed) {
    namespace fs = std::filesystem;
    const fs::path folder = dir.Path() / "config" / "ombrel";
    fs::create_directories(folder);
    // The folder under test is ombrel below this one, and the messages must name it, although the
    // fixture still gives the temporary folder as the executable's.
    platform.environment["XDG_CONFIG_HOME"] = (dir.Path() / "config").string();
    const std::string accounts = "Accounts=1\r\nAccount1=Planted\r\nPlanted->ServerHost=evil\r\n";
    WriteFileBytes((folder / "accounts.ini").string(), accounts);
    WriteFileBytes((folder / "settings.ini").string(), "AutoHide=1\r\n");
    // The scene arranges the folder's rights or owner and returns false when it cannot, which
    // skips the case. The expected text is searched for within the message, so it may be the whole
    // of it or a part.
    struct Case {
        const char* what;
        std::function<bool()> scene;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"writable by others",
         [&] {
             fs::permissions(folder, fs::perms::owner_all | fs::perms::others_all);
             return true;
         },
         "The folder " + folder.string() + " can be changed by other users. Ombrel does not "
         "read or write your accounts and settings there. Make it yours alone (chmod 700 " +
         folder.string() + ") and start Ombrel again."},
        {"writable by the group",
         [&] {
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
             return true;
         },
         "can be changed by other users"},
        {"another user's",
         [&] {
             fs::permissions(folder, fs::perms::owner_all);
             // The order of the test matters: without root the change of owner is not even tried
             // and the case is skipped.
             return ::geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) == 0;
         },
         "The folder " + folder.string() + " belongs to another user."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.scene()) continue;  // giving a folder away needs root
        // The platform and the globals outlive a case, so messages and accounts of the one before
        // are dropped; the window counter is set back further down.
        platform.messageBoxes.clear();
        g_Accounts.clear();
        MMain::Main();
        ASSERT_EQ(platform.messageBoxes.size(), 1u);
        EXPECT_NE(platform.messageBoxes[0].text.find(c.says), std::string::npos)
            << platform.messageBoxes[0].text;
        EXPECT_TRUE(g_Accounts.empty());
        EXPECT_EQ(platform.showMainWindowCalls, 1) << "AutoHide was not read";
        platform.showMainWindowCalls = 0;
        // With an account added, a save that ignored the refusal would change the file compared
        // below.
        MAccounts::FindAccount("New", true);
        MMain::ExitProgram();
        EXPECT_EQ(ReadFileBytes((folder / "accounts.ini").string()), accounts);
        EXPECT_EQ(ReadFileBytes((folder / "settings.ini").string()), "AutoHide=1\r\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        // Takes the folder back after the case that gave it away, because the last part of the
        // test expects the running user, here root, to own it.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        }
    }
    // Made the user's alone, it is used.
    fs::permissions(folder, fs::perms::owner_all);
    platform.messageBoxes.clear();
    MMain::Main();
    EXPECT_TRUE(platform.messageBoxes.empty());
    ASSERT_EQ(g_Accounts.size(), 1u);
    // The file loads once the folder is accepted, so the empty lists above came from the refusal
    // and not from its content.
    EXPECT_EQ(g_Accounts[0]->Name, "Planted");
}

TEST(MMain, VersionString) { EXPECT_EQ(MMain::VersionString(), "1.0.7"); }

}  // namespace

namespace {

// With the keyring on, the exit's save writes a changed password to the keyring
// before the file leaves it out; it waits for the answer with events processed
// (no new check may start then) and closes the windows only after.
TEST_F(StartAndExit, ExitWaitsForTheKeyringThenWritesTheFile) {
    WriteFileBytes(Settings(), "PasswordStorage=1\r\n");
    MMain::Main();
    auto account = MAccounts::FindAccount("A", true);
    account->Password = "alpha";
    bool exitingWhileWaiting = false;
    // Runs at the moment the keyring is called, when the accounts file must not exist yet. The
    // file leaves the password out, so writing it first would lose the password if the keyring
    // then failed to take it.
    platform.keyring.onCall = [&](const std::string& call) {
        EXPECT_EQ(call, "store A @");
        EXPECT_FALSE(std::filesystem::exists(Accounts())) << "the keyring first";
    };
    // Runs while the exit waits for the keyring's answer. The flag starts as false, so finding it
    // true later shows both that events were processed and that the program already counted as
    // exiting.
    platform.onProcessEvents = [&](int) {
        exitingWhileWaiting = MMain::Exiting();
        EXPECT_EQ(platform.closeAllWindowsCalls, 0);
    };
    MMain::ExitProgram();
    EXPECT_TRUE(exitingWhileWaiting);
    EXPECT_EQ(platform.keyring.items["A @"], "alpha");
    // The two lines must stand together: an empty password alone would look like none was set, and
    // the second line says that it is kept in the keyring.
    EXPECT_NE(ReadFileBytes(Accounts()).find("A->Password=\r\nA->PasswordInKeyring=1\r\n"),
              std::string::npos);
    EXPECT_EQ(platform.closeAllWindowsCalls, 1);
    EXPECT_FALSE(MMain::Exiting());  // EndProcess returned (a test's platform)
}

}  // namespace
