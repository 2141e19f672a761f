#include "core/MAccounts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "BuildConfig.h"
#include "core/AccountSecurity.h"
#include "core/CRC4.h"
#include "core/CodePage.h"
#include "core/FileIO.h"
#include "core/MCharacter.h"
#include "core/MFileSystem.h"
#include "core/MOAuth.h"
#include "core/MOAuthTokens.h"
#include "core/MTime.h"

namespace {

MAccounts::AccountStore g_defaultStore;

}  // namespace

// Bound before any code runs, as the globals they stand for were.
constinit std::vector<std::shared_ptr<CAccount>>& g_Accounts = g_defaultStore.Accounts();
constinit CSettings& g_AccountStore = g_defaultStore.File();

namespace MAccounts {

AccountStore& DefaultStore() { return g_defaultStore; }

}  // namespace MAccounts

namespace MAccounts {

namespace {

// Stored numbers are decimal integers (blanks around them, as a hand edit may
// leave, are allowed); anything else reads as the default, and a number beyond
// the 32-bit range is held at its end.
std::int32_t ToInt32(const std::string& text, std::int32_t defaultValue) {
    long long value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end != begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (begin != end && *begin == '+') ++begin;
    const auto result = std::from_chars(begin, end, value);
    if (result.ptr != end || begin == end) return defaultValue;
    if (result.ec == std::errc::result_out_of_range) {
        return text.find('-') == std::string::npos ? std::numeric_limits<std::int32_t>::max()
                                                   : std::numeric_limits<std::int32_t>::min();
    }
    if (result.ec != std::errc()) return defaultValue;
    return static_cast<std::int32_t>(std::clamp<long long>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A whole number as the count of accounts is written: decimal digits, blanks
// around them allowed, held at the 32-bit limit. Anything else (a sign, a
// fraction, an exponent, hexadecimal) is not one.
std::optional<std::int32_t> WholeNumber(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const std::size_t end = text.find_last_not_of(" \t") + 1;
    if (text[begin] == '+') ++begin;
    if (begin == end) return std::nullopt;
    long long value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = std::min<long long>(value * 10 + (text[i] - '0'),
                                    std::numeric_limits<std::int32_t>::max());
    }
    return static_cast<std::int32_t>(value);
}

// The i of a key "Account<i>" (decimal, no leading zero, 1 to the 32-bit limit);
// 0 for every other key.
std::int32_t ListingNumber(const std::string& key) {
    if (key.size() <= 7 || key.size() > 17 || key.compare(0, 7, "Account") != 0 || key[7] == '0')
        return 0;
    long long value = 0;
    for (std::size_t i = 7; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return 0;
        value = value * 10 + (key[i] - '0');
    }
    return value <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(value) : 0;
}

using KeyMap = std::unordered_map<std::string, std::string>;

// The file's keys: the store's own, or a map of the lines still counted.
class StoredKeys final {
public:
    explicit StoredKeys(const CSettings& store) : m_store(&store) {}
    explicit StoredKeys(const KeyMap& keys) : m_keys(&keys) {}

    const std::string* Find(const std::string& key) const {
        if (m_store != nullptr) {
            const CSetting* entry = m_store->FindSetting(key);
            return entry != nullptr ? &entry->SettingValue() : nullptr;
        }
        const auto it = m_keys->find(key);
        return it != m_keys->end() ? &it->second : nullptr;
    }

private:
    const CSettings* m_store = nullptr;
    const KeyMap* m_keys = nullptr;
};

// The stored keys of one account, each named by what follows the account's
// name ("->Username").
class AccountKeys final {
public:
    AccountKeys(const StoredKeys& keys, const std::string& name) : m_keys(keys), m_name(name) {}

    const std::string* Find(std::string_view suffix) const {
        return m_keys.Find(m_name + std::string(suffix));
    }
    std::string Text(std::string_view suffix) const {
        const std::string* value = Find(suffix);
        return value != nullptr ? *value : std::string();
    }
    std::int32_t Number(std::string_view suffix, std::int32_t defaultValue) const {
        const std::string* value = Find(suffix);
        return value != nullptr ? ToInt32(*value, defaultValue) : defaultValue;
    }

private:
    const StoredKeys& m_keys;
    const std::string& m_name;
};

// Puts one account's keys into the store, in the order they are put.
class AccountKeyWriter final {
public:
    AccountKeyWriter(CSettings& store, const std::string& name) : m_store(store), m_name(name) {}

    void Put(std::string_view suffix, const std::string& value) {
        m_store.AddSetting(m_name + std::string(suffix), value);
    }
    void Put(std::string_view suffix, std::int64_t value) {
        m_store.AddSetting(m_name + std::string(suffix), value);
    }

private:
    CSettings& m_store;
    const std::string& m_name;
};

// A scrambled password may hold any byte, but a CR would end its line in the
// file. Such a password is kept in hexadecimal under a key of its own instead,
// and the plain key is written empty.
constexpr std::string_view kPasswordHex = "->PasswordHex";

std::string ReadPassword(const AccountKeys& keys, CRC4& rc4) {
    if (const std::string* hex = keys.Find(kPasswordHex)) {
        if (auto bytes = MCharacter::FromHex(*hex)) {
            return rc4.DecryptString(CodePage::FromAnsi(*bytes), BuildConfig::PasswordKey);
        }
    }
    return rc4.DecryptString(keys.Text("->Password"), BuildConfig::PasswordKey);
}

// Set (1) when the account's password is in the desktop keyring; the file then
// holds an empty password for it.
constexpr std::string_view kInKeyring = "->PasswordInKeyring";

void ReadPasswordKeys(CAccount& account, const AccountKeys& keys, CRC4& rc4) {
    account.Password = ReadPassword(keys, rc4);
    if (keys.Number(kInKeyring, 0) == 1) {
        // The keyring holds it (MPasswords reads it); the file's value is no password.
        account.Password.clear();
        account.PasswordInKeyring = true;
        account.Keyring = CAccount::KeyringState::NotRead;
    }
}

void WritePasswordKeys(const CAccount& account, AccountKeyWriter& out, CRC4& rc4) {
    if (account.PasswordInKeyring) {
        out.Put("->Password", "");
        out.Put(kInKeyring, std::int64_t{1});
        return;
    }
    const std::string scrambled = rc4.EncryptString(account.Password, BuildConfig::PasswordKey);
    const std::string bytes = CodePage::ToAnsi(scrambled);
    if (bytes.find('\r') == std::string::npos) {
        out.Put("->Password", scrambled);
    } else {
        out.Put("->Password", "");
        out.Put(kPasswordHex, MCharacter::ToHex(bytes));
    }
}

// The two keys of a secured connection. Both are written only when they say
// something the basic keys do not: a file without them is written back as
// it was read.
constexpr std::string_view kSecurity = "->Security";
constexpr std::string_view kCertificate = "->CertificateSHA256";
// A Security value that is no whole number: kept out of the known modes, so
// the check refuses the account instead of taking it for the clear.
constexpr std::int32_t kUnreadableSecurity = -1;

void ReadSecurityKeys(CAccount& account, const AccountKeys& keys) {
    if (keys.Find(kSecurity) != nullptr) {
        account.Security = StoredSecurityMode(keys.Number(kSecurity, kUnreadableSecurity));
    } else {
        account.Security = AccountSecurity::DefaultSecurityForPort(account.ServerPort);
    }
    const std::string pin = keys.Text(kCertificate);
    account.CertificateSHA256 = AccountSecurity::NormalizeFingerprint(pin).value_or(pin);
}

void WriteSecurityKeys(const CAccount& account, AccountKeyWriter& out) {
    if (account.Security != AccountSecurity::DefaultSecurityForPort(account.ServerPort))
        out.Put(kSecurity, std::int64_t{StoredNumber(account.Security)});
    if (!account.CertificateSHA256.empty()) {
        out.Put(kCertificate, AccountSecurity::NormalizeFingerprint(account.CertificateSHA256)
                                  .value_or(account.CertificateSHA256));
    }
}

// The IMAP folder of an account, written only when one is set.
constexpr std::string_view kFolder = "->Folder";
// Push turned off, written only then: an account without it pushes where it can.
constexpr std::string_view kPush = "->Push";

// How the account logs in, and its provider. Written only when set: a file
// without them is written back as it was read.
constexpr std::string_view kAuthentication = "->Authentication";
constexpr std::string_view kOAuthProvider = "->OAuthProvider";
constexpr std::string_view kOAuthAuthorizationUrl = "->OAuthAuthorizationUrl";
constexpr std::string_view kOAuthTokenUrl = "->OAuthTokenUrl";
constexpr std::string_view kOAuthClientId = "->OAuthClientId";
constexpr std::string_view kOAuthClientSecret = "->OAuthClientSecret";
constexpr std::string_view kOAuthScope = "->OAuthScope";
// An Authentication value that is no whole number: kept out of the known
// methods, so the check refuses it instead of taking it for a password.
constexpr std::int32_t kUnreadableAuthentication = -1;

void ReadSignInKeys(CAccount& account, const AccountKeys& keys) {
    account.Authentication =
        StoredSignInMethod(keys.Number(kAuthentication, kUnreadableAuthentication));
    if (keys.Find(kAuthentication) == nullptr) account.Authentication = SignInMethod::Password;
    account.OAuthProvider = keys.Text(kOAuthProvider);
    account.OAuthAuthorizationUrl = keys.Text(kOAuthAuthorizationUrl);
    account.OAuthTokenUrl = keys.Text(kOAuthTokenUrl);
    account.OAuthClientId = keys.Text(kOAuthClientId);
    account.OAuthClientSecret = keys.Text(kOAuthClientSecret);
    account.OAuthScope = keys.Text(kOAuthScope);
}

void WriteSignInKeys(const CAccount& account, AccountKeyWriter& out) {
    if (account.Authentication != SignInMethod::Password)
        out.Put(kAuthentication, std::int64_t{StoredNumber(account.Authentication)});
    const auto put = [&out](std::string_view key, const std::string& value) {
        if (!value.empty()) out.Put(key, value);
    };
    put(kOAuthProvider, account.OAuthProvider);
    put(kOAuthAuthorizationUrl, account.OAuthAuthorizationUrl);
    put(kOAuthTokenUrl, account.OAuthTokenUrl);
    put(kOAuthClientId, account.OAuthClientId);
    put(kOAuthClientSecret, account.OAuthClientSecret);
    put(kOAuthScope, account.OAuthScope);
}

// One account's fields from its keys and back: a new key is one line in each,
// in the file's order (the seven basic keys first, then the added ones).
void ReadAccount(CAccount& account, const AccountKeys& keys, CRC4& rc4) {
    account.Username = keys.Text("->Username");
    ReadPasswordKeys(account, keys, rc4);
    account.ServerType = StoredServerKind(keys.Number("->ServerType", 0));
    account.ServerHost = keys.Text("->ServerHost");
    account.ServerPort = keys.Number("->ServerPort", AccountSecurity::PortPop3);
    account.MailClient = keys.Text("->MailClient");
    account.MailClientEXE = keys.Text("->MailClientEXE");
    account.Folder = keys.Text(kFolder);
    account.Push = keys.Number(kPush, 1) != 0;
    ReadSecurityKeys(account, keys);
    ReadSignInKeys(account, keys);
    // The item the password was put in: under the account as the file names it.
    if (account.PasswordInKeyring) {
        account.KeyringItem = PasswordItem(account.Name, account.Username, account.ServerHost);
    }
}

void WriteAccount(const CAccount& account, AccountKeyWriter& out, CRC4& rc4) {
    out.Put("->Username", account.Username);
    WritePasswordKeys(account, out, rc4);
    out.Put("->ServerType", std::int64_t{StoredNumber(account.ServerType)});
    out.Put("->ServerHost", account.ServerHost);
    out.Put("->ServerPort", std::int64_t{account.ServerPort});
    out.Put("->MailClient", account.MailClient);
    out.Put("->MailClientEXE", account.MailClientEXE);
    // Only where it says something: an account without it counts INBOX.
    if (!account.Folder.empty()) out.Put(kFolder, account.Folder);
    if (!account.Push) out.Put(kPush, std::int64_t{0});
    WriteSecurityKeys(account, out);
    WriteSignInKeys(account, out);
}

// One "Account<i>" listing: the name, and the line it stands on (none for a
// number that is not listed, which names the empty name).
struct Listing {
    std::int32_t number = 0;
    std::string name;
    std::size_t line = std::string::npos;
};

std::map<std::int32_t, Listing> ListingsOf(const std::vector<CSetting>& lines,
                                           const std::vector<bool>& dropped) {
    std::map<std::int32_t, Listing> listed;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (dropped[k]) continue;
        if (const std::int32_t i = ListingNumber(lines[k].SettingName())) {
            listed[i] = Listing{i, lines[k].SettingValue(), k};  // the last line counts
        }
    }
    return listed;
}

// Drops the lines that a listed name the file cannot hold (one holding "=")
// wrote for its keys: read back, they were cut at the name's "=" and would
// land on other keys (the count, another listing, another account's key).
// True when a line was dropped.
bool DropLinesOfUnusableNames(const std::vector<CSetting>& lines,
                              const std::map<std::int32_t, Listing>& listed,
                              std::vector<bool>& dropped) {
    std::unordered_set<std::string> unusable;
    std::size_t longest = 0;
    for (const auto& [i, listing] : listed) {
        if (!IsValidAccountName(listing.name) && listing.name.find('=') != std::string::npos) {
            unusable.insert(listing.name);
            longest = std::max(longest, listing.name.size());
        }
    }
    if (unusable.empty()) return false;
    bool any = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (dropped[k]) continue;
        const std::string text = lines[k].Data();
        const std::size_t eq = text.find('=');
        for (std::size_t p = text.find("->", eq); p != std::string::npos && p <= longest;
             p = text.find("->", p + 1)) {
            if (unusable.count(text.substr(0, p)) != 0) {
                dropped[k] = true;
                any = true;
                break;
            }
        }
    }
    return any;
}

// Whether the file's lines say more than an empty list does: anything but
// blank lines and a count of 0 (what a save of no accounts writes).
bool HoldsMoreThanAnEmptyList(const std::vector<CSetting>& lines) {
    for (const CSetting& line : lines) {
        const std::string text = line.Data();
        if (text.find_first_not_of(" \t=") == std::string::npos) continue;
        if (line.SettingName() == "Accounts" && WholeNumber(line.SettingValue()) == 0) continue;
        return true;
    }
    return false;
}

}  // namespace

// The accounts of accounts.ini in `folder`; without `mayRead` the file is
// neither read nor written (its folder is not the user's own).
void AccountStore::LoadFrom(const std::string& folder, bool mayRead) {
    m_File = CSettings();
    m_File.SetPrivate(true);
    m_File.SetFilename(MFileSystem::PathJoin(folder, "accounts.ini"));
    if (mayRead) {
        m_File.LoadSettings();
    } else {
        m_File.RefuseFile();
    }
    m_Accounts.clear();

    const std::vector<CSetting>& lines = m_File.Lines();
    std::vector<bool> dropped(lines.size(), false);
    std::map<std::int32_t, Listing> listed = ListingsOf(lines, dropped);
    // Dropping lines can uncover an earlier listing of the same number; a few
    // rounds settle any file a hand edit produces.
    for (int round = 0; round < 8 && DropLinesOfUnusableNames(lines, listed, dropped); ++round) {
        listed = ListingsOf(lines, dropped);
    }
    // The keys as the store has them, unless lines were dropped above.
    KeyMap kept;
    const bool anyDropped = std::find(dropped.begin(), dropped.end(), true) != dropped.end();
    if (anyDropped) {
        kept.reserve(lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (!dropped[k]) kept[lines[k].SettingName()] = lines[k].SettingValue();
        }
    }
    const StoredKeys keys = anyDropped ? StoredKeys(kept) : StoredKeys(m_File);

    // The count: a whole number is taken as it stands (0 or absent: no
    // accounts, whatever is listed). A count that is not one (2.5, 1e1, 0x2,
    // -1, empty) was hand-edited or cut: then every usable account listed is
    // loaded, up to the highest listed number, so none is lost.
    std::int32_t count = 0;
    if (const std::string* text = keys.Find("Accounts")) {
        if (const auto whole = WholeNumber(*text)) {
            count = *whole;
        } else {
            for (const auto& [i, listing] : listed) {
                if (IsValidAccountName(listing.name)) count = i;
            }
        }
    }

    // Account1 to Account<count> in order. Walking the listed keys instead of
    // every number keeps a damaged count (say 2000000000) from freezing the
    // start-up: a run of numbers not listed reads as one empty name.
    std::vector<Listing> order;
    std::int64_t next = 1;
    for (const auto& [i, listing] : listed) {
        if (i > count) break;
        if (i > next)
            order.push_back(Listing{static_cast<std::int32_t>(next), "", std::string::npos});
        order.push_back(listing);
        next = std::int64_t{i} + 1;
    }
    if (count >= 1 && next <= count) {
        order.push_back(Listing{static_cast<std::int32_t>(next), "", std::string::npos});
    }

    std::unordered_map<std::string, int> listings;
    for (const Listing& listing : order) ++listings[listing.name];

    CRC4 rc4;
    std::unordered_set<std::string> loaded;
    for (const Listing& listing : order) {
        const std::string& name = listing.name;
        // A name the file cannot hold (or an empty one, which the file does
        // name) is left out; the others are not disturbed by it.
        if (!name.empty() && !IsValidAccountName(name)) continue;
        // Names are identities: a name listed twice loads once, as its first
        // listing.
        if (!loaded.insert(name).second) continue;
        auto account = std::make_shared<CAccount>();
        account->Name = name;
        if (listings[name] == 1) {
            ReadAccount(*account, AccountKeys(keys, name), rc4);
        } else {
            // The keys of a name listed twice cannot be told apart by name; its
            // first listing takes only the lines written with it, those up to
            // the next listing, so it never gets another listing's password
            // with its own user name and server, or the other way round.
            KeyMap own;
            if (listing.line != std::string::npos) {
                const std::string prefix = name + "->";
                for (std::size_t k = listing.line + 1;
                     k < lines.size() && ListingNumber(lines[k].SettingName()) == 0; ++k) {
                    const std::string& key = lines[k].SettingName();
                    if (!dropped[k] && key.compare(0, prefix.size(), prefix) == 0) {
                        own[key] = lines[k].SettingValue();
                    }
                }
            }
            ReadAccount(*account, AccountKeys(StoredKeys(own), name), rc4);
        }
        m_Accounts.push_back(std::move(account));
    }
    m_HeldNothingReadable = m_Accounts.empty() && HoldsMoreThanAnEmptyList(lines);
}

void AccountStore::LoadAccounts() {
    const std::string folder = MFileSystem::DataFolder();
    LoadFrom(folder, MFileSystem::FolderTrustProblem(folder).empty());
}

void AccountStore::LoadAccounts(const std::string& folder) { LoadFrom(folder, true); }

KeptFile AccountStore::KeepUnreadFile() {
    if (!m_HeldNothingReadable) return {};
    const std::string& path = m_File.Filename();
    std::string bytes;
    switch (FileIO::ReadWholeFile(path, bytes)) {
        case FileIO::ReadResult::Ok:
            break;
        case FileIO::ReadResult::Missing:
            m_HeldNothingReadable = false;  // gone meanwhile: nothing is lost by a save
            return {};
        case FileIO::ReadResult::Failed:
        case FileIO::ReadResult::TooLarge:
            return {KeptFile::Failed, std::string()};
    }
    const MTime::DateTimeParts now = MTime::FromDateTime(MTime::Now());
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, ".%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    // A copy made in the same second (or a name someone put there) is never
    // replaced: the next free name takes a number.
    for (int n = 0; n < 100; ++n) {
        std::string backup = path + stamp;
        // Appended piece by piece: GCC 12 warns (-Wrestrict, its bug 105329) on
        // a literal joined with a temporary string.
        if (n > 0) {
            backup += '-';
            backup += std::to_string(n);
        }
        backup += ".bak";
        if (FileIO::WriteNewPrivateFile(backup, bytes)) {
            m_HeldNothingReadable = false;
            return {KeptFile::Kept, backup};
        }
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(backup, ec))) break;
    }
    return {KeptFile::Failed, std::string()};
}

bool AccountStore::SaveAccounts() {
    if (KeepUnreadFile().result == KeptFile::Failed) return false;
    m_File.ClearSettings();
    m_File.SetPrivate(true);
    m_File.AddSetting("Accounts", static_cast<std::int64_t>(m_Accounts.size()));
    CRC4 rc4;
    std::int64_t i = 0;
    for (const auto& account : m_Accounts) {
        m_File.AddSetting("Account" + std::to_string(++i), account->Name);
        AccountKeyWriter out(m_File, account->Name);
        WriteAccount(*account, out, rc4);
    }
    return m_File.SaveSettings();
}

std::shared_ptr<CAccount> AccountStore::FindAccount(const std::string& name, bool create) {
    for (const auto& account : m_Accounts) {
        if (account->Name == name) return account;
    }
    if (!create) return nullptr;
    auto account = std::make_shared<CAccount>();
    account->Name = name;
    account->ServerPort = AccountSecurity::PortPop3;
    m_Accounts.push_back(account);
    return account;
}

int AccountStore::AccountIndex(const std::string& name) const {
    for (std::size_t i = 0; i < m_Accounts.size(); ++i) {
        if (m_Accounts[i]->Name == name) return static_cast<int>(i) + 1;
    }
    return 0;
}

// The sign-in tokens follow the account at once: the token store is written
// while the program runs, and a new account of the old name must not find
// them. Under the store's lock, as every change of it.
void AccountStore::MoveTokens(const std::string& oldName, const std::string* newName) const {
    if (m_File.Filename().empty()) return;
    const std::string folder = MFileSystem::GetPath(m_File.Filename());
    // A gone account's keyring items go too, once the file no longer names them.
    MOAuthTokens::Follow(folder, oldName,
                         newName != nullptr ? std::optional<std::string>(*newName) : std::nullopt);
}

void AccountStore::DeleteAccount(const std::string& name) {
    const int index = AccountIndex(name);
    if (index <= 0) return;
    m_Accounts.erase(m_Accounts.begin() + (index - 1));
    // Another account of the same name (a damaged file) keeps them.
    if (AccountIndex(name) == 0) MoveTokens(name, nullptr);
}

bool AccountStore::RenameAccount(const std::string& oldName, const std::string& newName) {
    if (FindAccount(newName, false) != nullptr) return false;
    const auto account = FindAccount(oldName, false);
    if (account == nullptr) return false;
    account->Name = newName;
    MoveTokens(oldName, &newName);
    return true;
}

// The two would share their keys. Names are compared as the file holds them.
std::shared_ptr<CAccount> AccountStore::WrittenAlike(const std::string& name) const {
    const std::string written = CodePage::ToAnsi(name);
    for (const auto& account : m_Accounts) {
        if (account->Name != name && CodePage::ToAnsi(account->Name) == written) return account;
    }
    return nullptr;
}

bool IsValidAccountName(const std::string& name) {
    return !name.empty() && name.find_first_of(std::string_view("=\r\n\0", 4)) == std::string::npos;
}

NameCheck AccountStore::CheckAccountName(const std::string& name) const {
    if (name.empty()) return NameCheck::Empty;
    if (!IsValidAccountName(name)) return NameCheck::BreaksLine;
    if (!CodePage::IsRepresentable(name)) return NameCheck::NotInCodePage;
    return WrittenAlike(name) != nullptr ? NameCheck::Collides : NameCheck::Ok;
}

std::string AccountStore::AccountNameProblem(const std::string& name) const {
    const std::string quoted = "The account name \"" + name + "\" cannot be used: ";
    switch (CheckAccountName(name)) {
        case NameCheck::Ok:
            return {};
        case NameCheck::Empty:
            return "An account needs a name.";
        case NameCheck::BreaksLine:
            return quoted + "an account name must not contain \"=\" or a line break.";
        case NameCheck::NotInCodePage:
            return quoted +
                   "the accounts file keeps only characters of the Western European character "
                   "set (Windows-1252).";
        case NameCheck::Collides:
            return quoted + "the accounts file would store it as the name of the account \"" +
                   WrittenAlike(name)->Name + "\".";
    }
    return {};
}

void LoadAccounts() { DefaultStore().LoadAccounts(); }
void LoadAccounts(const std::string& folder) { DefaultStore().LoadAccounts(folder); }
bool SaveAccounts() { return DefaultStore().SaveAccounts(); }
bool HeldNothingReadable() { return DefaultStore().HeldNothingReadable(); }
KeptFile KeepUnreadFile() { return DefaultStore().KeepUnreadFile(); }
std::shared_ptr<CAccount> FindAccount(const std::string& name, bool create) {
    return DefaultStore().FindAccount(name, create);
}
int AccountIndex(const std::string& name) { return DefaultStore().AccountIndex(name); }
void DeleteAccount(const std::string& name) { DefaultStore().DeleteAccount(name); }
bool RenameAccount(const std::string& oldName, const std::string& newName) {
    return DefaultStore().RenameAccount(oldName, newName);
}
NameCheck CheckAccountName(const std::string& name) {
    return DefaultStore().CheckAccountName(name);
}
std::string AccountNameProblem(const std::string& name) {
    return DefaultStore().AccountNameProblem(name);
}

}  // namespace MAccounts
