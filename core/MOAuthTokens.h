#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The tokens of the accounts that sign in with their provider, kept in
// oauth-tokens.ini beside the accounts file (never in accounts.ini): a
// settings file private to the user, each token scrambled as passwords are,
// replaced through a temporary file in the same folder. It is the one file
// written while the programs run, by both of them: whoever reads a token to
// refresh it holds TokenLock from the read to the write, so that neither
// loses a token the other has just rotated.
namespace MOAuthTokens {

struct Tokens {
    std::string refreshToken;
    std::string accessToken;
    std::int64_t accessTokenExpiry = 0;  // UTC seconds since 1970; 0 unknown
};

// oauth-tokens.ini and oauth-tokens.lock in that folder.
std::string StorePath(const std::string& folder);
std::string LockPath(const std::string& folder);

// The account's tokens; nothing when the store holds none for it (or the
// store cannot be read).
std::optional<Tokens> Load(const std::string& folder, const std::string& account);
// Replaces the account's tokens, keeping every other account's. False when
// the store could not be written (it then keeps what it held).
bool Save(const std::string& folder, const std::string& account, const Tokens& tokens);
// Removes the account's tokens (true when there were none).
bool Remove(const std::string& folder, const std::string& account);
// Moves the account's tokens to its new name (true when there were none).
bool Rename(const std::string& folder, const std::string& oldName, const std::string& newName);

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
