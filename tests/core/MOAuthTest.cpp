/*
 * Checks OAuth sign-in in three layers: the choice and validation of provider addresses, the
 * sign-in keys in the accounts file, and the token store on disk. The first layer works on plain
 * values: an account is turned into endpoints, and the endpoints into a problem text that is empty
 * when all is well. The account tests go through the global account list and find their files
 * through the fake platform's folder, which has to be set before accounts are loaded. The store
 * tests pass their folder to each call instead. Both fixtures own a temporary folder, so files
 * written by one test are not seen by the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "core/MAccounts.h"
#include "core/MOAuth.h"
#include "core/MOAuthTokens.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

using TestSupport::FakePlatform;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

namespace {

// Built-in providers are found by their exact lower-case id, so "Google" and "" find nothing.
// EndpointsOf merges field by field: here the client id and scope come from the account, while
// both addresses and the extra parameters stay those of the provider.
TEST(OAuthProviders, BuiltInsAndTheAccountsOwnKeysOverThem) {
    const MOAuth::BuiltInProvider* google = MOAuth::FindBuiltIn("google");
    ASSERT_NE(google, nullptr);
    EXPECT_STREQ(google->serverHost, "imap.gmail.com");
    EXPECT_EQ(google->serverPort, 993);
    // Compared with the build's constant and not with a literal, because a build may come without
    // a client id.
    EXPECT_STREQ(google->clientId, BuildConfig::GoogleClientId);
    const MOAuth::BuiltInProvider* microsoft = MOAuth::FindBuiltIn("microsoft");
    ASSERT_NE(microsoft, nullptr);
    EXPECT_STREQ(microsoft->tokenUrl, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    EXPECT_EQ(MOAuth::FindBuiltIn("Google"), nullptr);
    EXPECT_EQ(MOAuth::FindBuiltIn(""), nullptr);

    CAccount a;
    a.OAuthProvider = "google";
    a.OAuthClientId = "my-id";
    a.OAuthScope = "https://mail.google.com/ openid";
    MOAuth::Endpoints e = MOAuth::EndpointsOf(a);
    EXPECT_EQ(e.authorizationUrl, "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(e.tokenUrl, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(e.clientId, "my-id");
    EXPECT_EQ(e.scope, "https://mail.google.com/ openid");
    EXPECT_EQ(e.extraParameters, "access_type=offline&prompt=consent");
    EXPECT_EQ(MOAuth::EndpointsProblem(a, e), "");

    // Another provider, all of its own.
    CAccount other;
    // OAuthProvider stays empty, so no built-in entry fills the gaps. Both addresses and a client
    // id are enough: the scope and the client secret may be left unset. Plain http passes here
    // because the host is this machine.
    other.OAuthAuthorizationUrl = "http://127.0.0.1:8080/authorize";
    other.OAuthTokenUrl = "http://127.0.0.1:8080/token";
    other.OAuthClientId = "c";
    EXPECT_EQ(MOAuth::EndpointsProblem(other, MOAuth::EndpointsOf(other)), "");
}

TEST(OAuthProviders, ProblemsAreFoundBeforeAnythingIsSent) {
    struct Case {
        const char* provider;
        const char* authorize;
        const char* token;
        const char* client;
        const char* problem;  // the beginning of the text; "" for none
    };
    const std::vector<Case> cases = {
        {"yahoo", "", "", "", "Unknown sign-in provider \"yahoo\""},
        {"", "", "", "c", "No sign-in provider is set up"},
        {"", "https://a.example/auth", "", "c", "No sign-in provider is set up"},
        {"", "https://a.example/auth", "https://a.example/token", "",
         "No client id is set for the sign-in provider"},
        {"", "https://a.example/auth", "http://a.example/token", "c",
         "The sign-in address must begin with https:// (http only to this machine): "
         "http://a.example/token"},
        {"", "http://10.0.0.1/auth", "https://a.example/token", "c",
         "The sign-in address must begin with https://"},
        {"", "https://a.example/auth", "https://a.example/token", "c", ""},
    };
    for (const Case& c : cases) {
        CAccount a;
        a.OAuthProvider = c.provider;
        a.OAuthAuthorizationUrl = c.authorize;
        a.OAuthTokenUrl = c.token;
        a.OAuthClientId = c.client;
        const std::string problem = MOAuth::EndpointsProblem(a, MOAuth::EndpointsOf(a));
        // With an empty expected text this compares "" with "" and holds for any problem; the next
        // check is what makes the last row mean "no problem".
        EXPECT_EQ(problem.substr(0, std::string(c.problem).size()), c.problem) << problem;
        EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << problem;
    }
    // A build without its own client id says so for the provider picked.
    if (std::string(BuildConfig::GoogleClientId).empty()) {
        // Runs only where the build has no Google id; with one, this account would be complete and
        // there would be no such text.
        CAccount a;
        a.OAuthProvider = "google";
        EXPECT_EQ(MOAuth::EndpointsProblem(a, MOAuth::EndpointsOf(a)),
                  "No client id for Google in this build: enter one under \"Other provider\"");
    }
}

TEST(OAuthProviders, OnlyHttpsOrThisMachineTakesATokenOrACode) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://login.example.com/token", true},
        {"HTTPS://login.example.com/token", true},
        {"http://127.0.0.1:5000/token", true},
        {"http://127.1.2.3/token", true},
        {"http://[::1]:8080/token", true},
        {"http://localhost/token", true},
        {"http://LOCALHOST:99", true},
        {"http://login.example.com/token", false},
        {"http://127.0.0.1.example.com/token", false},
        {"http://127.0.0.1@evil.example/token", false},
        {"http://128.0.0.1/token", false},
        {"http://127.0.0.256/token", false},
        {"http://[::2]/token", false},
        {"ftp://127.0.0.1/token", false},
        {"https://", false},
        {"https://a.example/x y", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(MOAuth::IsAllowedEndpoint(url), allowed) << url;
}

TEST(OAuthTexts, ReportsNameTheAccountSoTheCommandCanBeCopied) {
    // A name without special characters goes into the command bare; the next two need shell
    // quoting.
    EXPECT_EQ(
        MOAuth::NotSignedInText("Work"),
        "Not signed in: use \"sign in\" in the account editor or ombrel-check --sign-in Work");
    EXPECT_EQ(MOAuth::NotSignedInText("My Gmail"),
              "Not signed in: use \"sign in\" in the account editor or ombrel-check --sign-in "
              "'My Gmail'");
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // is added and the quoting opened again: it's becomes 'it'\''s'.
    EXPECT_EQ(MOAuth::NotSignedInText("it's"),
              "Not signed in: use \"sign in\" in the account editor or ombrel-check --sign-in "
              "'it'\\''s'");
    EXPECT_EQ(MOAuth::UnknownMethodText(7), "Unknown sign-in method 7");
    // A space becomes %20 and not a plus sign, "~" stays as it is, and é is encoded byte by byte
    // from its UTF-8 form, C3 A9.
    EXPECT_EQ(MOAuth::FormEncode("a b/c~é"), "a%20b%2Fc~%C3%A9");
}

// Runs the real account functions on files in a temporary folder. The account list and its store
// are globals that outlive a test, so SetUp empties both; otherwise keys read by one test could
// turn up in the file saved by another.
class SignInKeys : public ::testing::Test {
protected:
    void SetUp() override {
        platform.executableFolder = dir.Path().string();
        g_Accounts.clear();
        g_AccountStore = CSettings();
    }
    void TearDown() override { g_Accounts.clear(); }
    std::string Path() const { return dir.File("accounts.ini"); }

    TempDir dir;
    FakePlatform platform;
    // Must stay below platform: members are destroyed in reverse order, so the guard goes while
    // the object it refers to still exists.
    PlatformGuard guard{platform};
};

// A file without the keys is written back as read; with them, each key is
// written only where it is set, and every value reads back.
TEST_F(SignInKeys, WrittenOnlyWhereSetAndRoundTrip) {
    // No Authentication key at all, which has to mean a password login. The comparison after the
    // save is byte for byte, so an added key, a changed order or another line ending would fail
    // it.
    const std::string plain =
        "Accounts=1\r\n"
        "Account1=Old\r\nOld->Username=u\r\nOld->Password=\r\nOld->ServerType=1\r\n"
        "Old->ServerHost=h\r\nOld->ServerPort=110\r\nOld->MailClient=\r\nOld->MailClientEXE=\r\n";
    WriteFileBytes(Path(), plain);
    MAccounts::LoadAccounts();
    ASSERT_EQ(g_Accounts.size(), 1u);
    EXPECT_EQ(g_Accounts[0]->Authentication, SignInMethod::Password);
    ASSERT_TRUE(MAccounts::SaveAccounts());
    EXPECT_EQ(ReadFileBytes(Path()), plain);

    // The first account relies on a built-in provider and names only that; the second has no
    // provider name and spells out its own keys. Saving must not add empty OAuth keys to either.
    const std::string signedIn =
        "Accounts=2\r\n"
        "Account1=Gmail\r\nGmail->Username=me@gmail.com\r\nGmail->Password=\r\n"
        "Gmail->ServerType=3\r\nGmail->ServerHost=imap.gmail.com\r\nGmail->ServerPort=993\r\n"
        "Gmail->MailClient=\r\nGmail->MailClientEXE=\r\nGmail->Authentication=1\r\n"
        "Gmail->OAuthProvider=google\r\n"
        "Account2=Own\r\nOwn->Username=u\r\nOwn->Password=\r\nOwn->ServerType=1\r\n"
        "Own->ServerHost=h\r\nOwn->ServerPort=995\r\nOwn->MailClient=\r\nOwn->MailClientEXE=\r\n"
        "Own->Authentication=1\r\nOwn->OAuthAuthorizationUrl=https://id.example/a\r\n"
        "Own->OAuthTokenUrl=https://id.example/t\r\nOwn->OAuthClientId=cid\r\n"
        "Own->OAuthClientSecret=not-secret\r\nOwn->OAuthScope=mail offline\r\n";
    WriteFileBytes(Path(), signedIn);
    MAccounts::LoadAccounts();
    ASSERT_EQ(g_Accounts.size(), 2u);
    EXPECT_EQ(g_Accounts[0]->Authentication, SignInMethod::OAuth2);
    EXPECT_EQ(g_Accounts[0]->OAuthProvider, "google");
    const CAccount& own = *g_Accounts[1];
    EXPECT_EQ(own.OAuthAuthorizationUrl, "https://id.example/a");
    EXPECT_EQ(own.OAuthTokenUrl, "https://id.example/t");
    EXPECT_EQ(own.OAuthClientId, "cid");
    EXPECT_EQ(own.OAuthClientSecret, "not-secret");
    EXPECT_EQ(own.OAuthScope, "mail offline");
    ASSERT_TRUE(MAccounts::SaveAccounts());
    EXPECT_EQ(ReadFileBytes(Path()), signedIn);
}

// A method that is not a number is kept out of the known ones: the check
// refuses it rather than logging in with a password.
TEST_F(SignInKeys, AnUnreadableMethodIsNoPasswordLogin) {
    // An empty value differs from a missing key, which means Password. "1.5" starts with the
    // number of OAuth2, so a parser that stopped at the dot would wrongly accept it.
    for (const char* value : {"x", "", "1.5"}) {
        WriteFileBytes(
            Path(), std::string("Accounts=1\r\nAccount1=A\r\nA->Authentication=") + value + "\r\n");
        MAccounts::LoadAccounts();
        ASSERT_EQ(g_Accounts.size(), 1u);
        EXPECT_NE(g_Accounts[0]->Authentication, SignInMethod::Password) << value;
        EXPECT_NE(g_Accounts[0]->Authentication, SignInMethod::OAuth2) << value;
    }
}

// The tokens follow a rename at once and go with a deleted account, so a new
// account of the old name never signs in with them.
TEST_F(SignInKeys, RenameAndDeleteMoveAndRemoveTheTokens) {
    // There is no accounts file yet, so the list starts empty and the two accounts are created
    // below.
    MAccounts::LoadAccounts();
    const std::string folder = dir.Path().string();
    MAccounts::FindAccount("A", true);
    MAccounts::FindAccount("B", true);
    // The values are the refresh token, the access token and the expiry time, in that order.
    ASSERT_TRUE(MOAuthTokens::Save(folder, "A", {"ra", "aa", 10}));
    ASSERT_TRUE(MOAuthTokens::Save(folder, "B", {"rb", "ab", 20}));
    ASSERT_TRUE(MAccounts::RenameAccount("A", "C"));
    EXPECT_FALSE(MOAuthTokens::Load(folder, "A").has_value());
    EXPECT_EQ(MOAuthTokens::Load(folder, "C")->refreshToken, "ra");
    EXPECT_FALSE(MAccounts::RenameAccount("C", "B"));  // refused: nothing moves
    EXPECT_EQ(MOAuthTokens::Load(folder, "B")->refreshToken, "rb");
    MAccounts::DeleteAccount("C");
    EXPECT_FALSE(MOAuthTokens::Load(folder, "C").has_value());
    EXPECT_EQ(MOAuthTokens::Load(folder, "B")->refreshToken, "rb");
    // An account created again under the deleted name starts without tokens.
    MAccounts::FindAccount("C", true);
    EXPECT_FALSE(MOAuthTokens::Load(folder, "C").has_value());
}

// Needs no platform or account list: the store functions get the folder as an argument and the
// account as a plain name.
class TokenStore : public ::testing::Test {
protected:
    std::string Folder() const { return dir.Path().string(); }
    TempDir dir;
};

TEST_F(TokenStore, TokensRoundTripScrambledPrivateAndPerAccount) {
    // The line break and "=" would break a key=value line if written raw, and the length shows
    // that long tokens are not cut.
    const std::string refresh = "1//0refresh-token-" + std::string(900, 'r') + "\r\n=";
    const std::string access = "ya29.access-" + std::string(1500, 'a');
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "Gmail", {refresh, access, 1900000000}));
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "Work", {"w-refresh", "w-access", 5}));

    const auto gmail = MOAuthTokens::Load(Folder(), "Gmail");
    ASSERT_TRUE(gmail.has_value());
    EXPECT_EQ(gmail->refreshToken, refresh);
    EXPECT_EQ(gmail->accessToken, access);
    EXPECT_EQ(gmail->accessTokenExpiry, 1900000000);
    EXPECT_FALSE(MOAuthTokens::Load(Folder(), "Other").has_value());

    const std::string path = MOAuthTokens::StorePath(Folder());
    const std::string file = ReadFileBytes(path);
    // The account name, the keys and the expiry are readable in the file; only the token values
    // are scrambled, which the search for pieces of them confirms.
    EXPECT_NE(file.find("Gmail->RefreshToken="), std::string::npos);
    EXPECT_NE(file.find("Gmail->AccessTokenExpiry=1900000000\r\n"), std::string::npos);
    for (const std::string& secret : {std::string("refresh-token"), std::string("ya29.access"),
                                      std::string("w-refresh"), std::string("w-access")})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    // The mask leaves just the permission bits, which must be exactly read and write for the
    // owner.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A save replaces one account's tokens and keeps the others'.
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "Work", {"w2", "", 0}));
    EXPECT_EQ(MOAuthTokens::Load(Folder(), "Gmail")->refreshToken, refresh);
    EXPECT_EQ(MOAuthTokens::Load(Folder(), "Work")->refreshToken, "w2");
    // An account with a refresh token but no access token is still a stored account: Load returns
    // it with the access token empty.
    EXPECT_EQ(MOAuthTokens::Load(Folder(), "Work")->accessToken, "");
}

TEST_F(TokenStore, RenameAndRemoveFollowTheAccount) {
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "A", {"ra", "aa", 10}));
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "B", {"rb", "ab", 20}));
    ASSERT_TRUE(MOAuthTokens::Rename(Folder(), "A", "C"));
    EXPECT_FALSE(MOAuthTokens::Load(Folder(), "A").has_value());
    EXPECT_EQ(MOAuthTokens::Load(Folder(), "C")->refreshToken, "ra");
    // The expiry moves along with the tokens; without it the moved access token could not be
    // judged fresh or stale.
    EXPECT_EQ(MOAuthTokens::Load(Folder(), "C")->accessTokenExpiry, 10);
    // Onto a name that held tokens: the moved ones win.
    ASSERT_TRUE(MOAuthTokens::Rename(Folder(), "C", "B"));
    EXPECT_EQ(MOAuthTokens::Load(Folder(), "B")->refreshToken, "ra");
    ASSERT_TRUE(MOAuthTokens::Remove(Folder(), "B"));
    EXPECT_FALSE(MOAuthTokens::Load(Folder(), "B").has_value());
    // Removing the last account leaves an empty file behind rather than deleting it.
    EXPECT_EQ(ReadFileBytes(MOAuthTokens::StorePath(Folder())), "");
    // Nothing to move or remove is no failure, and writes no file.
    std::filesystem::remove(MOAuthTokens::StorePath(Folder()));
    EXPECT_TRUE(MOAuthTokens::Rename(Folder(), "X", "Y"));
    EXPECT_TRUE(MOAuthTokens::Remove(Folder(), "X"));
    EXPECT_FALSE(std::filesystem::exists(MOAuthTokens::StorePath(Folder())));
}

TEST_F(TokenStore, ADamagedValueHoldsNoTokenAndAnUnreadableStoreIsNotReplaced) {
    // The keys are right but no value is usable. Load then answers as for an account that was
    // never stored, so callers do not get a set of broken tokens.
    WriteFileBytes(MOAuthTokens::StorePath(Folder()),
                   "A->RefreshToken=zz\r\nA->AccessToken=123\r\nA->AccessTokenExpiry=soon\r\n");
    const auto a = MOAuthTokens::Load(Folder(), "A");
    EXPECT_FALSE(a.has_value());

    // A folder in the store's place cannot be read: nothing is written over it.
    TempDir other;
    // A directory fails to open as a file whoever runs the test, whereas taking away read
    // permission would not stop root.
    std::filesystem::create_directory(MOAuthTokens::StorePath(other.Path().string()));
    // A save keeps the other accounts' tokens, so it has to read the store first; if it went on
    // after a failed read, those tokens would be lost.
    EXPECT_FALSE(MOAuthTokens::Save(other.Path().string(), "A", {"r", "a", 1}));
    EXPECT_TRUE(std::filesystem::is_directory(MOAuthTokens::StorePath(other.Path().string())));
}

// The margin is 60, and the limit itself is already stale: with expiry 1000, time 939 leaves 61
// and is fresh, 940 leaves exactly 60 and is not. An empty access token is never fresh, however
// far off its expiry.
TEST_F(TokenStore, AccessTokenFreshOnlyBeyondTheMargin) {
    const MOAuthTokens::Tokens t{"r", "a", 1000};
    EXPECT_TRUE(MOAuthTokens::AccessTokenFresh(t, 939));
    EXPECT_FALSE(MOAuthTokens::AccessTokenFresh(t, 940));
    EXPECT_FALSE(MOAuthTokens::AccessTokenFresh(t, 2000));
    EXPECT_FALSE(MOAuthTokens::AccessTokenFresh({"r", "", 5000}, 0));
}

// The lock is the file's, not the process's: a second holder (as the other
// program is) waits until the first lets go.
TEST_F(TokenStore, OneHolderOfTheLockAtATime) {
    // Two lock objects in one process stand in for two programs. This only works with a lock that
    // belongs to the open file; one owned by the process would let the second object in.
    MOAuthTokens::TokenLock first(Folder());
    MOAuthTokens::TokenLock second(Folder());
    ASSERT_TRUE(first.TryLock());
    EXPECT_FALSE(second.TryLock());
    // Nobody can release the lock during this wait, since the holder lives in the same thread, so
    // Lock has to run into its limit and return false.
    EXPECT_FALSE(second.Lock(60));
    first.Unlock();
    EXPECT_TRUE(second.TryLock());
    // After Unlock the first object has no claim left and is refused like any other.
    EXPECT_FALSE(first.TryLock());
    EXPECT_EQ(std::filesystem::status(MOAuthTokens::LockPath(Folder())).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
