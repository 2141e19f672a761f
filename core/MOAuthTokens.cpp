#include "core/MOAuthTokens.h"

#include <charconv>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "BuildConfig.h"
#include "core/CRC4.h"
#include "core/CSettings.h"
#include "core/MCharacter.h"
#include "core/MFileSystem.h"
#include "core/Platform.h"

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
// With the tokens in the keyring: the attributes of their items (besides
// "kind"), in place of the tokens.
constexpr const char* kKeyringAccount = "->KeyringAccount";
constexpr const char* kKeyringUser = "->KeyringUser";
constexpr const char* kKeyringServer = "->KeyringServer";
constexpr const char* kKeys[] = {kRefresh, kAccess, kExpiry,
                                 kKeyringAccount, kKeyringUser, kKeyringServer};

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
    for (const char* key : kKeys) {
        if (store.FindSetting(account + key) != nullptr) return true;
    }
    return false;
}

// What the file holds of an account: its tokens, or where in the keyring.
struct Entry {
    Tokens tokens;
    const KeyringAttributes* item = nullptr;  // in the keyring under these
};

// Rewrites the store without the account's keys, and with `entry` under
// `newName` when given.
bool Rewrite(CSettings& store, const std::string& account, const std::string* newName,
             const Entry* entry) {
    const std::vector<CSetting> entries = store.Entries();
    store.ClearSettings();
    store.SetPrivate(true);
    for (const CSetting& entry : entries) {
        const std::string& key = entry.SettingName();
        bool own = false;
        for (const char* suffix : kKeys) {
            if (key == account + suffix || (newName != nullptr && key == *newName + suffix))
                own = true;
        }
        if (!own) store.AddSetting(key, entry.SettingValue());
    }
    if (newName != nullptr && entry != nullptr && entry->item != nullptr) {
        const auto value = [&entry](const char* name) {
            const auto it = entry->item->find(name);
            return it != entry->item->end() ? it->second : std::string();
        };
        store.AddSetting(*newName + kKeyringAccount, value("account"));
        store.AddSetting(*newName + kKeyringUser, value("user"));
        store.AddSetting(*newName + kKeyringServer, value("server"));
    } else if (newName != nullptr && entry != nullptr) {
        store.AddSetting(*newName + kRefresh, Scramble(entry->tokens.refreshToken));
        store.AddSetting(*newName + kAccess, Scramble(entry->tokens.accessToken));
        store.AddSetting(*newName + kExpiry, entry->tokens.accessTokenExpiry);
    }
    return store.SaveSettings();
}

// The place the file names for the account.
Place PlaceIn(const CSettings& store, const std::string& account) {
    Place place;
    if (!HasAccount(store, account)) return place;
    const auto text = [&](const char* key) { return store.GetSetting(account + key, std::string()); };
    // An access token alone is no sign-in: it cannot be renewed.
    if (!Unscramble(text(kRefresh)).empty()) {
        place.kind = Place::File;
    } else if (store.FindSetting(account + kKeyringAccount) != nullptr) {
        place.kind = Place::Keyring;
        place.item = PasswordItem(text(kKeyringAccount), text(kKeyringUser), text(kKeyringServer));
    }
    return place;
}

Tokens Read(const CSettings& store, const std::string& account) {
    Tokens tokens;
    tokens.refreshToken = Unscramble(store.GetSetting(account + kRefresh, std::string()));
    tokens.accessToken = Unscramble(store.GetSetting(account + kAccess, std::string()));
    tokens.accessTokenExpiry = ToInt64(store.GetSetting(account + kExpiry, std::string()));
    return tokens;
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
    Tokens tokens = Read(store, account);
    if (tokens.refreshToken.empty() && tokens.accessToken.empty()) return std::nullopt;
    return tokens;
}

bool Save(const std::string& folder, const std::string& account, const Tokens& tokens) {
    CSettings store;
    if (!Open(folder, store)) return false;
    const Entry entry{tokens, nullptr};
    return Rewrite(store, account, &account, &entry);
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
    const Place place = PlaceIn(store, oldName);
    Entry entry{Read(store, oldName), place.kind == Place::Keyring ? &place.item : nullptr};
    return Rewrite(store, oldName, &newName, &entry);
}

KeyringAttributes TokenItem(const KeyringAttributes& account, const char* kind) {
    KeyringAttributes item = account;
    item["kind"] = kind;
    return item;
}

Place Where(const std::string& folder, const std::string& account) {
    CSettings store;
    if (!Open(folder, store)) return {};
    return PlaceIn(store, account);
}

std::map<std::string, Place> Places(const std::string& folder) {
    std::map<std::string, Place> places;
    CSettings store;
    if (!Open(folder, store)) return places;
    for (const CSetting& entry : store.Entries()) {
        const std::string& key = entry.SettingName();
        for (const char* suffix : kKeys) {
            const std::size_t length = std::char_traits<char>::length(suffix);
            if (key.size() <= length || key.compare(key.size() - length, length, suffix) != 0)
                continue;
            const std::string name = key.substr(0, key.size() - length);
            if (places.count(name) == 0) places[name] = PlaceIn(store, name);
        }
    }
    return places;
}

Place KeyringPlace(const KeyringAttributes& accountItem) {
    return {Place::Keyring, accountItem};
}

std::string KeyringReadError(KeyringStatus status) {
    return "The sign-in is in the desktop keyring, which is not available (" +
           KeyringStatusText(status) + ")";
}

std::string KeyringWriteError(KeyringStatus status) {
    return "The sign-in could not be stored in the desktop keyring (" + KeyringStatusText(status) +
           ")";
}

namespace {

Keyring& Ring(Keyring* keyring) {
    return keyring != nullptr ? *keyring : GetPlatform().PasswordKeyring();
}

// The access item's secret: the expiry, one blank, the token. The expiry
// travels with its token in one request, so the two never disagree, and the
// item keeps the attributes it is found by whatever the expiry.
std::string AccessSecret(const Tokens& tokens) {
    return std::to_string(tokens.accessTokenExpiry) + " " + tokens.accessToken;
}

// A secret that is not what AccessSecret writes holds no usable token: the
// check then refreshes it.
void ReadAccessSecret(const std::string& secret, Tokens& tokens) {
    const std::size_t blank = secret.find(' ');
    if (blank == std::string::npos) return;
    tokens.accessTokenExpiry = ToInt64(secret.substr(0, blank));
    tokens.accessToken = secret.substr(blank + 1);
}

std::string Label(const std::string& account, const char* what) {
    return "Ombrel: " + account + " (" + what + ")";
}

std::string FileError(const std::string& folder) {
    return "The sign-in tokens could not be written to " + StorePath(folder);
}

// Removals under way: counted while their answers may still come.
int g_removals = 0;
struct Removal {
    Removal() { ++g_removals; }
    ~Removal() { --g_removals; }
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;
};

// Removes both items; what the keyring answers changes nothing (an item it
// keeps is named by no account and read by nobody).
void RemoveItems(const KeyringAttributes& item, Keyring* keyring) {
    auto removal = std::make_shared<Removal>();
    Ring(keyring).Remove(TokenItem(item, RefreshKind), [item, keyring, removal](KeyringStatus) {
        Ring(keyring).Remove(TokenItem(item, AccessKind), [removal](KeyringStatus) {});
    });
}

// Another account whose tokens the file places under these attributes.
std::string HolderOf(const CSettings& store, const std::string& account,
                     const KeyringAttributes& item) {
    const std::string suffix = kKeyringAccount;
    for (const CSetting& entry : store.Entries()) {
        const std::string& key = entry.SettingName();
        if (key.size() <= suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(),
                                                       suffix) != 0)
            continue;
        const std::string name = key.substr(0, key.size() - suffix.size());
        if (name == account) continue;
        const Place place = PlaceIn(store, name);
        if (place.kind == Place::Keyring && place.item == item) return name;
    }
    return {};
}

}  // namespace

void Fetch(const std::string& folder, const std::string& account, FetchDone done,
           Keyring* keyring) {
    Fetched result;
    CSettings store;
    if (!Open(folder, store)) {
        result.error = "The sign-in tokens could not be read from " + StorePath(folder);
        return done(result);
    }
    result.place = PlaceIn(store, account);
    if (result.place.kind == Place::File) result.tokens = Read(store, account);
    if (result.place.kind != Place::Keyring) return done(result);
    const KeyringAttributes item = result.place.item;
    Ring(keyring).Read(TokenItem(item, RefreshKind), [item, result, done, keyring](
                                                         KeyringStatus status,
                                                         const std::string& refresh) {
        Fetched found = result;
        // The item is gone (removed by hand): not signed in.
        if (status == KeyringStatus::NotFound) return done(found);
        if (status != KeyringStatus::Ok) {
            found.error = KeyringReadError(status);
            return done(found);
        }
        Ring(keyring).Read(TokenItem(item, AccessKind), [found, refresh, done](
                                                            KeyringStatus access,
                                                            const std::string& secret) {
            Fetched all = found;
            if (access != KeyringStatus::Ok && access != KeyringStatus::NotFound) {
                all.error = KeyringReadError(access);
                return done(all);
            }
            Tokens tokens;
            tokens.refreshToken = refresh;
            if (access == KeyringStatus::Ok) ReadAccessSecret(secret, tokens);
            all.tokens = tokens;
            done(all);
        });
    });
}

void Put(const std::string& folder, const std::string& account, const Place& place,
         const Tokens& tokens, PutDone done, Keyring* keyring) {
    CSettings store;
    if (!Open(folder, store)) return done(FileError(folder));
    const Place before = PlaceIn(store, account);
    // Items under other attributes than the new place's go once it holds the tokens.
    const bool dropOld = before.kind == Place::Keyring &&
                         (place.kind != Place::Keyring || before.item != place.item);
    if (place.kind != Place::Keyring) {
        const Entry entry{tokens, nullptr};
        if (!Rewrite(store, account, &account, &entry)) return done(FileError(folder));
        if (dropOld) RemoveItems(before.item, keyring);
        return done(std::string());
    }
    // Two accounts never share items (a renamed account's stay under its
    // old name until moved, and a new account of that name may ask for them).
    if (const std::string holder = HolderOf(store, account, place.item); !holder.empty()) {
        return done("The desktop keyring holds the sign-in of \"" + holder +
                    "\" under this account's name, login and server; it moves to \"" + holder +
                    "\" at the next save, then sign in again");
    }
    const KeyringAttributes item = place.item;
    const bool named = before == place;  // the file already says where they are
    Ring(keyring).Store(
        TokenItem(item, RefreshKind), Label(account, "sign-in"), tokens.refreshToken,
        [folder, account, item, tokens, before, dropOld, named, done,
         keyring](KeyringStatus status) {
            if (status != KeyringStatus::Ok) return done(KeyringWriteError(status));
            Ring(keyring).Store(
                TokenItem(item, AccessKind), Label(account, "access token"), AccessSecret(tokens),
                [folder, account, item, before, dropOld, named, done,
                 keyring](KeyringStatus access) {
                    if (access != KeyringStatus::Ok) {
                        // The file still names the old place, which still holds its tokens.
                        if (!named) RemoveItems(item, keyring);
                        return done(KeyringWriteError(access));
                    }
                    if (!named) {
                        CSettings file;
                        Entry entry;
                        entry.item = &item;
                        if (!Open(folder, file) || !Rewrite(file, account, &account, &entry)) {
                            RemoveItems(item, keyring);
                            return done(FileError(folder));
                        }
                    }
                    if (dropOld) RemoveItems(before.item, keyring);
                    done(std::string());
                });
        });
}

void Move(const std::string& folder, const std::string& account, const Place& place,
          PutDone done, Keyring* keyring) {
    Fetch(
        folder, account,
        [folder, account, place, done, keyring](const Fetched& found) {
            if (!found.error.empty()) return done(found.error);
            if (!found.tokens || found.place == place) return done(std::string());
            Put(folder, account, place, *found.tokens, done, keyring);
        },
        keyring);
}

namespace {

// TokenLocks held in this process, and the renames and removals waiting for
// them: a holder here lets go only from an answer this thread has to process,
// so waiting for it would wait in vain.
int g_heldHere = 0;
struct Change {
    std::string folder;
    std::string account;
    std::optional<std::string> newName;  // none: the account is gone
};
std::deque<Change>& Changes() {
    static std::deque<Change> changes;
    return changes;
}
bool g_applying = false;

void Apply(const Change& change) {
    if (!MFileSystem::FileExists(StorePath(change.folder))) return;
    TokenLock lock(change.folder);
    // The other program keeps it for one refresh request at most.
    if (!lock.Lock(RefreshTimeoutMs)) return;
    if (change.newName) {
        Rename(change.folder, change.account, *change.newName);
        return;
    }
    const Place place = Where(change.folder, change.account);
    if (!Remove(change.folder, change.account)) return;
    lock.Unlock();
    if (place.kind == Place::Keyring) RemoveItems(place.item, nullptr);
}

void ApplyChanges() {
    if (g_applying) return;
    g_applying = true;
    while (!Changes().empty() && g_heldHere == 0) {
        const Change change = Changes().front();
        Changes().pop_front();
        Apply(change);
    }
    g_applying = false;
}

}  // namespace

void Follow(const std::string& folder, const std::string& account,
            const std::optional<std::string>& newName) {
    Changes().push_back({folder, account, newName});
    ApplyChanges();
}

bool Busy() { return g_removals > 0 || !Changes().empty(); }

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
    if (m_held) ++g_heldHere;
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
    if (!m_held) return;
    m_held = false;
    --g_heldHere;
    // Renames and removals that waited for this process's holder.
    ApplyChanges();
}

}  // namespace MOAuthTokens
