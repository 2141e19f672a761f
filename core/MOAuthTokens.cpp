#include "core/MOAuthTokens.h"

#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

#include "BuildConfig.h"
#include "core/CRC4.h"
#include "core/CSettings.h"
#include "core/MCharacter.h"
#include "core/MFileSystem.h"

#if __has_include(<sys/file.h>)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#define OMBREL_POSIX_LOCK 1
#endif

namespace MOAuthTokens {

namespace {

constexpr const char* kRefresh = "->RefreshToken";
constexpr const char* kAccess = "->AccessToken";
constexpr const char* kExpiry = "->AccessTokenExpiry";

// Scrambled under the password key as passwords are; written as hexadecimal,
// since a scrambled token of a thousand bytes would almost surely hold a CR
// or LF, which the line-based file cannot keep.
std::string Scramble(const std::string& token) {
    if (token.empty()) return {};
    std::vector<std::uint8_t> bytes(token.begin(), token.end());
    CRC4().EncryptByte(bytes, BuildConfig::PasswordKey);
    return MCharacter::ToHex(std::string(bytes.begin(), bytes.end()));
}

// Empty for a value that is not what Scramble writes (a damaged line holds no token).
std::string Unscramble(const std::string& hex) {
    const auto raw = MCharacter::FromHex(hex);
    if (!raw) return {};
    std::vector<std::uint8_t> bytes(raw->begin(), raw->end());
    CRC4().DecryptByte(bytes, BuildConfig::PasswordKey);
    return std::string(bytes.begin(), bytes.end());
}

std::int64_t ToInt64(const std::string& text) {
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() ? value : 0;
}

// The store, loaded; false when the file exists but cannot be read (then it
// must not be replaced by what little was read).
bool Open(const std::string& folder, CSettings& store) {
    store.SetFilename(StorePath(folder));
    store.SetPrivate(true);
    store.LoadSettings();
    return store.LoadState() == SettingsLoad::Loaded || store.LoadState() == SettingsLoad::Missing;
}

bool HasAccount(const CSettings& store, const std::string& account) {
    for (const char* key : {kRefresh, kAccess, kExpiry}) {
        if (store.FindSetting(account + key) != nullptr) return true;
    }
    return false;
}

// Rewrites the store without the account's keys, and with `tokens` under
// `newName` when given.
bool Rewrite(CSettings& store, const std::string& account, const std::string* newName,
             const Tokens* tokens) {
    const std::vector<CSetting> entries = store.Entries();
    store.ClearSettings();
    store.SetPrivate(true);
    for (const CSetting& entry : entries) {
        const std::string& key = entry.SettingName();
        bool own = false;
        for (const char* suffix : {kRefresh, kAccess, kExpiry}) {
            if (key == account + suffix || (newName != nullptr && key == *newName + suffix))
                own = true;
        }
        if (!own) store.AddSetting(key, entry.SettingValue());
    }
    if (newName != nullptr && tokens != nullptr) {
        store.AddSetting(*newName + kRefresh, Scramble(tokens->refreshToken));
        store.AddSetting(*newName + kAccess, Scramble(tokens->accessToken));
        store.AddSetting(*newName + kExpiry, tokens->accessTokenExpiry);
    }
    return store.SaveSettings();
}

Tokens Read(const CSettings& store, const std::string& account) {
    Tokens t;
    t.refreshToken = Unscramble(store.GetSetting(account + kRefresh, std::string()));
    t.accessToken = Unscramble(store.GetSetting(account + kAccess, std::string()));
    t.accessTokenExpiry = ToInt64(store.GetSetting(account + kExpiry, std::string()));
    return t;
}

}  // namespace

std::string StorePath(const std::string& folder) {
    return MFileSystem::PathJoin(folder, "oauth-tokens.ini");
}

std::string LockPath(const std::string& folder) {
    return MFileSystem::PathJoin(folder, "oauth-tokens.lock");
}

std::optional<Tokens> Load(const std::string& folder, const std::string& account) {
    CSettings store;
    if (!Open(folder, store) || !HasAccount(store, account)) return std::nullopt;
    Tokens t = Read(store, account);
    if (t.refreshToken.empty() && t.accessToken.empty()) return std::nullopt;
    return t;
}

bool Save(const std::string& folder, const std::string& account, const Tokens& tokens) {
    CSettings store;
    if (!Open(folder, store)) return false;
    return Rewrite(store, account, &account, &tokens);
}

bool Remove(const std::string& folder, const std::string& account) {
    CSettings store;
    if (!Open(folder, store)) return false;
    if (!HasAccount(store, account)) return true;
    return Rewrite(store, account, nullptr, nullptr);
}

bool Rename(const std::string& folder, const std::string& oldName, const std::string& newName) {
    if (oldName == newName) return true;
    CSettings store;
    if (!Open(folder, store)) return false;
    if (!HasAccount(store, oldName)) return true;
    const Tokens tokens = Read(store, oldName);
    return Rewrite(store, oldName, &newName, &tokens);
}

bool AccessTokenFresh(const Tokens& tokens, std::int64_t now, std::int64_t margin) {
    return !tokens.accessToken.empty() && tokens.accessTokenExpiry > now + margin;
}

TokenLock::TokenLock(const std::string& folder) : m_path(LockPath(folder)) {}

TokenLock::~TokenLock() { Unlock(); }

bool TokenLock::TryLock() {
    if (m_held) return true;
#ifdef OMBREL_POSIX_LOCK
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) return false;
    }
    m_held = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
#else
    m_held = true;
#endif
    return m_held;
}

bool TokenLock::Lock(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!TryLock()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void TokenLock::Unlock() {
#ifdef OMBREL_POSIX_LOCK
    if (m_fd >= 0) {
        if (m_held) ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
#endif
    m_held = false;
}

}  // namespace MOAuthTokens
