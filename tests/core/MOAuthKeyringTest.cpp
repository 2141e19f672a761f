// Sign-in tokens in the desktop keyring, against an in-memory keyring whose
// answers the test gives: the two items and what oauth-tokens.ini says of
// them, the moves with PasswordStorage (each place written only after the
// other), rename and delete, and every failure keeping what was there.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/MAccounts.h"
#include "core/MOAuthTokens.h"
#include "core/MPasswords.h"
#include "core/MSettings.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

using TestSupport::FakePlatform;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using Calls = std::vector<std::string>;
using Items = std::map<std::string, std::string>;
using MOAuthTokens::Place;

namespace {

// The fake keyring's names of an account's two items (login u, host h).
std::string RefreshOf(const std::string& account) {
    return "account=" + account + ",kind=oauth-refresh,server=h,user=u";
}
std::string AccessOf(const std::string& account) {
    return "account=" + account + ",kind=oauth-access,server=h,user=u";
}

class TokenKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        platform.executableFolder = Folder();
        MPasswords::Reset();
        g_Accounts.clear();
        MAccounts::LoadAccounts();
        MSettings::LoadOptions();
    }
    void TearDown() override {
        MPasswords::Reset();
        g_Accounts.clear();
    }

    std::string Folder() const { return dir.Path().string(); }
    std::string TokenFile() const { return ReadFileBytes(MOAuthTokens::StorePath(Folder())); }

    std::shared_ptr<CAccount> Add(const std::string& name) {
        auto a = MAccounts::FindAccount(name, true);
        a->Username = "u";
        a->ServerType = ServerKind::IMAP;
        a->ServerHost = "h";
        a->Authentication = SignInMethod::OAuth2;
        return a;
    }
    Place InKeyring(const std::string& name) {
        return MOAuthTokens::KeyringPlace(MPasswords::ItemOf(*MAccounts::FindAccount(name, false)));
    }
    std::string Put(const std::string& name, const Place& place, const MOAuthTokens::Tokens& t) {
        std::string error = "(no answer)";
        MOAuthTokens::Put(Folder(), name, place, t, [&error](const std::string& e) { error = e; });
        platform.keyring.AnswerAll();
        return error;
    }
    MOAuthTokens::Fetched Fetch(const std::string& name) {
        MOAuthTokens::Fetched found;
        found.error = "(no answer)";
        MOAuthTokens::Fetch(Folder(), name, [&found](const MOAuthTokens::Fetched& f) { found = f; });
        platform.keyring.AnswerAll();
        return found;
    }
    void SetStorage(int value) { MSettings::SetOption(OptionId::PasswordStorage, value); }
    // A save as the options window starts it, answered to its end.
    void SaveAndAnswer() {
        MPasswords::Save(true);
        platform.keyring.AnswerAll();
        EXPECT_FALSE(MPasswords::Busy());
        platform.AdvanceMs(1);  // shows the messages
    }

    TempDir dir;
    FakePlatform platform;
    PlatformGuard guard{platform};
};

TEST_F(TokenKeyring, TwoItemsHoldTheTokensAndTheFileOnlySaysWhere) {
    Add("A");
    Add("B");
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "B", {"rb", "ab", 20}));
    EXPECT_EQ(Put("A", InKeyring("A"), {"r-A", "a-A", 1900000000}), "");
    EXPECT_EQ(platform.keyring.calls, (Calls{"store " + RefreshOf("A"), "store " + AccessOf("A")}));
    // The access token travels with its expiry.
    EXPECT_EQ(platform.keyring.items, (Items{{RefreshOf("A"), "r-A"},
                                             {AccessOf("A"), "1900000000 a-A"}}));
    EXPECT_EQ(platform.keyring.labels[RefreshOf("A")], "Ombrel: A (sign-in)");
    const std::string file = TokenFile();
    EXPECT_NE(file.find("A->KeyringAccount=A\r\nA->KeyringUser=u\r\nA->KeyringServer=h\r\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("A->RefreshToken"), std::string::npos) << file;
    EXPECT_FALSE(MOAuthTokens::Load(Folder(), "A").has_value());
    EXPECT_EQ(MOAuthTokens::Load(Folder(), "B")->refreshToken, "rb");
    EXPECT_TRUE(MOAuthTokens::SignedIn(Folder(), "A"));
    EXPECT_EQ(MOAuthTokens::Where(Folder(), "A"), InKeyring("A"));
    EXPECT_EQ(MOAuthTokens::Where(Folder(), "B").kind, Place::File);

    const auto found = Fetch("A");
    EXPECT_EQ(found.error, "");
    ASSERT_TRUE(found.tokens.has_value());
    EXPECT_EQ(found.tokens->refreshToken, "r-A");
    EXPECT_EQ(found.tokens->accessToken, "a-A");
    EXPECT_EQ(found.tokens->accessTokenExpiry, 1900000000);
    EXPECT_EQ(found.place, InKeyring("A"));

    // An access item that is not what the program writes holds no token to
    // use; one removed by hand is refreshed; a refresh item removed by hand
    // is no sign-in.
    for (const char* secret : {"ya29.no-expiry", ""}) {
        platform.keyring.items[AccessOf("A")] = secret;
        const auto odd = Fetch("A");
        ASSERT_TRUE(odd.tokens.has_value());
        EXPECT_EQ(odd.tokens->accessToken, "") << secret;
        EXPECT_FALSE(MOAuthTokens::AccessTokenFresh(*odd.tokens, 0)) << secret;
    }
    platform.keyring.items.erase(AccessOf("A"));
    EXPECT_EQ(Fetch("A").tokens->refreshToken, "r-A");
    platform.keyring.items.erase(RefreshOf("A"));
    const auto gone = Fetch("A");
    EXPECT_EQ(gone.error, "");
    EXPECT_FALSE(gone.tokens.has_value());
}

// PasswordStorage 1 takes the tokens into the keyring as it takes the
// passwords; 0 brings them back. Each place lets go of them only after the
// other holds them.
TEST_F(TokenKeyring, TokensFollowPasswordStorageEachPlaceWrittenAfterTheOther) {
    Add("A");
    Add("Mail")->Authentication =
        SignInMethod::Password;  // no sign-in: nothing of it in the token file
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "A", {"r-A", "a-A", 7}));
    const std::string inFile = TokenFile();

    SetStorage(1);
    platform.keyring.onCall = [&](const std::string& call) {
        if (call.rfind("store ", 0) == 0) {
            EXPECT_EQ(TokenFile(), inFile) << call;
        }
    };
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"store " + RefreshOf("A"), "store " + AccessOf("A")}));
    EXPECT_EQ(MOAuthTokens::Where(Folder(), "A"), InKeyring("A"));
    EXPECT_EQ(platform.keyring.items[AccessOf("A")], "7 a-A");
    EXPECT_TRUE(platform.messageBoxes.empty());

    // A save with everything in place asks the keyring nothing for the tokens.
    platform.keyring.calls.clear();
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, Calls{});

    SetStorage(0);
    platform.keyring.onCall = [&](const std::string& call) {
        if (call.rfind("remove ", 0) == 0) {
            EXPECT_EQ(TokenFile(), inFile) << call;
        }
    };
    SaveAndAnswer();
    EXPECT_EQ(platform.keyring.calls, (Calls{"read " + RefreshOf("A"), "read " + AccessOf("A"),
                                             "remove " + RefreshOf("A"), "remove " + AccessOf("A")}));
    EXPECT_EQ(TokenFile(), inFile);
    EXPECT_TRUE(platform.keyring.items.empty());
    EXPECT_TRUE(platform.messageBoxes.empty());
}

class TokenKeyringFailure : public TokenKeyring,
                            public ::testing::WithParamInterface<KeyringStatus> {};

// A keyring that cannot be written or read: a clear error, the tokens stay
// where they were, and nothing goes to the file in their place.
TEST_P(TokenKeyringFailure, KeepsTheTokensWhereTheyWereWithAClearError) {
    const KeyringStatus failure = GetParam();
    Add("A");
    Add("B");
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "A", {"r-A", "a-A", 7}));
    const std::string inFile = TokenFile();

    // Into the keyring: the refresh item is taken, the access item is not.
    SetStorage(1);
    platform.keyring.onCall = [&](const std::string& call) {
        if (call == "store " + AccessOf("A")) platform.keyring.storeStatus = failure;
    };
    SaveAndAnswer();
    platform.keyring.onCall = nullptr;
    platform.keyring.storeStatus = KeyringStatus::Ok;
    EXPECT_EQ(TokenFile(), inFile);
    EXPECT_TRUE(platform.keyring.items.empty()) << "the half-stored sign-in is taken back";
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    const std::string& text = platform.messageBoxes[0].text;
    EXPECT_NE(text.find(MOAuthTokens::KeyringWriteError(failure)), std::string::npos) << text;
    EXPECT_NE(text.find("\"A\""), std::string::npos) << text;
    EXPECT_EQ(text.find("r-A"), std::string::npos) << text;

    // A sign-in (or a refresh) that the keyring does not take stores nothing.
    platform.keyring.storeStatus = failure;
    EXPECT_EQ(Put("B", InKeyring("B"), {"r-B", "a-B", 9}), MOAuthTokens::KeyringWriteError(failure));
    EXPECT_FALSE(MOAuthTokens::SignedIn(Folder(), "B"));
    platform.keyring.storeStatus = KeyringStatus::Ok;

    // Tokens in a keyring that cannot be read: the check says so, and they
    // stay there when PasswordStorage goes back to 0.
    SaveAndAnswer();
    ASSERT_EQ(MOAuthTokens::Where(Folder(), "A"), InKeyring("A"));
    const std::string named = TokenFile();
    platform.keyring.readStatus = failure;
    const auto found = Fetch("A");
    EXPECT_EQ(found.error, MOAuthTokens::KeyringReadError(failure));
    EXPECT_NE(found.error.find(KeyringStatusText(failure)), std::string::npos);
    EXPECT_FALSE(found.tokens.has_value());
    SetStorage(0);
    platform.messageBoxes.clear();
    SaveAndAnswer();
    EXPECT_EQ(TokenFile(), named);
    EXPECT_EQ(platform.keyring.items.size(), 2u);
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_NE(platform.messageBoxes[0].text.find("stay in the keyring until a later save"),
              std::string::npos)
        << platform.messageBoxes[0].text;
    platform.keyring.readStatus = KeyringStatus::Ok;
    SaveAndAnswer();
    EXPECT_EQ(MOAuthTokens::Load(Folder(), "A")->refreshToken, "r-A");
    EXPECT_TRUE(platform.keyring.items.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, TokenKeyringFailure,
                         ::testing::Values(KeyringStatus::NoService, KeyringStatus::Locked,
                                           KeyringStatus::Refused),
                         [](const ::testing::TestParamInfo<KeyringStatus>& info) {
                             switch (info.param) {
                                 case KeyringStatus::NoService: return std::string("NoService");
                                 case KeyringStatus::Locked: return std::string("Locked");
                                 default: return std::string("Refused");
                             }
                         });

// A rename is the file's at once (the items are found under the old name
// until the save stores them under the new); a delete removes the items.
TEST_F(TokenKeyring, RenameKeepsTheItemsFoundAndTheSaveMovesThemDeleteRemovesThem) {
    Add("A");
    SetStorage(1);
    ASSERT_EQ(Put("A", InKeyring("A"), {"r-A", "a-A", 7}), "");
    platform.keyring.calls.clear();

    ASSERT_TRUE(MAccounts::RenameAccount("A", "Z"));
    EXPECT_EQ(platform.keyring.calls, Calls{});
    EXPECT_FALSE(MOAuthTokens::SignedIn(Folder(), "A"));
    const auto renamed = Fetch("Z");
    ASSERT_TRUE(renamed.tokens.has_value());
    EXPECT_EQ(renamed.tokens->refreshToken, "r-A");

    // A new account of the old name, login and host cannot take those items.
    Add("A");
    const std::string taken = Put("A", InKeyring("A"), {"r-new", "a-new", 9});
    EXPECT_NE(taken.find("\"Z\""), std::string::npos) << taken;
    EXPECT_EQ(platform.keyring.items[RefreshOf("A")], "r-A");
    MAccounts::DeleteAccount("A");

    platform.keyring.calls.clear();
    SaveAndAnswer();
    EXPECT_EQ(MOAuthTokens::Where(Folder(), "Z"), InKeyring("Z"));
    EXPECT_EQ(platform.keyring.items,
              (Items{{RefreshOf("Z"), "r-A"}, {AccessOf("Z"), "7 a-A"}}));

    platform.keyring.calls.clear();
    MAccounts::DeleteAccount("Z");
    EXPECT_FALSE(MOAuthTokens::SignedIn(Folder(), "Z"));
    platform.keyring.AnswerAll();
    EXPECT_EQ(platform.keyring.calls, (Calls{"remove " + RefreshOf("Z"), "remove " + AccessOf("Z")}));
    EXPECT_TRUE(platform.keyring.items.empty());
}

// A check of this program that holds the token lock (waiting for the provider
// or an unlock prompt) lets go only from an answer this thread processes: a
// rename or delete meanwhile waits for it instead of waiting in vain, and
// then follows what it wrote.
TEST_F(TokenKeyring, ARenameOrDeleteWaitsForAHolderInThisProgram) {
    Add("A");
    Add("B");
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "A", {"r-A", "a-A", 7}));
    ASSERT_EQ(Put("B", InKeyring("B"), {"r-B", "a-B", 9}), "");
    const std::int64_t start = platform.TickCount();
    {
        MOAuthTokens::TokenLock check(Folder());
        ASSERT_TRUE(check.TryLock());
        ASSERT_TRUE(MAccounts::RenameAccount("A", "Z"));
        MAccounts::DeleteAccount("B");
        EXPECT_TRUE(MPasswords::Busy());
        // The holder writes a refreshed token under the name it knew.
        ASSERT_TRUE(MOAuthTokens::Save(Folder(), "A", {"r-A2", "a-A2", 8}));
        EXPECT_TRUE(MOAuthTokens::SignedIn(Folder(), "B"));
    }
    EXPECT_EQ(platform.TickCount(), start) << "nobody waited";
    EXPECT_FALSE(MOAuthTokens::SignedIn(Folder(), "A"));
    EXPECT_EQ(MOAuthTokens::Load(Folder(), "Z")->refreshToken, "r-A2");
    EXPECT_FALSE(MOAuthTokens::SignedIn(Folder(), "B"));
    platform.keyring.AnswerAll();
    EXPECT_TRUE(platform.keyring.items.empty());
    EXPECT_FALSE(MPasswords::Busy());
}

// The exit gives up a move that waits for the keyring (an unlock prompt
// nobody answers) or for the token lock, and still writes the files.
TEST_F(TokenKeyring, AnExitGivesUpAMoveThatWaitsAndTheTokensStay) {
    Add("A");
    ASSERT_TRUE(MAccounts::SaveAccounts());
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "A", {"r-A", "a-A", 7}));
    const std::string inFile = TokenFile();
    SetStorage(1);

    platform.keyring.answerOnEvents = false;
    MPasswords::Save(false);
    EXPECT_FALSE(MPasswords::Finish(2000));
    EXPECT_FALSE(MPasswords::Busy());
    EXPECT_EQ(TokenFile(), inFile);
    EXPECT_NE(ReadFileBytes(dir.File("settings.ini")).find("PasswordStorage=1"), std::string::npos);
    platform.keyring.AnswerAll();
    EXPECT_EQ(TokenFile(), inFile) << "a late answer changes nothing";

    // Another program holds the token lock throughout.
    platform.keyring.answerOnEvents = true;
    platform.keyring.calls.clear();
    MOAuthTokens::TokenLock other(Folder());
    ASSERT_TRUE(other.TryLock());
    MPasswords::Save(true);
    EXPECT_TRUE(MPasswords::Busy());
    for (int i = 0; i < 13; ++i) platform.AdvanceMs(1000);
    platform.keyring.AnswerAll();  // whether the keyring answers at all
    platform.AdvanceMs(1);
    EXPECT_FALSE(MPasswords::Busy());
    for (const std::string& call : platform.keyring.calls)
        EXPECT_EQ(call.find("store "), std::string::npos) << call;
    EXPECT_EQ(TokenFile(), inFile);
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_NE(platform.messageBoxes[0].text.find("locked by another program"), std::string::npos);

    // Let go while a save waits: the move goes on.
    MPasswords::Save(true);
    platform.AdvanceMs(1000);
    other.Unlock();
    platform.AdvanceMs(100);
    platform.keyring.AnswerAll();
    EXPECT_FALSE(MPasswords::Busy());
    EXPECT_EQ(MOAuthTokens::Where(Folder(), "A"), InKeyring("A"));
}

}  // namespace
