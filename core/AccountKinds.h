#pragma once

#include <cstdint>

// What kind of server an account is checked on. The accounts file keeps it
// as a number under <name>->ServerType (these values). A number no kind has
// is kept as read: the check refuses it, naming the number.
enum class ServerKind : std::int32_t {
    None = 0,
    POP3 = 1,
    Hotmail = 2,
    IMAP = 3,
};

// How an account's connection is secured. The accounts file keeps it as a
// number under <name>->Security (these values). A number no mode has is kept
// as read: the check refuses it, naming the number, and never takes it for
// the clear.
enum class SecurityMode : std::int32_t {
    None = 0,      // in the clear
    Tls = 1,       // TLS from the first byte
    StartTls = 2,  // upgraded in place (STLS, STARTTLS), required
};

// How an account signs in. The accounts file keeps it as a number under
// <name>->Authentication (these values; no key is Password). A number no
// method has is kept as read: the check refuses it, naming the number.
enum class SignInMethod : std::int32_t {
    Password = 0,  // the login and password
    OAuth2 = 1,    // a token from the account's mail provider
};

// The number a file keeps for a kind, mode or method, and back (any number:
// one none has comes back as it went).
constexpr std::int32_t StoredNumber(ServerKind kind) { return static_cast<std::int32_t>(kind); }
constexpr std::int32_t StoredNumber(SecurityMode mode) { return static_cast<std::int32_t>(mode); }
constexpr std::int32_t StoredNumber(SignInMethod method) {
    return static_cast<std::int32_t>(method);
}
constexpr ServerKind StoredServerKind(std::int32_t number) {
    return static_cast<ServerKind>(number);
}
constexpr SecurityMode StoredSecurityMode(std::int32_t number) {
    return static_cast<SecurityMode>(number);
}
constexpr SignInMethod StoredSignInMethod(std::int32_t number) {
    return static_cast<SignInMethod>(number);
}
