// Where passwords are kept, against an in-memory keyring whose answers the
// test gives: the order of keyring and file writes, and every failure.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BuildConfig.h"
#include "core/CRC4.h"
#include "core/CodePage.h"
#include "core/MAccounts.h"
#include "core/MPasswords.h"
#include "core/MSettings.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

using TestSupport::FakePlatform;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using Calls = std::vector<std::string>;

namespace {

constexpr const char* kUnavailable =
    "The password is in the desktop keyring, which is not available";

class Passwords : public ::testing::Test {
protected:
    void SetUp() override {
        platform.executableFolder = dir.Path().string();
        MPasswords::Reset();
        g_Accounts.clear();
        MAccounts::LoadAccounts();
        MSettings::LoadOptions();
    }
    void TearDown() override {
        MPasswords::Reset();
        g_Accounts.clear();
    }

    std::string Accounts() const { return ReadFileBytes(dir.File("accounts.ini")); }
    std::string Settings() const { return ReadFileBytes(dir.File("settings.ini")); }

    // The account's lines as the file holds them.
    static std::string Lines(const std::string& name, const std::string& passwordLines) {
        return name + "->Username=u\r\n" + passwordLines + name + "->ServerType=1\r\n" + name +
               "->ServerHost=h\r\n" + name + "->ServerPort=110\r\n" + name +
               "->MailClient=\r\n" + name + "->MailClientEXE=\r\n";
    }
    static std::string InFile(const std::string& name, const std::string& password) {
        CRC4 rc4;
        const std::string scrambled = rc4.EncryptString(password, BuildConfig::PasswordKey);
        return Lines(name, name + "->Password=" + CodePage::ToAnsi(scrambled) + "\r\n");
    }
    static std::string InKeyring(const std::string& name) {
        return Lines(name, name + "->Password=\r\n" + name + "->PasswordInKeyring=1\r\n");
    }
    static std::string File(const std::vector<std::string>& accounts) {
        std::string out = "Accounts=" + std::to_string(accounts.size()) + "\r\n";
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            const std::string& lines = accounts[i];
            out += "Account" + std::to_string(i + 1) + "=" + lines.substr(0, lines.find("->")) +
                   "\r\n" + lines;
        }
        return out;
    }

    void Add(const std::string& name, const std::string& password) {
        auto a = MAccounts::FindAccount(name, true);
        a->Username = "u";
        a->Password = password;
        a->ServerType = ServerKind::POP3;
        a->ServerHost = "h";
    }
    void SetStorage(int value) { MSettings::SetOption(OptionId::PasswordStorage, value); }
    // A save as the options window starts it, answered to its end.
    void SaveAndAnswer() {
        MPasswords::Save(true);
        platform.keyring.AnswerAll();
        EXPECT_FALSE(MPasswords::Busy());
        platform.AdvanceMs(1);  // shows the messages
    }
    // Another start's files, before its keyring reads.
    void LoadAgain() {
        MPasswords::Reset();
        g_Accounts.clear();
        MAccounts::LoadAccounts();
    }
    // Another start of the program on the same files and keyring.
    void Restart() {
        MPasswords::Reset();
        g_Accounts.clear();
        MAccounts::LoadAccounts();
        MSettings::LoadOptions();
        MPasswords::ReadKeyringPasswords(true);
        platform.keyring.AnswerAll();
        platform.AdvanceMs(1);
    }

    TempDir dir;
    FakePlatform platform;
    PlatformGuard guard{platform};
};

TEST_F(Passwords, MoveIntoTheKeyringAndBackWritesEachPlaceOnlyAfterTheOther) {
    Add("A", "alpha");
    Add("B", "Apple1");  // scrambles to a CR: kept as PasswordHex in the file
    Add("C", "");        // nothing to keep anywhere
    ASSERT_TRUE(MAccounts::SaveAccounts());
    const std::string before = Accounts();
    ASSERT_NE(before.find("B->PasswordHex="), std::string::npos);

    // Into the keyring: every write is asked while the file still holds the passwords.
    SetStorage(1);
    platform.keyring.onCall = [&](const std::string&) { EXPECT_EQ(Accounts(), before); };
    SaveAndAnswer();
    platform.keyring.onCall = nullptr;
    EXPECT_EQ(platform.keyring.calls, (Calls{"store A u@h", "store B u@h"}));
    EXPECT_EQ(platform.keyring.items, (std::map<std::string, std::string>{{"A u@h", "alpha"},
                                                                          {"B u@h", "Apple1"}}));
    EXPECT_EQ(Accounts(), File({InKeyring("A"), InKeyring("B"), InFile("C", "")}));
    EXPECT_NE(Settings().find("PasswordStorage=1\r\n"), std::string::npos);
    EXPECT_TRUE(platform.messageBoxes.empty());

    // The next start reads them from the keyring; a save that changes nothing asks nothing.
    Restart();
    ASSERT_EQ(g_Accounts.size(), 3u);
    EXPECT_EQ(g_Accounts[0]->Password, "alpha");
    EXPECT_EQ(g_Accounts[1]->Password, "Apple1");
    EXPECT_EQ(MPasswords::UnavailableText(*g_Accounts[0]), "");
    platform.keyring.calls.clear();
    const std::string inKeyring = Accounts();
    SaveAndAnswer();
    EXPECT_TRUE(platform.keyring.calls.empty());
    EXPECT_EQ(Accounts(), inKeyring);

    // Back into the file: the items go only once the file holds the passwords again.
    SetStorage(0);
    platform.keyring.onCall = [&](const std::string& call) {
        EXPECT_EQ(call.rfind("remove ", 0), 0u) << call;
        EXPECT_EQ(Accounts(), before);
    };
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"remove A u@h", "remove B u@h"}));
    EXPECT_TRUE(platform.keyring.items.empty());
    EXPECT_EQ(Accounts(), before);
    EXPECT_TRUE(platform.messageBoxes.empty());
}

TEST_F(Passwords, RenameMovesTheItemAndDeleteRemovesIt) {
    Add("A", "alpha");
    Add("B", "beta");
    SetStorage(1);
    SaveAndAnswer();
    platform.keyring.calls.clear();

    ASSERT_TRUE(MAccounts::RenameAccount("A", "Z"));
    MAccounts::DeleteAccount("B");
    platform.keyring.onCall = [&](const std::string& call) {
        // The new item is written before the file names it; the old ones go after.
        if (call == "store Z u@h") {
            EXPECT_NE(Accounts().find("Account1=A\r\n"), std::string::npos);
        }
        if (call.rfind("remove ", 0) == 0) {
            EXPECT_EQ(Accounts(), File({InKeyring("Z")}));
        }
    };
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"store Z u@h", "remove A u@h", "remove B u@h"}));
    EXPECT_EQ(platform.keyring.items, (std::map<std::string, std::string>{{"Z u@h", "alpha"}}));
    Restart();
    ASSERT_EQ(g_Accounts.size(), 1u);
    EXPECT_EQ(g_Accounts[0]->Password, "alpha");
}

TEST_F(Passwords, ChangedPasswordIsWrittenAgain) {
    Add("A", "alpha");
    SetStorage(1);
    SaveAndAnswer();
    g_Accounts[0]->Password = "omega";
    platform.keyring.calls.clear();
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"store A u@h"}));
    EXPECT_EQ(platform.keyring.items["A u@h"], "omega");
    EXPECT_EQ(Accounts(), File({InKeyring("A")}));
}

class KeyringFailure : public Passwords, public ::testing::WithParamInterface<KeyringStatus> {};

TEST_P(KeyringFailure, AFailedMoveLeavesThePasswordsInTheFileWithOneMessage) {
    Add("A", "alpha");
    Add("B", "beta");
    Add("C", "gamma");
    ASSERT_TRUE(MAccounts::SaveAccounts());
    const std::string before = Accounts();
    SetStorage(1);
    // The first write works, the second fails: the move is undone as a whole.
    platform.keyring.onCall = [&](const std::string& call) {
        if (call == "store B u@h") platform.keyring.storeStatus = GetParam();
    };
    SaveAndAnswer();
    // No third request: a locked keyring would only prompt again.
    EXPECT_EQ(platform.keyring.calls, (Calls{"store A u@h", "store B u@h", "remove A u@h"}));
    EXPECT_EQ(Accounts(), before);
    EXPECT_TRUE(platform.keyring.items.empty());
    EXPECT_EQ(MSettings::GetOption(OptionId::PasswordStorage), 0);
    EXPECT_NE(Settings().find("PasswordStorage=0\r\n"), std::string::npos);
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_NE(platform.messageBoxes[0].text.find("stay in accounts.ini"), std::string::npos);
    EXPECT_NE(platform.messageBoxes[0].text.find(KeyringStatusText(GetParam())),
              std::string::npos);
    for (const auto& a : g_Accounts) EXPECT_EQ(MPasswords::UnavailableText(*a), "");
}

TEST_P(KeyringFailure, PasswordsThatCannotBeReadStayInTheKeyring) {
    Add("A", "alpha");
    Add("B", "beta");
    Add("C", "gamma");
    SetStorage(1);
    SaveAndAnswer();
    const std::string inKeyring = Accounts();
    platform.keyring.readStatus = GetParam();
    platform.keyring.calls.clear();
    platform.messageBoxes.clear();
    Restart();

    // One request, one message naming every account; the checks say why.
    EXPECT_EQ(platform.keyring.calls, (Calls{"read A u@h"}));
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_NE(platform.messageBoxes[0].text.find("\"A\", \"B\", \"C\""), std::string::npos);
    for (const auto& a : g_Accounts) {
        EXPECT_EQ(a->Password, "");
        EXPECT_EQ(MPasswords::UnavailableText(*a), kUnavailable);
    }

    // Neither a save nor a move back touches them: nothing to read means nothing to move.
    platform.messageBoxes.clear();
    SaveAndAnswer();
    SetStorage(0);
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"read A u@h"}));
    EXPECT_EQ(Accounts(), inKeyring);
    EXPECT_EQ(platform.keyring.items.size(), 3u);
    ASSERT_EQ(platform.messageBoxes.size(), 1u) << "the move back says why it did not happen";
    EXPECT_NE(platform.messageBoxes[0].text.find("stay in the desktop keyring"), std::string::npos);

    // A password typed in meanwhile is the account's again, and moves as asked.
    g_Accounts[1]->Password = "new";
    SaveAndAnswer();
    EXPECT_EQ(Accounts(), File({InKeyring("A"), InFile("B", "new"), InKeyring("C")}));
}

TEST_P(KeyringFailure, AnItemThatCannotBeRemovedIsRemovedByALaterSave) {
    Add("A", "alpha");
    SetStorage(1);
    SaveAndAnswer();
    SetStorage(0);
    platform.keyring.removeStatus = GetParam();
    SaveAndAnswer();
    EXPECT_EQ(Accounts(), File({InFile("A", "alpha")}));
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_NE(platform.messageBoxes[0].text.find("still holds"), std::string::npos);
    platform.keyring.removeStatus = KeyringStatus::Ok;
    platform.keyring.calls.clear();
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"remove A u@h"}));
    EXPECT_TRUE(platform.keyring.items.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeyringFailure,
                         ::testing::Values(KeyringStatus::NoService, KeyringStatus::Locked,
                                           KeyringStatus::Refused),
                         [](const ::testing::TestParamInfo<KeyringStatus>& info) {
                             return info.param == KeyringStatus::NoService ? "NoService"
                                    : info.param == KeyringStatus::Locked  ? "Locked"
                                                                           : "Refused";
                         });

// The box ticked with nothing to move yet (no account, or none with a
// password): the keyring is asked whether it answers; where none does, the
// box's one message, and the option is off at once, not later at the exit.
TEST_F(Passwords, TheKeyringIsAskedEvenWithNothingToMove) {
    for (const bool withAccount : {false, true}) {
        SCOPED_TRACE(withAccount);
        g_Accounts.clear();
        if (withAccount) Add("A", "");
        platform.messageBoxes.clear();
        platform.keyring.calls.clear();
        platform.keyring.readStatus = KeyringStatus::NoService;
        SetStorage(1);
        SaveAndAnswer();
        EXPECT_EQ(platform.keyring.calls.size(), 1u);
        EXPECT_EQ(MSettings::GetOption(OptionId::PasswordStorage), 0);
        ASSERT_EQ(platform.messageBoxes.size(), 1u);
        EXPECT_NE(platform.messageBoxes[0].text.find("is off"), std::string::npos)
            << platform.messageBoxes[0].text;
    }
    // A keyring that answers keeps the option, without a word.
    g_Accounts.clear();
    platform.messageBoxes.clear();
    platform.keyring.readStatus = KeyringStatus::Ok;
    SetStorage(1);
    SaveAndAnswer();
    EXPECT_EQ(MSettings::GetOption(OptionId::PasswordStorage), 1);
    EXPECT_TRUE(platform.messageBoxes.empty());
}

TEST_F(Passwords, AMissingItemSaysSo) {
    Add("A", "alpha");
    SetStorage(1);
    SaveAndAnswer();
    platform.keyring.items.clear();  // removed with the desktop's password manager
    Restart();
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_NE(platform.messageBoxes[0].text.find("holds no password"), std::string::npos);
    EXPECT_EQ(MPasswords::UnavailableText(*g_Accounts[0]),
              "The desktop keyring holds no password for this account");
}

TEST_F(Passwords, AKeyringThatDoesNotAnswerIsGivenUpAtTheExitWithThePasswordInTheFile) {
    Add("A", "alpha");
    ASSERT_TRUE(MAccounts::SaveAccounts());
    const std::string before = Accounts();
    SetStorage(1);
    platform.keyring.answerOnEvents = false;  // an unlock prompt nobody answers
    MPasswords::Save(true);
    EXPECT_TRUE(MPasswords::Busy());
    EXPECT_EQ(Accounts(), before);
    EXPECT_FALSE(MPasswords::Finish(2000));
    EXPECT_FALSE(MPasswords::Busy());
    EXPECT_EQ(Accounts(), before);
    EXPECT_TRUE(platform.messageBoxes.empty()) << "no box while ending";
    // The answer that comes late changes nothing.
    platform.keyring.AnswerAll();
    EXPECT_FALSE(g_Accounts[0]->PasswordInKeyring);
    EXPECT_EQ(Accounts(), before);
}

TEST_F(Passwords, AnExitDoesNotWaitForAReadThatWaitsForItsPrompt) {
    Add("A", "alpha");
    SetStorage(1);
    SaveAndAnswer();
    const std::string inKeyring = Accounts();
    LoadAgain();
    platform.keyring.answerOnEvents = false;  // the unlock prompt stays up
    MPasswords::ReadKeyringPasswords(true);
    MPasswords::Save(false);
    const int before = platform.processEventsCalls;
    EXPECT_TRUE(MPasswords::Finish(30000, false));
    EXPECT_EQ(platform.processEventsCalls, before) << "nothing to wait for";
    EXPECT_FALSE(MPasswords::Busy());
    EXPECT_EQ(Accounts(), inKeyring);
    EXPECT_EQ(platform.keyring.calls.back(), "read A u@h");
}

TEST_F(Passwords, ASaveWaitsForTheReadsUnderWay) {
    Add("A", "alpha");
    SetStorage(1);
    SaveAndAnswer();
    LoadAgain();
    platform.keyring.answerOnEvents = false;  // the unlock prompt is up
    platform.keyring.calls.clear();
    MPasswords::ReadKeyringPasswords(true);
    SetStorage(0);  // the options window, meanwhile
    MPasswords::Save(true);
    EXPECT_EQ(platform.keyring.calls, (Calls{"read A u@h"}));
    platform.keyring.AnswerAll();  // unlocked: the password comes, then moves
    EXPECT_EQ(platform.keyring.calls, (Calls{"read A u@h", "remove A u@h"}));
    EXPECT_EQ(Accounts(), File({InFile("A", "alpha")}));
    EXPECT_FALSE(MPasswords::Busy());
}

TEST_F(Passwords, ASaveAskedForDuringASaveFollowsIt) {
    Add("A", "alpha");
    SetStorage(1);
    platform.keyring.answerOnEvents = false;
    MPasswords::Save(true);
    SetStorage(0);  // changed back while the keyring prompt is up
    MPasswords::Save(true);
    EXPECT_EQ(platform.keyring.calls, (Calls{"store A u@h"}));
    platform.keyring.AnswerAll();
    EXPECT_EQ(platform.keyring.calls, (Calls{"store A u@h", "remove A u@h"}));
    EXPECT_FALSE(MPasswords::Busy());
    EXPECT_EQ(Accounts(), File({InFile("A", "alpha")}));
    EXPECT_TRUE(platform.keyring.items.empty());
}

TEST_F(Passwords, ACheckWaitsForAReadThatIsUnderWay) {
    Add("A", "alpha");
    SetStorage(1);
    SaveAndAnswer();
    LoadAgain();
    platform.keyring.answerOnEvents = false;
    MPasswords::ReadKeyringPasswords(true);
    ASSERT_EQ(g_Accounts.size(), 1u);
    EXPECT_TRUE(MPasswords::Reading(*g_Accounts[0]));
    EXPECT_EQ(MPasswords::UnavailableText(*g_Accounts[0]), kUnavailable);
    platform.keyring.AnswerAll();
    EXPECT_FALSE(MPasswords::Reading(*g_Accounts[0]));
    EXPECT_EQ(g_Accounts[0]->Password, "alpha");
}

TEST_F(Passwords, AServiceThatStartsLaterIsAskedAgainWithoutAMessage) {
    Add("A", "alpha");
    SetStorage(1);
    SaveAndAnswer();
    platform.keyring.readStatus = KeyringStatus::NoService;
    Restart();
    EXPECT_EQ(platform.messageBoxes.size(), 1u);
    platform.keyring.readStatus = KeyringStatus::Ok;
    MPasswords::RetryUnavailable();
    platform.keyring.AnswerAll();
    platform.AdvanceMs(1);
    EXPECT_EQ(g_Accounts[0]->Password, "alpha");
    EXPECT_EQ(platform.messageBoxes.size(), 1u);
}

// PasswordStorage=1 written by hand (or copied from another machine): every
// save moves the passwords still in the file, also beside ones already moved.
TEST_F(Passwords, EverySaveMovesThePasswordsStillInTheFile) {
    TestSupport::WriteFileBytes(dir.File("accounts.ini"),
                                File({InFile("A", "alpha"), InKeyring("B"), InFile("C", "gamma")}));
    TestSupport::WriteFileBytes(dir.File("settings.ini"), "PasswordStorage=1\r\n");
    platform.keyring.items["B u@h"] = "beta";
    Restart();
    EXPECT_TRUE(platform.messageBoxes.empty());
    platform.keyring.calls.clear();
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"store A u@h", "store C u@h"}));
    EXPECT_EQ(platform.keyring.items, (std::map<std::string, std::string>{
                                          {"A u@h", "alpha"}, {"B u@h", "beta"}, {"C u@h", "gamma"}}));
    EXPECT_EQ(platform.keyring.labels["A u@h"], "Ombrel: A");
    EXPECT_EQ(Accounts(), File({InKeyring("A"), InKeyring("B"), InKeyring("C")}));

    // A move that fails says so once, and the passwords stay in the file.
    TestSupport::WriteFileBytes(dir.File("accounts.ini"), File({InFile("D", "delta")}));
    Restart();
    platform.keyring.storeStatus = KeyringStatus::Locked;
    SaveAndAnswer();
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_EQ(platform.messageBoxes[0].text.rfind(
                  "Passwords could not be moved to the keyring: the keyring stayed locked\r\n", 0),
              0u)
        << platform.messageBoxes[0].text;
    EXPECT_EQ(Accounts(), File({InFile("D", "delta")}));
}

// An item is found by the account's name, login and host together: another
// accounts file naming the account, with another login or server, gets nothing
// and leaves the item alone.
TEST_F(Passwords, AnItemIsFoundOnlyByNameLoginAndHostTogether) {
    platform.keyring.items["Work u@h"] = "work-secret";
    for (const auto& [user, host] : {std::pair<std::string, std::string>{"u", "evil.example"},
                                     {"evil", "h"}, {"u", "H"}}) {
        SCOPED_TRACE(user + "@" + host);
        std::string lines = InKeyring("Work");
        lines.replace(lines.find("->Username=u"), 12, "->Username=" + user);
        lines.replace(lines.find("->ServerHost=h"), 14, "->ServerHost=" + host);
        TestSupport::WriteFileBytes(dir.File("accounts.ini"), File({lines}));
        platform.keyring.calls.clear();
        platform.messageBoxes.clear();
        Restart();
        EXPECT_EQ(platform.keyring.calls,
                  (Calls{"read Work " + user + "@" + host, "read Work"}));
        ASSERT_EQ(g_Accounts.size(), 1u);
        EXPECT_EQ(g_Accounts[0]->Password, "");
        EXPECT_EQ(MPasswords::UnavailableText(*g_Accounts[0]),
                  "The desktop keyring holds no password for this account");
        SaveAndAnswer();
        EXPECT_EQ(platform.keyring.items,
                  (std::map<std::string, std::string>{{"Work u@h", "work-secret"}}));
    }
}

struct ItemChange {
    const char* what;
    void (*change)(CAccount&);
    std::string store;   // the new item
    std::string name;    // the account's name afterwards
};

class ItemChanges : public Passwords, public ::testing::WithParamInterface<ItemChange> {};

// When the name, login or host changes, the next save stores the password
// under the new item before the file names it, and removes the old one after.
TEST_P(ItemChanges, MoveTheItemAtTheNextSave) {
    Add("A", "alpha");
    SetStorage(1);
    SaveAndAnswer();
    platform.keyring.calls.clear();
    GetParam().change(*g_Accounts[0]);
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"store " + GetParam().store, "remove A u@h"}));
    EXPECT_EQ(platform.keyring.items,
              (std::map<std::string, std::string>{{GetParam().store, "alpha"}}));
    Restart();
    ASSERT_EQ(g_Accounts.size(), 1u);
    EXPECT_EQ(g_Accounts[0]->Password, "alpha");
    EXPECT_EQ(platform.keyring.calls.back(), "read " + GetParam().store);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemChanges,
    ::testing::Values(
        ItemChange{"name", [](CAccount& a) { MAccounts::RenameAccount(a.Name, "Z"); }, "Z u@h", "Z"},
        ItemChange{"login", [](CAccount& a) { a.Username = "v"; }, "A v@h", "A"},
        ItemChange{"host", [](CAccount& a) { a.ServerHost = "mail.example"; }, "A u@mail.example",
                   "A"}),
    [](const auto& info) { return std::string(info.param.what); });

// An item from an earlier version (named by the account alone) is read when
// the account has none of its own, and stored anew under the three at once;
// the terminal checker, which never writes, only reads it.
TEST_F(Passwords, AnItemUnderTheNameAloneIsStoredAnewOnItsFirstUse) {
    TestSupport::WriteFileBytes(dir.File("accounts.ini"), File({InKeyring("A")}));
    TestSupport::WriteFileBytes(dir.File("settings.ini"), "PasswordStorage=1\r\n");
    platform.keyring.items["A"] = "alpha";

    LoadAgain();
    MPasswords::ReadKeyringPasswords(false, false);
    platform.keyring.AnswerAll();
    EXPECT_EQ(platform.keyring.calls, (Calls{"read A u@h", "read A"}));
    EXPECT_EQ(g_Accounts[0]->Password, "alpha");
    EXPECT_EQ(platform.keyring.items, (std::map<std::string, std::string>{{"A", "alpha"}}));

    platform.keyring.calls.clear();
    Restart();
    EXPECT_EQ(platform.keyring.calls,
              (Calls{"read A u@h", "read A", "store A u@h", "remove A"}));
    EXPECT_EQ(g_Accounts[0]->Password, "alpha");
    EXPECT_EQ(platform.keyring.items, (std::map<std::string, std::string>{{"A u@h", "alpha"}}));
    EXPECT_TRUE(platform.messageBoxes.empty());
    // Nothing is left to move; the file keeps what it said.
    platform.keyring.calls.clear();
    SaveAndAnswer();
    EXPECT_TRUE(platform.keyring.calls.empty());
    EXPECT_EQ(Accounts(), File({InKeyring("A")}));

    // A write that fails leaves the old item; the next save moves it.
    platform.keyring.items = {{"A", "alpha"}};
    platform.keyring.storeStatus = KeyringStatus::Refused;
    platform.keyring.calls.clear();
    Restart();
    EXPECT_EQ(platform.keyring.calls, (Calls{"read A u@h", "read A", "store A u@h"}));
    EXPECT_EQ(g_Accounts[0]->Password, "alpha");
    platform.keyring.storeStatus = KeyringStatus::Ok;
    platform.keyring.calls.clear();
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"store A u@h", "remove A"}));
    EXPECT_EQ(platform.keyring.items, (std::map<std::string, std::string>{{"A u@h", "alpha"}}));
}

}  // namespace
