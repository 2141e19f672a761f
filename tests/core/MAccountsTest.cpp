/*
 * Checks how the account list is loaded, changed and saved, chiefly by writing exact bytes to
 * accounts.ini, loading them, and comparing both the accounts in memory and the bytes a save
 * writes back. The Accounts fixture supplies a temporary folder, a fake platform and a store, and
 * the parameterised suites derive from it, running one test body over a table of files and
 * expected results. Passwords pass through CRC4 and the code page on their way to the file, so
 * helpers repeat those steps to build input by hand. The platform has to be installed and its
 * folder set before a store loads without an explicit folder. Other tests cover launching the mail
 * client, name checks, certificate fingerprints, sign-in tokens and the copy made of an unreadable
 * file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "core/AccountSecurity.h"
#include "core/CRC4.h"
#include "core/CodePage.h"
#include "core/MAccounts.h"
#include "core/MOAuthTokens.h"
#include "core/MTime.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using TestSupport::FakePlatform;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

namespace {

// A store of the test's own on a folder of its own: the program's store is
// not touched.
class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to be set before the load, because a load without an argument takes its
        // folder from the platform.
        platform.executableFolder = dir.Path().string();
        store.LoadAccounts();  // binds the store to the folder, as at start-up
    }

    std::string Path() const { return dir.File("accounts.ini"); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& a : store.Accounts()) names.push_back(a->Name);
        return names;
    }
    // Emptying the list between the two steps means that whatever a test sees afterwards came from
    // the file and not from memory. The assertion returns from this helper alone, so after a
    // failed save the calling test still runs on, with the failure recorded.
    void SaveAndReload() {
        ASSERT_TRUE(store.SaveAccounts());
        store.Accounts().clear();
        store.LoadAccounts();
    }

    // Declaration order matters here: the guard takes a reference to the platform, so the platform
    // must be built first, and the store is destroyed before the guard, the platform and the
    // folder it was working with.
    TempDir dir;
    FakePlatform platform;
    PlatformGuard guard{platform};
    MAccounts::AccountStore store;
};

TEST_F(Accounts, RoundTripKeepsOrderFieldsAndResetsRunState) {
    // One account's persistent fields. The server type is held as a number, so a row states what
    // the file should keep, independent of the enum's names.
    struct Row {
        std::string name, user, password, host, client, exe;
        std::int32_t type, port;  // type: the number the file keeps
    };
    // The rows mix ordinary values with awkward ones: empty fields, a name beyond ASCII, "u=v" as
    // a value holding the separator, a blank inside a command, and ports that are negative, zero
    // or 65535. None of them may be corrected or clamped on the way through.
    const std::vector<Row> rows = {
        {"Home", "me", "s3cret", "pop.example.org", "Mailer", "/usr/bin/mailer", 1, 995},
        {"Work", "w", "", "", "", "", 2, 110},
        {"Zed \xC3\xA9", "u=v", std::string("Apple1"), "h", "c", "e x", 0, -7},
        {"NUL", "n", std::string("Lx"), "h", "", "", 1, 0},
        {"Undefined", "n", "ab3cd", "h", "", "", 1, 65535},
    };
    for (const auto& r : rows) {
        auto a = store.FindAccount(r.name, true);
        a->Username = r.user;
        a->Password = r.password;
        a->ServerHost = r.host;
        a->MailClient = r.client;
        a->MailClientEXE = r.exe;
        a->ServerType = StoredServerKind(r.type);
        a->ServerPort = r.port;
        // The run state gets values that differ from what a load gives, so the checks for -1 and
        // false below prove that neither field comes back from the file.
        a->NewMessages = 12;
        a->flagNewMessage = true;
    }
    SaveAndReload();
    // Fatal on purpose, since the loop below indexes the store by row number. Comparing by
    // position also proves that the order of the accounts survives.
    ASSERT_EQ(store.Accounts().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& a = *store.Accounts()[i];
        const auto& r = rows[i];
        EXPECT_EQ(a.Name, r.name);
        EXPECT_EQ(a.Username, r.user);
        EXPECT_EQ(a.Password, r.password) << r.name;
        EXPECT_EQ(a.ServerHost, r.host);
        EXPECT_EQ(a.MailClient, r.client);
        EXPECT_EQ(a.MailClientEXE, r.exe);
        EXPECT_EQ(StoredNumber(a.ServerType), r.type);
        EXPECT_EQ(a.ServerPort, r.port);
        EXPECT_EQ(a.NewMessages, -1);
        EXPECT_FALSE(a.flagNewMessage);
    }
}

// Pins the file's exact layout: the count first, then for each account its listing line followed
// by its own keys in a fixed order, with CRLF ends. Account B is left untouched after creation, so
// its lines show the defaults, type 0 and port 110, and show that empty values are still written.
TEST_F(Accounts, FileKeysAndLineOrder) {
    auto a = store.FindAccount("A", true);
    a->Username = "u";
    a->ServerType = ServerKind::POP3;
    a->ServerHost = "h";
    store.FindAccount("B", true);
    ASSERT_TRUE(store.SaveAccounts());
    EXPECT_EQ(ReadFileBytes(Path()),
              "Accounts=2\r\n"
              "Account1=A\r\nA->Username=u\r\nA->Password=\r\nA->ServerType=1\r\n"
              "A->ServerHost=h\r\nA->ServerPort=110\r\nA->MailClient=\r\nA->MailClientEXE=\r\n"
              "Account2=B\r\nB->Username=\r\nB->Password=\r\nB->ServerType=0\r\n"
              "B->ServerHost=\r\nB->ServerPort=110\r\nB->MailClient=\r\nB->MailClientEXE=\r\n");
    // The file holds passwords, so nobody but the owner may read or write it. Masking with
    // perms::all leaves out bits outside the ordinary and special permission bits before the exact
    // comparison.
    EXPECT_EQ(std::filesystem::status(Path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The IMAP folder is a key of its own, written only where one is set, so a
// file without it is written back as it was read.
TEST_F(Accounts, FolderKeyOnlyWhereSetAndRoundTrips) {
    // The folder name is one byte, 0xFC, in the file and the two UTF-8 bytes C3 BC in memory, so
    // this input also checks the conversion in both directions. The hex escapes end properly
    // because the next letter, r, is not a hex digit.
    const std::string file =
        "Accounts=2\r\n"
        "Account1=Mail\r\nMail->Username=u\r\nMail->Password=\r\nMail->ServerType=3\r\n"
        "Mail->ServerHost=h\r\nMail->ServerPort=143\r\nMail->MailClient=\r\n"
        "Mail->MailClientEXE=\r\nMail->Folder=Entw\xFCrfe\r\n"
        "Account2=Old\r\nOld->Username=\r\nOld->Password=\r\nOld->ServerType=1\r\n"
        "Old->ServerHost=\r\nOld->ServerPort=110\r\nOld->MailClient=\r\nOld->MailClientEXE=\r\n";
    // SetUp has already loaded the folder while it was empty, so the file is written now and
    // loaded by a second call.
    WriteFileBytes(Path(), file);
    store.LoadAccounts();
    ASSERT_EQ(store.Accounts().size(), 2u);
    EXPECT_EQ(store.Accounts()[0]->Folder, "Entw\xC3\xBCrfe");
    EXPECT_EQ(store.Accounts()[0]->ServerType, ServerKind::IMAP);
    EXPECT_EQ(store.Accounts()[1]->Folder, "");
    ASSERT_TRUE(store.SaveAccounts());
    EXPECT_EQ(ReadFileBytes(Path()), file);
    // Clearing the folder has to remove the key altogether; an empty "Mail->Folder=" line would
    // fail the search below.
    store.Accounts()[0]->Folder.clear();
    SaveAndReload();
    EXPECT_EQ(ReadFileBytes(Path()).find("->Folder"), std::string::npos);
    EXPECT_EQ(store.Accounts()[0]->Folder, "");
}

// Push is on unless the file says Push=0, and only that is ever written.
TEST_F(Accounts, PushKeyOnlyWhenTurnedOff) {
    // The two accounts differ in the Push line: the first turns it off and the second has no such
    // key, which must load as on.
    const std::string file =
        "Accounts=2\r\n"
        "Account1=Mail\r\nMail->Username=u\r\nMail->Password=\r\nMail->ServerType=3\r\n"
        "Mail->ServerHost=h\r\nMail->ServerPort=143\r\nMail->MailClient=\r\n"
        "Mail->MailClientEXE=\r\nMail->Push=0\r\n"
        "Account2=Old\r\nOld->Username=\r\nOld->Password=\r\nOld->ServerType=3\r\n"
        "Old->ServerHost=\r\nOld->ServerPort=143\r\nOld->MailClient=\r\nOld->MailClientEXE=\r\n";
    WriteFileBytes(Path(), file);
    store.LoadAccounts();
    ASSERT_EQ(store.Accounts().size(), 2u);
    EXPECT_FALSE(store.Accounts()[0]->Push);
    EXPECT_TRUE(store.Accounts()[1]->Push);
    ASSERT_TRUE(store.SaveAccounts());
    EXPECT_EQ(ReadFileBytes(Path()), file);
    // Turning it back on must drop the key instead of writing Push=1, and the reload then has to
    // arrive at on from the key's absence.
    store.Accounts()[0]->Push = true;
    SaveAndReload();
    EXPECT_EQ(ReadFileBytes(Path()).find("->Push"), std::string::npos);
    EXPECT_TRUE(store.Accounts()[0]->Push);
}

// Under the default key "Apple1" scrambles to a leading CR, which would end its line.
TEST_F(Accounts, PasswordWithCarriageReturnSurvivesAsHex) {
    auto a = store.FindAccount("A", true);
    a->Password = "Apple1";
    store.FindAccount("B", true)->Password = "plain";
    ASSERT_TRUE(store.SaveAccounts());
    const std::string file = ReadFileBytes(Path());
    // When the scrambled bytes cannot stand in a line, the ordinary key stays in its place with an
    // empty value and the hexadecimal key follows directly after it.
    EXPECT_NE(file.find("A->Password=\r\nA->PasswordHex="), std::string::npos);
    EXPECT_EQ(file.find("B->PasswordHex"), std::string::npos);  // only where needed
    // No raw CR outside the line ends.
    std::size_t lines = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\r') {
            // Stops at a CR that is the last byte of the file, which has no line feed after it to
            // compare.
            ASSERT_LT(i + 1, file.size());
            EXPECT_EQ(file[i + 1], '\n') << "lone CR at " << i;
            ++lines;
        }
    }
    // One count line, nine lines for A (listing, seven basic keys and PasswordHex) and eight for B
    // make 18. A CR missing from or added to the file changes this sum.
    EXPECT_EQ(lines, 18u);
    store.Accounts().clear();
    store.LoadAccounts();
    ASSERT_EQ(store.Accounts().size(), 2u);
    EXPECT_EQ(store.Accounts()[0]->Password, "Apple1");
    EXPECT_EQ(store.Accounts()[1]->Password, "plain");
}

TEST_F(Accounts, LoadsFilesOfTheBasicFormat) {
    // Scrambled bytes as a file of the basic keys holds them, written by hand.
    CRC4 rc4;
    // The scrambled text is turned into code page bytes, the form the file stores. They go into
    // the line raw, so this works only for a password whose scrambled form holds no line end.
    const std::string raw = CodePage::ToAnsi(rc4.EncryptString("ab3cd", BuildConfig::PasswordKey));
    // The host, port, user and client keys are left out on purpose: a short file must still load,
    // with defaults in their place.
    WriteFileBytes(Path(),
                   "Accounts=1\r\nAccount1=X\r\nX->Password=" + raw + "\r\nX->ServerType=1\r\n");
    store.LoadAccounts();
    ASSERT_EQ(store.Accounts().size(), 1u);
    EXPECT_EQ(store.Accounts()[0]->Password, "ab3cd");
    EXPECT_EQ(store.Accounts()[0]->ServerPort, 110);  // no stored port
    EXPECT_EQ(store.Accounts()[0]->ServerType, ServerKind::POP3);
    EXPECT_EQ(store.Accounts()[0]->Username, "");
}

// One input file and the names expected from it, in order. An empty string among the names stands
// for an account that loads without a name; an empty list means no account loads.
struct LoadCase {
    const char* what;
    std::string file;
    std::vector<std::string> names;
};

// Joins the fixture's folder and store with GetParam, which TEST_P needs; the plain TEST_F tests
// keep using Accounts itself.
class AccountLoad : public Accounts, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(AccountLoad, Names) {
    WriteFileBytes(Path(), GetParam().file);
    store.LoadAccounts();
    EXPECT_EQ(Names(), GetParam().names);
}

// A whole count of zero or no count loads nothing, while a count that is not a usable whole number
// falls back to the listings. So "1e1" gives A and B, not ten accounts, and "0x2" runs to listing
// 3 with an empty name for the missing 2. Listings that cannot be used do not extend that range:
// Account7=c=d leaves the end at 2. With a huge count the gaps all share the empty name, and since
// a repeated name loads once they shrink to a single entry: A, "", Z.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountLoad,
    ::testing::Values(
        LoadCase{"count zero", "Accounts=0\r\nAccount1=A\r\n", {}},
        LoadCase{"count absent", "Account1=A\r\n", {}},
        // A count that is not a whole number loses none of the listed accounts.
        LoadCase{"count not a number", "Accounts=x\r\nAccount1=A\r\n", {"A"}},
        LoadCase{"negative count", "Accounts=-2\r\nAccount1=A\r\n", {"A"}},
        LoadCase{"fraction", "Accounts=2.5\r\nAccount1=A\r\nAccount2=B\r\nAccount3=C\r\n",
                 {"A", "B", "C"}},
        LoadCase{"exponent", "Accounts=1e1\r\nAccount1=A\r\nAccount2=B\r\n", {"A", "B"}},
        LoadCase{"hexadecimal", "Accounts=0x2\r\nAccount1=A\r\nAccount3=C\r\n", {"A", "", "C"}},
        LoadCase{"minus one", "Accounts=-1\r\nAccount2=B\r\nAccount1=A\r\n", {"A", "B"}},
        LoadCase{"empty count", "Accounts=\r\nAccount1=A\r\n", {"A"}},
        LoadCase{"count of nothing", "Accounts=?\r\n", {}},
        // Names the file cannot hold are skipped; the others load.
        LoadCase{"name with equals overwrites the count",
                 "Accounts=3\r\nAccount1=A\r\nAccount2=B\r\nAccount3=Accounts=1\r\n"
                 "Accounts=1->Username=x\r\nAccounts=1->ServerPort=110\r\n",
                 {"A", "B"}},
        LoadCase{"name with a line feed", "Accounts=2\r\nAccount1=a\nb\r\nAccount2=B\r\n", {"B"}},
        LoadCase{"highest listing unusable",
                 "Accounts=x\r\nAccount1=A\r\nAccount2=B\r\nAccount7=c=d\r\n", {"A", "B"}},
        LoadCase{"absent name is empty", "Accounts=2\r\nAccount2=B\r\n", {"", "B"}},
        LoadCase{"same name twice loads once",
                 "Accounts=3\r\nAccount1=A\r\nAccount2=B\r\nAccount3=A\r\n",
                 {"A", "B"}},
        LoadCase{"huge count",
                 "Accounts=2147483647\r\nAccount1=A\r\nAccount2000000000=Z\r\n",
                 {"A", "", "Z"}},
        LoadCase{"beyond int range", "Accounts=99999999999\r\nAccount1=A\r\n", {"A", ""}},
        LoadCase{"count with blanks around it", "Accounts= 1 \r\nAccount1=A\r\n", {"A"}},
        LoadCase{"leading zero is another key", "Accounts=1\r\nAccount01=A\r\n", {""}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "count zero"
        // becomes "count_zero". Two descriptions must still differ after the replacement, as
        // duplicate names are rejected.
        std::string name = info.param.what;
        for (char& ch : name) {
            // The cast matters because std::isalnum is undefined for negative values, which a
            // plain char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(Accounts, FindCreateRenameDelete) {
    EXPECT_EQ(store.FindAccount("A", false), nullptr);
    auto a = store.FindAccount("A", true);
    EXPECT_EQ(a->ServerPort, 110);
    EXPECT_EQ(a->ServerType, ServerKind::None);
    EXPECT_EQ(a->Username, "");
    // Asking to create a name that exists returns the same object, so callers may use the creating
    // form without checking first.
    EXPECT_EQ(store.FindAccount("A", true), a);  // no second one
    store.FindAccount("B", true);
    store.FindAccount("C", true);
    EXPECT_EQ(store.Accounts().size(), 3u);
    // Positions count from 1, which leaves 0 free to mean not found. The lookup is case sensitive,
    // so "b" does not find "B".
    EXPECT_EQ(store.AccountIndex("B"), 2);
    EXPECT_EQ(store.AccountIndex("b"), 0);

    EXPECT_FALSE(store.RenameAccount("A", "B"));  // taken
    EXPECT_FALSE(store.RenameAccount("Q", "R"));  // no such account
    EXPECT_TRUE(store.RenameAccount("A", "a"));   // case differs: another name
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "B", "C"}));

    store.DeleteAccount("B");
    // Deleting a name that is not in the list changes nothing.
    store.DeleteAccount("nope");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "C"}));
    // The pointer was taken before the rename and the deletion and still refers to the same
    // account, now under its new name.
    EXPECT_EQ(a->Name, "a");  // a holder keeps its account

    ASSERT_TRUE(store.SaveAccounts());
    const std::string file = ReadFileBytes(Path());
    // The keys are built from the current name at each save, so no line under the old name may
    // remain. The search is case sensitive and does not trip over "a->".
    EXPECT_EQ(file.find("A->"), std::string::npos);
    EXPECT_NE(file.find("Account1=a\r\na->Username="), std::string::npos);
    EXPECT_EQ(file.find("B->"), std::string::npos);
}

TEST_F(Accounts, SaveDropsUnknownKeys) {
    // A save builds the whole file from the accounts in memory and does not patch the old one, so
    // an unknown key is lost whether it belongs to an account or stands alone.
    WriteFileBytes(Path(), "Accounts=1\r\nAccount1=A\r\nA->Extra=1\r\nJunk=2\r\n");
    store.LoadAccounts();
    ASSERT_TRUE(store.SaveAccounts());
    const std::string file = ReadFileBytes(Path());
    EXPECT_EQ(file.find("Extra"), std::string::npos);
    EXPECT_EQ(file.find("Junk"), std::string::npos);
}

TEST(AccountNames, Validity) {
    // The separator "=" and the bytes CR, LF and NUL make a name invalid, while "->" is allowed
    // inside one. The NUL case passes its length explicitly, since a plain C string would end
    // after "a" and test a valid name.
    const struct {
        std::string name;
        bool valid;
    } table[] = {{"Home", true},          {"a b", true},  {"caf\xC3\xA9", true},
                 {"", false},             {"a=b", false}, {"=", false},
                 {"a\rb", false},         {"a\nb", false}, {std::string("a\0b", 3), false},
                 {"a->b", true}};
    for (const auto& row : table)
        EXPECT_EQ(MAccounts::IsValidAccountName(row.name), row.valid) << row.name;
}

// Names the file cannot hold, or that it would write as another account's.
TEST(AccountNames, CheckBeforeAdding) {
    // This store is never loaded, and FindAccount creates an account without applying the name
    // check, which is how the unwritable name gets in.
    MAccounts::AccountStore store;
    // As a file written by a build that let such a name in would give.
    store.FindAccount("\xD0\x9F\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0", true);  // "Почта"
    store.FindAccount("Home", true);
    using MAccounts::NameCheck;
    // The existing Cyrillic name has five letters, each outside the code page and written as "?",
    // so a new name of five question marks would share its keys in the file. The other Cyrillic
    // name also has five letters, yet it is reported as not in the code page rather than as a
    // collision, so that reason takes precedence.
    const struct {
        std::string name;
        NameCheck check;
    } table[] = {
        {"Work", NameCheck::Ok},
        {"Home", NameCheck::Ok},  // that account itself
        {"caf\xC3\xA9", NameCheck::Ok},
        {"", NameCheck::Empty},
        {"a=b", NameCheck::BreaksLine},
        {"a\nb", NameCheck::BreaksLine},
        {"\xD0\xA0\xD0\xB0\xD0\xB1\xD1\x82\xD0\xB0", NameCheck::NotInCodePage},  // "Рабта"
        {"\xE4\xB8\xAD", NameCheck::NotInCodePage},
        {"?????", NameCheck::Collides},  // what "Почта" is written as
    };
    // Both calls must agree for each row: the message is empty exactly when the check says Ok.
    for (const auto& row : table) {
        EXPECT_EQ(store.CheckAccountName(row.name), row.check) << row.name;
        EXPECT_EQ(store.AccountNameProblem(row.name).empty(), row.check == NameCheck::Ok)
            << row.name;
    }
    // The two bytes are the first letter of the existing account's name, which appears in neither
    // the name being checked nor its written form.
    EXPECT_NE(store.AccountNameProblem("?????").find("\xD0\x9F"), std::string::npos)
        << "the message names the other account";
}

// One launch attempt: the command, the result the fake shell returns, the message texts expected,
// and whether the shell is reached at all.
struct LaunchCase {
    const char* exe;
    long shellResult;
    std::vector<std::string> boxes;  // texts shown
    bool shellCalled;
};

TEST(CAccount, LaunchClient) {
    // A shell result above 32 means success, as with ShellExecute, so 32 and 33 test both sides of
    // the limit. The empty command must stop with a message before the shell is called, even
    // though the fake would have reported success.
    const std::vector<LaunchCase> cases = {
        {"", 42, {"Mail client not specified!"}, false},
        {"/usr/bin/mailer --compose", 42, {}, true},
        {"/usr/bin/mailer", 2, {"Error while launching client!"}, true},
        {"x", 32, {"Error while launching client!"}, true},
        {"x", 33, {}, true},
    };
    for (const auto& c : cases) {
        // A new platform for each case keeps the recorded message boxes and shell calls from
        // adding up across the loop.
        FakePlatform platform;
        PlatformGuard guard(platform);
        platform.shellResult = c.shellResult;
        CAccount account;
        account.MailClientEXE = c.exe;
        account.LaunchClient();
        std::vector<std::string> texts;
        for (const auto& box : platform.messageBoxes) {
            texts.push_back(box.text);
            EXPECT_EQ(box.title, "Ombrel");
            EXPECT_EQ(box.buttons, MessageBoxButtons::OK);
            // A missing command is shown as a warning, a failed launch as information.
            EXPECT_EQ(box.icon, std::string(c.exe).empty() ? MessageBoxIcon::Warning
                                                           : MessageBoxIcon::Information);
        }
        EXPECT_EQ(texts, c.boxes) << c.exe;
        // Fatal, because the lines below read the first recorded call.
        ASSERT_EQ(platform.shellCalls.size(), c.shellCalled ? 1u : 0u);
        if (c.shellCalled) {
            EXPECT_EQ(platform.shellCalls[0].first, c.exe);  // the whole text, not split
            EXPECT_EQ(platform.shellCalls[0].second, "open");
        }
    }
}

}  // namespace

namespace {

// The part of an account that shows whether its lines were kept together. The defaulted comparison
// covers all four strings, so a user from one block paired with a password from another is caught.
struct Fields {
    std::string name, user, password, host;
    bool operator==(const Fields&) const = default;
};

// GoogleTest finds this operator for a failed comparison and prints readable fields instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << f.name << "|" << f.user << "|" << f.password << "|" << f.host;
}

// Copies the fields out, so a result stays as it was when the store is later changed or loaded
// again.
std::vector<Fields> Loaded(const MAccounts::AccountStore& store) {
    std::vector<Fields> out;
    for (const auto& a : store.Accounts())
        out.push_back({a->Name, a->Username, a->Password, a->ServerHost});
    return out;
}

// Gives the bytes the file holds for a password. The cipher object is new on each call, so no
// state carries over from one password to the next.
std::string Scrambled(const std::string& password) {
    CRC4 rc4;
    return CodePage::ToAnsi(rc4.EncryptString(password, BuildConfig::PasswordKey));
}

// Two uppercase digits per byte, high half first: 13 gives 13 >> 4 = 0 and 13 & 15 = 13, thus
// "0D". Reading the bytes as unsigned char keeps those above 127 from becoming negative indexes.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One account's lines as the program writes them.
std::string Block(int i, const std::string& name, const std::string& user,
                  const std::string& password, const std::string& host) {
    // The name is put in unchecked, which lets the cases below build lines from names that hold
    // "=". The mail client keys are left out, as Fields does not compare them.
    std::string lines = "Account" + std::to_string(i) + "=" + name + "\r\n" + name +
                        "->Username=" + user + "\r\n";
    const std::string scrambled = Scrambled(password);
    // Makes the same choice as a save: raw bytes where they fit in a line, otherwise an empty
    // Password line followed by the hexadecimal key.
    if (scrambled.find('\r') == std::string::npos) {
        lines += name + "->Password=" + scrambled + "\r\n";
    } else {
        lines += name + "->Password=\r\n" + name + "->PasswordHex=" + Hex(scrambled) + "\r\n";
    }
    return lines + name + "->ServerType=1\r\n" + name + "->ServerHost=" + host + "\r\n" + name +
           "->ServerPort=110\r\n";
}

// A damaged file and the accounts it must give. Where a name is listed twice, the first block wins
// as a whole: neither the user nor a PasswordHex line of the second block may reach the first
// account.
struct OffendingFile {
    const char* what;
    std::string file;
    std::vector<Fields> accounts;
};

class OffendingFiles : public Accounts, public ::testing::WithParamInterface<OffendingFile> {};

// What loads from a damaged or hand-edited file, and that the exit save then
// keeps exactly those accounts: saved and loaded again, nothing changes.
TEST_P(OffendingFiles, LoadKeepsEachAccountWholeAndTheSaveKeepsThem) {
    // A line splits at its first "=". The account named "Account1=A->Username=" therefore wrote
    // its user line as "Account1=A->Username=->Username=evil", which reads as the key Account1
    // again. The earlier Account1=A has to win, and the account with the unusable name is dropped.
    WriteFileBytes(Path(), GetParam().file);
    store.LoadAccounts();
    EXPECT_EQ(Loaded(store), GetParam().accounts);
    SaveAndReload();
    EXPECT_EQ(Loaded(store), GetParam().accounts);
    const std::string saved = ReadFileBytes(Path());
    // With position 0, rfind matches only at the start, so this is a prefix test. The written
    // count must be the number of accounts that survived, not the one the damaged file claimed.
    EXPECT_EQ(saved.rfind("Accounts=" + std::to_string(GetParam().accounts.size()) + "\r\n", 0), 0u)
        << saved;
    // A second round must reproduce the file byte for byte, which shows that the first save
    // already reached a stable form.
    SaveAndReload();
    EXPECT_EQ(ReadFileBytes(Path()), saved);
}

// "Apple1" scrambles to a CR and is kept in hexadecimal; "plain" is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, OffendingFiles,
    ::testing::Values(
        // Two names the code page could not hold, both written as "?????".
        OffendingFile{"repeated name, hex key on the first",
                      "Accounts=2\r\n" + Block(1, "?????", "u1", "Apple1", "h1") +
                          Block(2, "?????", "u2", "plain", "h2"),
                      {{"?????", "u1", "Apple1", "h1"}}},
        OffendingFile{"repeated name, hex key on the second",
                      "Accounts=2\r\n" + Block(1, "?????", "u1", "plain", "h1") +
                          Block(2, "?????", "u2", "Apple1", "h2"),
                      {{"?????", "u1", "plain", "h1"}}},
        OffendingFile{"repeated name between others",
                      "Accounts=4\r\n" + Block(1, "A", "a", "pa", "ha") +
                          Block(2, "D", "d1", "p1", "h1") + Block(3, "B", "b", "pb", "hb") +
                          Block(4, "D", "d2", "p2", "h2"),
                      {{"A", "a", "pa", "ha"}, {"D", "d1", "p1", "h1"}, {"B", "b", "pb", "hb"}}},
        // A name holding "=" wrote lines that read back as other keys: here the
        // first account's listing and user name.
        OffendingFile{"name with equals lands on another listing",
                      "Accounts=2\r\n" + Block(1, "A", "a", "pa", "ha") +
                          Block(2, "Account1=A->Username=", "evil", "pe", "he"),
                      {{"A", "a", "pa", "ha"}}},
        OffendingFile{"name with equals lands on the count",
                      "Accounts=3\r\n" + Block(1, "A", "a", "pa", "ha") +
                          Block(2, "B", "b", "pb", "hb") + Block(3, "Accounts=1", "x", "px", "hx"),
                      {{"A", "a", "pa", "ha"}, {"B", "b", "pb", "hb"}}},
        // Written by hand with LF line ends, as most editors write them.
        OffendingFile{"LF line ends",
                      "Accounts=2\nAccount1=A\nA->Username=a\nA->PasswordHex=" +
                          Hex(Scrambled("pa")) +
                          "\nA->ServerHost=ha\nAccount2=B\nB->Username=b\nB->ServerHost=hb\n",
                      {{"A", "a", "pa", "ha"}, {"B", "b", "", "hb"}}},
        OffendingFile{"count not whole, keys after the listings",
                      "Accounts=2.0\r\nAccount1=A\r\nAccount2=B\r\nB->Username=b\r\n"
                      "A->Username=a\r\nA->ServerHost=ha\r\n",
                      {{"A", "a", "", "ha"}, {"B", "b", "", ""}}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Two stores on two folders in one process: each reads, changes and writes its
// own file and its own folder's sign-in tokens, and checks names against its
// own accounts; the program's store is not touched.
TEST(AccountStores, TwoStoresOnTwoFoldersKeepToTheirOwn) {
    // The platform's folder is not set here: each store is given its folder in the call to
    // LoadAccounts.
    TempDir first, second, third;
    FakePlatform platform;
    PlatformGuard guard(platform);
    const std::string one = first.Path().string(), two = second.Path().string();
    WriteFileBytes(first.File("accounts.ini"),
                   "Accounts=1\r\n" + Block(1, "Home", "h", "ph", "pop.home"));
    WriteFileBytes(second.File("accounts.ini"), "Accounts=2\r\n" +
                                                    Block(1, "Home", "w", "pw", "pop.work") +
                                                    Block(2, "Work", "x", "px", "pop.work"));
    WriteFileBytes(third.File("accounts.ini"), "not an accounts file\r\n");
    // Both folders get a token under the same account name. The folder's path inside the refresh
    // token shows later which one was moved.
    for (const std::string& folder : {one, two})
        ASSERT_TRUE(MOAuthTokens::Save(folder, "Home", {"r-" + folder, "a", 0}));
    // Notes the program's own list and file name before other stores are used, for comparison at
    // the end.
    const std::vector<Fields> programs = Loaded(MAccounts::DefaultStore());
    const std::string programsFile = g_AccountStore.Filename();

    MAccounts::AccountStore a, b, c;
    a.LoadAccounts(one);
    b.LoadAccounts(two);
    c.LoadAccounts(third.Path().string());
    EXPECT_EQ(Loaded(a), (std::vector<Fields>{{"Home", "h", "ph", "pop.home"}}));
    EXPECT_EQ(Loaded(b), (std::vector<Fields>{{"Home", "w", "pw", "pop.work"},
                                              {"Work", "x", "px", "pop.work"}}));
    EXPECT_FALSE(a.HeldNothingReadable());
    // The third file has content but gives no account, and that state belongs to the store that
    // read it, not to the others.
    EXPECT_TRUE(c.HeldNothingReadable());

    // Renaming has to carry the tokens along to the new name, and deleting has to remove them. The
    // refused rename in the second store comes before its deletion, so the checks below also show
    // that a refusal moved nothing to "Work" there.
    EXPECT_TRUE(a.RenameAccount("Home", "Work"));
    EXPECT_FALSE(b.RenameAccount("Home", "Work")) << "taken in that store only";
    b.DeleteAccount("Home");
    a.FindAccount("New", true);
    // The renamed account keeps position 1, so the new one becomes 2; the other store does not
    // know it and answers 0.
    EXPECT_EQ(a.AccountIndex("New"), 2);
    EXPECT_EQ(b.AccountIndex("New"), 0);
    EXPECT_EQ(b.CheckAccountName("New"), MAccounts::NameCheck::Ok);
    // The tokens moved and went in each store's own folder.
    const auto moved = MOAuthTokens::Load(one, "Work");
    // Fatal, since the next line reads through the optional.
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->refreshToken, "r-" + one);
    EXPECT_FALSE(MOAuthTokens::Load(one, "Home").has_value());
    EXPECT_FALSE(MOAuthTokens::Load(two, "Home").has_value());
    EXPECT_FALSE(MOAuthTokens::Load(two, "Work").has_value());

    ASSERT_TRUE(a.SaveAccounts());
    ASSERT_TRUE(b.SaveAccounts());
    MAccounts::AccountStore again;
    again.LoadAccounts(one);
    EXPECT_EQ(Loaded(again),
              (std::vector<Fields>{{"Work", "h", "ph", "pop.home"}, {"New", "", "", ""}}));
    // The same store is bound to another folder without being cleared first, so the result also
    // shows that a load replaces the list and does not add to it.
    again.LoadAccounts(two);
    EXPECT_EQ(Loaded(again), (std::vector<Fields>{{"Work", "x", "px", "pop.work"}}));

    EXPECT_EQ(Loaded(MAccounts::DefaultStore()), programs);
    EXPECT_EQ(g_AccountStore.Filename(), programsFile);
    // The module's functions and globals are those of the program's store.
    EXPECT_EQ(&g_Accounts, &MAccounts::DefaultStore().Accounts());
    // Comparing addresses proves that the globals refer to the same objects as the default store;
    // equal contents could also come from copies.
    EXPECT_EQ(&g_AccountStore, &MAccounts::DefaultStore().File());
}

// A fingerprint in its normal form, 64 uppercase hex digits without separators, used both as input
// and as the expected result.
const std::string kPin = "4FD0E4043AEA344DE2FF0FA8DE7D5E529D27A42D0EAC89AD4753D1E416BDE89A";

// Security and the trusted certificate: what a file gives, and what is written back.
struct SecurityCase {
    const char* what;
    std::string keys;     // lines of account A after its port line ("" for none)
    std::int32_t port;
    std::int32_t security;  // the mode's number
    std::string certificate;
    std::string written;  // what the save writes after A->MailClientEXE
};

class AccountSecurityKeys : public Accounts, public ::testing::WithParamInterface<SecurityCase> {
};

TEST_P(AccountSecurityKeys, LoadAndSave) {
    const SecurityCase& c = GetParam();
    // The same head serves as input and as expected output, so a difference can only come from the
    // keys that follow MailClientEXE.
    const std::string head = "Accounts=1\r\nAccount1=A\r\nA->Username=u\r\nA->Password=\r\n"
                             "A->ServerType=1\r\nA->ServerHost=h\r\nA->ServerPort=" +
                             std::to_string(c.port) + "\r\nA->MailClient=\r\nA->MailClientEXE=\r\n";
    WriteFileBytes(Path(), head + c.keys);
    store.LoadAccounts();
    ASSERT_EQ(store.Accounts().size(), 1u);
    EXPECT_EQ(StoredNumber(store.Accounts()[0]->Security), c.security);
    EXPECT_EQ(store.Accounts()[0]->CertificateSHA256, c.certificate);
    ASSERT_TRUE(store.SaveAccounts());
    // An exact comparison, so a security line written where the port already implies the mode
    // fails the test just as a lost one does.
    EXPECT_EQ(ReadFileBytes(Path()), head + c.written);
}

// Without a Security key, ports 995 and 993 give mode 1 and the others mode 0. A stored mode is
// written back only if it differs from the port's: 1 on port 995 disappears, 1 on 2995 stays. Text
// that is no number loads as -1 and is saved as -1, so the next load does not mistake it for an
// absent key and fall back to the port's mode.
INSTANTIATE_TEST_SUITE_P(
    Files, AccountSecurityKeys,
    ::testing::Values(
        // Files of the basic keys only: the port decides, and nothing is added.
        SecurityCase{"Port110", "", 110, 0, "", ""},
        SecurityCase{"Port995", "", 995, 1, "", ""},
        SecurityCase{"Port993", "", 993, 1, "", ""},
        SecurityCase{"OtherPort", "", 2110, 0, "", ""},
        // A mode the port does not give is kept and written back.
        SecurityCase{"StlsOn110", "A->Security=2\r\n", 110, 2, "", "A->Security=2\r\n"},
        SecurityCase{"ClearOn995", "A->Security=0\r\n", 995, 0, "", "A->Security=0\r\n"},
        SecurityCase{"TlsOn2995", "A->Security=1\r\n", 2995, 1, "", "A->Security=1\r\n"},
        // One the port gives anyway is not repeated.
        SecurityCase{"TlsOn995", "A->Security=1\r\n", 995, 1, "", ""},
        // Unknown or unreadable modes are kept away from the clear.
        SecurityCase{"Unknown", "A->Security=7\r\n", 110, 7, "", "A->Security=7\r\n"},
        SecurityCase{"NoNumber", "A->Security=tls\r\n", 110, -1, "", "A->Security=-1\r\n"},
        // Fingerprints: read in any case with colons and blanks, written plain.
        SecurityCase{"Pin", "A->CertificateSHA256=" + kPin + "\r\n", 995, 1, kPin,
                     "A->CertificateSHA256=" + kPin + "\r\n"},
        SecurityCase{"PinWithColons",
                     "A->CertificateSHA256=4f:d0:e4:04:3a:ea:34:4d:e2:ff:0f:a8:de:7d:5e:52:9d:27:"
                     "a4:2d:0e:ac:89:ad:47:53:d1:e4:16:bd:e8:9a\r\n",
                     995, 1, kPin, "A->CertificateSHA256=" + kPin + "\r\n"},
        // Not a fingerprint: kept as it stands (the check refuses it), not lost.
        SecurityCase{"BadPin", "A->CertificateSHA256=12:34\r\n", 995, 1, "12:34",
                     "A->CertificateSHA256=12:34\r\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Accounts, AClassicFileIsWrittenBackByteForByte) {
    CRC4 rc4;
    const std::string raw = CodePage::ToAnsi(rc4.EncryptString("pw", BuildConfig::PasswordKey));
    const std::string file =
        "Accounts=2\r\n"
        "Account1=Secure\r\nSecure->Username=me\r\nSecure->Password=" + raw +
        "\r\nSecure->ServerType=1\r\nSecure->ServerHost=pop.example.org\r\n"
        "Secure->ServerPort=995\r\nSecure->MailClient=\r\nSecure->MailClientEXE=\r\n"
        "Account2=Old\r\nOld->Username=you\r\nOld->Password=" + raw +
        "\r\nOld->ServerType=1\r\nOld->ServerHost=10.0.0.1\r\n"
        "Old->ServerPort=110\r\nOld->MailClient=m\r\nOld->MailClientEXE=/usr/bin/m\r\n";
    WriteFileBytes(Path(), file);
    store.LoadAccounts();
    ASSERT_EQ(store.Accounts().size(), 2u);
    // Neither account has a Security key, so both modes come from the ports. The save must not add
    // them to the file, or the comparison below fails.
    EXPECT_EQ(store.Accounts()[0]->Security, SecurityMode::Tls);
    EXPECT_EQ(store.Accounts()[1]->Security, SecurityMode::None);
    ASSERT_TRUE(store.SaveAccounts());
    EXPECT_EQ(ReadFileBytes(Path()), file);
}

TEST(AccountSecurity, FingerprintsAndPorts) {
    using namespace AccountSecurity;
    // Blanks are removed before the digits are counted, so one in front and one in the middle
    // still leave 64 digits. One digit too few or too many, or a letter beyond F, gives no value.
    EXPECT_EQ(NormalizeFingerprint(" " + kPin.substr(0, 32) + " " + kPin.substr(32)), kPin);
    EXPECT_EQ(NormalizeFingerprint(kPin.substr(1)), std::nullopt);           // 63 digits
    EXPECT_EQ(NormalizeFingerprint(kPin + "0"), std::nullopt);               // 65 digits
    EXPECT_EQ(NormalizeFingerprint("G" + kPin.substr(1)), std::nullopt);     // not hex
    EXPECT_EQ(NormalizeFingerprint(""), std::nullopt);
    const std::string colon = ColonFingerprint(kPin);
    // 64 digits make 32 pairs with 31 colons between them, thus 64 + 31 = 95 characters, with no
    // colon at the end.
    EXPECT_EQ(colon.size(), 95u);
    EXPECT_EQ(colon.substr(0, 9), "4F:D0:E4:");
    EXPECT_EQ(NormalizeFingerprint(colon), kPin);
    EXPECT_EQ(DefaultSecurityForPort(995), SecurityMode::Tls);
    EXPECT_EQ(DefaultSecurityForPort(110), SecurityMode::None);
    EXPECT_EQ(DefaultSecurityForPort(0), SecurityMode::None);
}

struct UnreadCase {
    const char* what;
    std::string file;
    bool kept;  // copied aside before the save writes over it
};

class UnreadFiles : public Accounts, public ::testing::WithParamInterface<UnreadCase> {};

// A file that held something but gave no account is copied aside, once, before
// a save writes the empty list over it; the program's own empty list is not.
TEST_P(UnreadFiles, AreCopiedAsideOnceBeforeTheSave) {
    const UnreadCase& c = GetParam();
    // The clock is fixed because the copy's name carries the time, with each part padded to two
    // digits: 9:05:04 becomes 090504.
    platform.now = MTime::ToDateTime(2026, 3, 7, 9, 5, 4);
    WriteFileBytes(Path(), c.file);
    store.LoadAccounts();
    // The flag has to be read before the save, since it describes the file as it was loaded.
    EXPECT_EQ(store.HeldNothingReadable(), c.kept);
    const std::string backup = Path() + ".20260307-090504.bak";
    ASSERT_TRUE(store.SaveAccounts());
    ASSERT_TRUE(store.SaveAccounts());  // a second save keeps nothing more
    std::vector<std::string> files;
    // The iteration order of a directory is unspecified, hence the sort. Listing the whole folder
    // also reveals a second copy or a leftover temporary file that a check for one name would
    // miss.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    if (!c.kept) {
        EXPECT_EQ(files, std::vector<std::string>{"accounts.ini"});
        return;
    }
    EXPECT_EQ(files, (std::vector<std::string>{"accounts.ini", "accounts.ini.20260307-090504.bak"}));
    EXPECT_EQ(ReadFileBytes(backup), c.file);
    // The copy may hold the same passwords as the original, so it needs the same owner-only
    // access.
    EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(ReadFileBytes(Path()), "Accounts=0\r\n");
}

// A count of zero followed only by blank lines is an ordinary empty list, but a zero above listed
// accounts holds data that a save would destroy, so that file is kept. The UTF-16 text gives its
// length of 12 because its second byte is NUL and a plain C string would end there.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadFiles,
    ::testing::Values(
        UnreadCase{"no file at all", "", false},
        UnreadCase{"empty list", "Accounts=0\r\n", false},
        UnreadCase{"empty list and blank lines", "Accounts=0\n\n \n", false},
        UnreadCase{"count 0 over listed accounts",
                   "Accounts=0\r\nAccount1=Work\r\nWork->Username=w\r\n", true},
        UnreadCase{"another kind of file", "[General]\nuser=me\n", true},
        UnreadCase{"UTF-16", std::string("A\0c\0c\0=\0\r\0\n\0", 12), true},
        UnreadCase{"only names that cannot be read", "Accounts=1\r\nAccount1=a=b\r\n", true}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(Accounts, CopyAsideNeverReplacesAFileAndFailingKeepsTheAccountsFile) {
    platform.now = MTime::ToDateTime(2026, 3, 7, 9, 5, 4);
    const std::string junk = "not=an accounts file\n";
    WriteFileBytes(Path(), junk);
    const std::string taken = Path() + ".20260307-090504.bak";
    // Occupies the name the copy would take first, so the store has to move on to the one with
    // "-1" and leave this file's content alone.
    WriteFileBytes(taken, "earlier copy");  // made in the same second
    store.LoadAccounts();
    const MAccounts::KeptFile kept = store.KeepUnreadFile();
    EXPECT_EQ(kept.result, MAccounts::KeptFile::Kept);
    EXPECT_EQ(kept.path, Path() + ".20260307-090504-1.bak");
    EXPECT_EQ(ReadFileBytes(taken), "earlier copy");
    EXPECT_EQ(ReadFileBytes(kept.path), junk);
    // The first call settled the matter, so a second one finds nothing to do and makes no further
    // copy.
    EXPECT_EQ(store.KeepUnreadFile().result, MAccounts::KeptFile::NothingToKeep);

    // Where no copy can be made, the file is not written over.
    std::filesystem::remove(taken);
    std::filesystem::remove(kept.path);
    // Loading again makes the store regard the file as unread once more; without it there would be
    // nothing to keep and the failure could not occur.
    store.LoadAccounts();
    // Without write permission on the folder no new file can be created in it, while the execute
    // bit still lets the existing one be opened.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    // Runs in a child process because root ignores permission bits and the parent should not give
    // up its rights for good. Exit code 0 means both the copy and the save were refused, 1 that
    // one of them went through, and 2 that root could not be dropped. Leaving through _Exit skips
    // the destructors, so the child does not clean up the folder the parent still uses.
    EXPECT_EXIT(
        {
            if (!TestSupport::DropRootInChild()) std::_Exit(2);
            const bool refused = store.KeepUnreadFile().result == MAccounts::KeptFile::Failed &&
                                 !store.SaveAccounts();
            std::_Exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Gives write permission back so that the temporary folder can be removed. The child worked on
    // the same disk, so the check that follows shows whether its refused save touched the file.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadFileBytes(Path()), junk);
}

}  // namespace
