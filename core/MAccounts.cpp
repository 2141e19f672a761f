#include "core/MAccounts.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>

#include "BuildConfig.h"
#include "core/AccountSecurity.h"
#include "core/CRC4.h"
#include "core/CodePage.h"
#include "core/MFileSystem.h"

std::vector<std::shared_ptr<CAccount>> g_Accounts;
CSettings g_AccountStore;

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

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// A scrambled password may hold any byte, but a CR would end its line in the
// file. Such a password is kept in hexadecimal under a key of its own instead,
// and the plain key is written empty.
constexpr const char* kPasswordHexSuffix = "->PasswordHex";
// Set (1) when the account's password is in the desktop keyring; the file then
// holds an empty password for it.
constexpr const char* kInKeyringSuffix = "->PasswordInKeyring";
// The IMAP folder of an account, written only when one is set.
constexpr const char* kFolderSuffix = "->Folder";

std::string LoadPassword(CRC4& rc4, const std::string& name) {
    if (const CSetting* hex = g_AccountStore.FindSetting(name + kPasswordHexSuffix)) {
        if (auto bytes = FromHex(hex->SettingValue())) {
            return rc4.DecryptString(CodePage::FromAnsi(*bytes), BuildConfig::PasswordKey);
        }
    }
    return rc4.DecryptString(g_AccountStore.GetSetting(name + "->Password", ""),
                             BuildConfig::PasswordKey);
}

// The two keys of a secured connection. Both are written only when they say
// something the specified keys do not: a file without them is written back as
// it was read.
constexpr const char* kSecuritySuffix = "->Security";
constexpr const char* kCertificateSuffix = "->CertificateSHA256";
// A Security value that is no whole number: kept out of the known modes, so
// the check refuses the account instead of taking it for the clear.
constexpr std::int32_t kUnreadableSecurity = -1;

void LoadSecurity(CAccount& account) {
    const std::string& name = account.Name;
    if (const CSetting* mode = g_AccountStore.FindSetting(name + kSecuritySuffix)) {
        account.Security = ToInt32(mode->SettingValue(), kUnreadableSecurity);
    } else {
        account.Security = AccountSecurity::DefaultSecurityForPort(account.ServerPort);
    }
    const std::string pin = g_AccountStore.GetSetting(name + kCertificateSuffix, "");
    account.CertificateSHA256 = AccountSecurity::NormalizeFingerprint(pin).value_or(pin);
}

void SaveSecurity(const CAccount& account) {
    const std::string& name = account.Name;
    if (account.Security != AccountSecurity::DefaultSecurityForPort(account.ServerPort))
        g_AccountStore.AddSetting(name + kSecuritySuffix, std::int64_t{account.Security});
    if (!account.CertificateSHA256.empty()) {
        g_AccountStore.AddSetting(
            name + kCertificateSuffix,
            AccountSecurity::NormalizeFingerprint(account.CertificateSHA256)
                .value_or(account.CertificateSHA256));
    }
}

}  // namespace

void LoadAccounts() {
    g_AccountStore = CSettings();
    g_AccountStore.SetPrivate(true);
    g_AccountStore.SetFilename(MFileSystem::PathJoin(MFileSystem::DataFolder(), "accounts.ini"));
    g_AccountStore.LoadSettings();

    const std::int32_t count = ToInt32(g_AccountStore.GetSetting("Accounts", 0), 0);
    g_Accounts.clear();

    // The names of Account1 to Account<count>, by number. Walking the listed keys
    // instead of every number keeps a damaged count (say 2000000000) from
    // freezing the start-up: every absent key reads as the same empty name.
    std::map<std::int32_t, std::string> listed;
    for (const auto& entry : g_AccountStore.Entries()) {
        const std::string& key = entry.SettingName();
        if (key.size() <= 7 || key.compare(0, 7, "Account") != 0 || key[7] == '0') continue;
        if (key.find_first_not_of("0123456789", 7) != std::string::npos) continue;
        const std::int32_t i = ToInt32(key.substr(7), 0);
        if (i >= 1 && i <= count) listed.emplace(i, entry.SettingValue());
    }

    CRC4 rc4;
    auto add = [&rc4](const std::string& name) {
        // Names are identities: a name listed twice loads once, as its first listing.
        if (FindAccount(name, false) != nullptr) return;
        auto account = std::make_shared<CAccount>();
        account->Name = name;
        account->Username = g_AccountStore.GetSetting(name + "->Username", "");
        account->Password = LoadPassword(rc4, name);
        if (ToInt32(g_AccountStore.GetSetting(name + kInKeyringSuffix, ""), 0) == 1) {
            // The keyring holds it (MPasswords reads it); the file's value is no password.
            account->Password.clear();
            account->PasswordInKeyring = true;
            account->Keyring = CAccount::KeyringState::NotRead;
            account->KeyringItem = name;
        }
        account->ServerType = ToInt32(g_AccountStore.GetSetting(name + "->ServerType", 0), 0);
        account->ServerHost = g_AccountStore.GetSetting(name + "->ServerHost", "");
        account->ServerPort = ToInt32(g_AccountStore.GetSetting(name + "->ServerPort", 110), 110);
        account->MailClient = g_AccountStore.GetSetting(name + "->MailClient", "");
        account->MailClientEXE = g_AccountStore.GetSetting(name + "->MailClientEXE", "");
        account->Folder = g_AccountStore.GetSetting(name + kFolderSuffix, "");
        LoadSecurity(*account);
        g_Accounts.push_back(std::move(account));
    };
    std::int64_t next = 1;
    for (const auto& [i, name] : listed) {
        if (i > next) add("");  // an absent key before this one: an empty name
        add(name);
        next = std::int64_t{i} + 1;
    }
    if (count >= 1 && next <= count) add("");
}

bool SaveAccounts() {
    g_AccountStore.ClearSettings();
    g_AccountStore.SetPrivate(true);
    g_AccountStore.AddSetting("Accounts", static_cast<std::int64_t>(g_Accounts.size()));
    CRC4 rc4;
    std::int64_t i = 0;
    for (const auto& account : g_Accounts) {
        const std::string& name = account->Name;
        g_AccountStore.AddSetting("Account" + std::to_string(++i), name);
        g_AccountStore.AddSetting(name + "->Username", account->Username);
        const std::string scrambled =
            rc4.EncryptString(account->Password, BuildConfig::PasswordKey);
        const std::string bytes = CodePage::ToAnsi(scrambled);
        if (account->PasswordInKeyring) {
            g_AccountStore.AddSetting(name + "->Password", "");
            g_AccountStore.AddSetting(name + kInKeyringSuffix, std::int64_t{1});
        } else if (bytes.find('\r') == std::string::npos) {
            g_AccountStore.AddSetting(name + "->Password", scrambled);
        } else {
            g_AccountStore.AddSetting(name + "->Password", "");
            g_AccountStore.AddSetting(name + kPasswordHexSuffix, ToHex(bytes));
        }
        g_AccountStore.AddSetting(name + "->ServerType", std::int64_t{account->ServerType});
        g_AccountStore.AddSetting(name + "->ServerHost", account->ServerHost);
        g_AccountStore.AddSetting(name + "->ServerPort", std::int64_t{account->ServerPort});
        g_AccountStore.AddSetting(name + "->MailClient", account->MailClient);
        g_AccountStore.AddSetting(name + "->MailClientEXE", account->MailClientEXE);
        // Only where it says something: an account without it counts INBOX.
        if (!account->Folder.empty()) g_AccountStore.AddSetting(name + kFolderSuffix, account->Folder);
        SaveSecurity(*account);
    }
    return g_AccountStore.SaveSettings();
}

std::shared_ptr<CAccount> FindAccount(const std::string& name, bool create) {
    for (const auto& account : g_Accounts) {
        if (account->Name == name) return account;
    }
    if (!create) return nullptr;
    auto account = std::make_shared<CAccount>();
    account->Name = name;
    account->ServerPort = 110;
    g_Accounts.push_back(account);
    return account;
}

int AccountIndex(const std::string& name) {
    for (std::size_t i = 0; i < g_Accounts.size(); ++i) {
        if (g_Accounts[i]->Name == name) return static_cast<int>(i) + 1;
    }
    return 0;
}

void DeleteAccount(const std::string& name) {
    const int index = AccountIndex(name);
    if (index > 0) g_Accounts.erase(g_Accounts.begin() + (index - 1));
}

bool RenameAccount(const std::string& oldName, const std::string& newName) {
    if (FindAccount(newName, false) != nullptr) return false;
    const auto account = FindAccount(oldName, false);
    if (account == nullptr) return false;
    account->Name = newName;
    return true;
}

bool IsValidAccountName(const std::string& name) {
    return !name.empty() && name.find_first_of("=\r") == std::string::npos;
}

}  // namespace MAccounts
