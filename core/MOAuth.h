#pragma once

#include <cstdint>
#include <string>

#include "core/CAccount.h"

// Sign-in with a mail provider (OAuth 2.0): the sign-in methods an account may
// name, the providers built in, and what a sign-in of an account talks to.
namespace MOAuth {

// A provider known by its id (<name>->OAuthProvider), with the mail server
// its accounts use.
struct BuiltInProvider {
    const char* id;     // "google", "microsoft"
    const char* label;  // "Google", "Microsoft"
    const char* authorizationUrl;
    const char* tokenUrl;
    const char* scope;            // space-separated
    const char* extraParameters;  // added to the authorization address, "" for none
    const char* clientId;         // the build's; "" when the build has none
    const char* clientSecret;
    const char* serverHost;
    std::int32_t serverPort;
    SecurityMode security;
};

// The provider with that id; null for any other text (ids are lower case).
const BuiltInProvider* FindBuiltIn(const std::string& id);
// Every built-in provider, in the order the editor offers them; ends with null.
const BuiltInProvider* const* BuiltInProviders();

// What a sign-in of one account talks to: the built-in provider's values with
// the account's own OAuth… keys put over them.
struct Endpoints {
    std::string authorizationUrl;
    std::string tokenUrl;
    std::string clientId;
    std::string clientSecret;
    std::string scope;
    std::string extraParameters;  // "name=value&…", already encoded
};
Endpoints EndpointsOf(const CAccount& account);

// Why the account cannot sign in with these endpoints; empty when it can.
// Missing addresses or client id, and addresses that are not https (or http
// to this machine) are refused before anything is sent.
std::string EndpointsProblem(const CAccount& account, const Endpoints& endpoints);

// Whether a token or authorization address may be used: https, or http to a
// loopback address (127.0.0.0/8, [::1], localhost) for a provider on this
// machine. Anything else would send a token or a code where others can read it.
bool IsAllowedEndpoint(const std::string& url);
// Whether an address names this machine by a loopback address.
bool IsLoopbackHost(const std::string& host);

// The host of an http(s) address ("" when it is none); without brackets for IPv6.
std::string HostOf(const std::string& url);

// "Unknown sign-in method N" for a value that is neither 0 nor 1.
std::string UnknownMethodText(std::int32_t value);

// "Not signed in: use "sign in" …" naming the account, as the check reports
// an account that has no token.
std::string NotSignedInText(const std::string& accountName);

inline constexpr const char* RevokedText =
    "The provider no longer accepts this sign-in: sign in again";
inline constexpr const char* NeedsTlsText =
    "Sign-in with the provider needs TLS or STARTTLS: choose one under Security";

// Percent-encoding of a form or query value (RFC 3986 unreserved kept).
std::string FormEncode(const std::string& value);

}  // namespace MOAuth
