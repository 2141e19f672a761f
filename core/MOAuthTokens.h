#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/Keyring.h"

// The tokens of the accounts that sign in with their provider, never in
// accounts.ini: either in oauth-tokens.ini beside the accounts file (a
// settings file private to the user, each token scrambled as passwords are,
// replaced through a temporary file in the same folder), or in the desktop
// keyring, where oauth-tokens.ini then only says under which attributes. It is
// the one file written while the programs run, by both of them: whoever reads
// a token to refresh it holds TokenLock from the read to the write, so that
// neither loses a token the other has just rotated; in the keyring as well.
namespace MOAuthTokens {

struct Tokens {
    std::string refreshToken;
    std::string accessToken;
    std::int64_t accessTokenExpiry = 0;  // UTC seconds since 1970; 0 unknown
};

// oauth-tokens.ini and oauth-tokens.lock in that folder.
std::string StorePath(const std::string& folder);
std::string LockPath(const std::string& folder);

// --- oauth-tokens.ini alone (answers at once) ----------------------------------

// The account's tokens in the file; nothing when the file holds none for it (or
// cannot be read). Tokens kept in the keyring are not read here: see Fetch.
std::optional<Tokens> Load(const std::string& folder, const std::string& account);
// Replaces the account's tokens in the file (and forgets that the keyring held
// them), keeping every other account's. False when the file could not be
// written (it then keeps what it held).
bool Save(const std::string& folder, const std::string& account, const Tokens& tokens);
// Removes the account's tokens, or what says the keyring holds them (true when
// there were none). Keyring items are removed by Follow.
bool Remove(const std::string& folder, const std::string& account);
// Moves the account's tokens to its new name (true when there were none). Items
// in the keyring keep their attributes: the new name finds them under the old
// ones until the tray program's next save stores them under the new.
bool Rename(const std::string& folder, const std::string& oldName, const std::string& newName);

// --- both places -----------------------------------------------------------------

// The kinds of an account's two token items in the keyring. Each carries the
// attributes of the account's password item (name, login, host) and "kind".
// The refresh item holds the refresh token; the access item the access token
// after its expiry in decimal UTC seconds and one blank ("1767225600 ya29...").
inline constexpr const char* RefreshKind = "oauth-refresh";
inline constexpr const char* AccessKind = "oauth-access";
KeyringAttributes TokenItem(const KeyringAttributes& account, const char* kind);

// Where the account's tokens are kept, as oauth-tokens.ini says.
struct Place {
    enum Kind { Nowhere, File, Keyring } kind = Nowhere;
    // Keyring: the attributes of its items besides "kind" (an account's name,
    // login and host when they were stored there).
    KeyringAttributes item;
    bool operator==(const Place&) const = default;
};
Place Where(const std::string& folder, const std::string& account);
// Every account's place, the file read once.
std::map<std::string, Place> Places(const std::string& folder);
// Whether the account has tokens somewhere (without asking the keyring).
inline bool SignedIn(const std::string& folder, const std::string& account) {
    return Where(folder, account).kind != Place::Nowhere;
}
// The keyring place for an account of that name, login and host.
Place KeyringPlace(const KeyringAttributes& accountItem);

// What Fetch found.
struct Fetched {
    std::optional<Tokens> tokens;  // nothing: not signed in, or `error`
    Place place;                   // where they are (or were looked for)
    std::string error;             // the store could not be read, and why
};
using FetchDone = std::function<void(const Fetched&)>;
// An error text, empty on success; never holds a token.
using PutDone = std::function<void(const std::string& error)>;

// The account's tokens wherever they are kept. Answers at once from the file;
// from the keyring later, on the user-interface thread. Call it under TokenLock
// when the tokens are to be refreshed. These requests go to `keyring`, else to
// the platform's.
void Fetch(const std::string& folder, const std::string& account, FetchDone done,
           Keyring* keyring = nullptr);
// Writes the account's tokens to `place` (File or Keyring) and then lets go of
// what another place held of them: into the keyring both items first, then
// the file says so (and holds no token of the account), and only then are
// items under other attributes removed; into the file the file first, then
// the items. A failure keeps what was there and answers why.
void Put(const std::string& folder, const std::string& account, const Place& place,
         const Tokens& tokens, PutDone done, Keyring* keyring = nullptr);
// Moves the account's tokens to `place` when they are elsewhere (nothing to do
// answers at once with no error).
void Move(const std::string& folder, const std::string& account, const Place& place,
          PutDone done, Keyring* keyring = nullptr);
// The account was renamed (to `newName`) or is gone (none): its entry in the
// file follows under TokenLock, and a gone account's keyring items, if any,
// are removed after. While this process holds the lock (a check waiting for
// the provider or the keyring), the change waits for it to let go; changes
// keep their order.
void Follow(const std::string& folder, const std::string& account,
            const std::optional<std::string>& newName);

// Whether changes wait for the lock, or keyring items of a gone account (or of
// an old place) are being removed.
bool Busy();

// The texts of a keyring that failed: for a check and for a store.
std::string KeyringReadError(KeyringStatus status);
std::string KeyringWriteError(KeyringStatus status);

// Whether the access token is at hand and does not expire within `margin`
// seconds of `now`.
bool AccessTokenFresh(const Tokens& tokens, std::int64_t now, std::int64_t margin = 60);

// An exclusive lock on oauth-tokens.lock (created private to the user), held
// until destroyed. Both programs take it around a read, refresh and write of
// the store, and around every change of it.
class TokenLock final {
public:
    explicit TokenLock(const std::string& folder);
    TokenLock(const TokenLock&) = delete;
    TokenLock& operator=(const TokenLock&) = delete;
    ~TokenLock();

    // Takes the lock if no one holds it; true when held (also when already).
    bool TryLock();
    // Waits for the lock for at most timeoutMs (which a holder never keeps
    // longer than the refresh request's time-out). True when held.
    bool Lock(int timeoutMs);
    bool Held() const { return m_held; }
    void Unlock();

private:
    std::string m_path;
    int m_fd = -1;
    bool m_held = false;
};

// How long a holder may keep the lock: the refresh request's time-out.
inline constexpr int RefreshTimeoutMs = 10000;

}  // namespace MOAuthTokens
