/*
 * Works out which OAuth addresses and client data an account signs in with, and whether they may
 * be used. EndpointsOf starts from a built-in provider and lays the account's own fields over it;
 * EndpointsProblem then checks the merged result and returns the first fault as text for the user,
 * or an empty string. The address rule rests on HostOf and IsLoopbackHost, which work on the text
 * alone and look up no names. The remaining functions build messages and encode form values.
 */
#include "core/MOAuth.h"

#include <algorithm>

#include "BuildConfig.h"
#include "core/AccountSecurity.h"
#include "core/AsciiCase.h"

namespace MOAuth {

namespace {

// The values are matched to fields by position, so their order must follow BuiltInProvider.
constexpr BuiltInProvider kGoogle{
    "google",
    "Google",
    "https://accounts.google.com/o/oauth2/v2/auth",
    "https://oauth2.googleapis.com/token",
    "https://mail.google.com/",
    // A refresh token only comes with offline access, and again on every
    // consent (a second sign-in would otherwise get none).
    "access_type=offline&prompt=consent",
    BuildConfig::GoogleClientId,
    BuildConfig::GoogleClientSecret,
    "imap.gmail.com",
    AccountSecurity::PortImaps,
    SecurityMode::Tls,
};

// Here offline_access in the scope asks for the refresh token, where Google takes a request
// parameter. The two scope literals join into one, so the space that ends the first is needed.
constexpr BuiltInProvider kMicrosoft{
    "microsoft",
    "Microsoft",
    "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
    "https://login.microsoftonline.com/common/oauth2/v2.0/token",
    "https://outlook.office.com/IMAP.AccessAsUser.All "
    "https://outlook.office.com/POP.AccessAsUser.All offline_access",
    "",
    BuildConfig::MicrosoftClientId,
    "",  // a public client: Microsoft issues no secret for it
    "outlook.office365.com",
    AccountSecurity::PortImaps,
    SecurityMode::Tls,
};

// The closing null is the only end mark: FindBuiltIn stops on it, and so must any user of
// BuiltInProviders. New providers go before it.
constexpr const BuiltInProvider* kProviders[] = {&kGoogle, &kMicrosoft, nullptr};

bool StartsWith(const std::string& text, const char* prefix) {
    return AsciiLower(text.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

}  // namespace

const BuiltInProvider* FindBuiltIn(const std::string& id) {
    for (const BuiltInProvider* const* p = kProviders; *p != nullptr; ++p) {
        if (id == (*p)->id) return *p;
    }
    return nullptr;
}

const BuiltInProvider* const* BuiltInProviders() { return kProviders; }

Endpoints EndpointsOf(const CAccount& account) {
    Endpoints endpoints;
    if (const BuiltInProvider* p = FindBuiltIn(account.OAuthProvider)) {
        endpoints.authorizationUrl = p->authorizationUrl;
        endpoints.tokenUrl = p->tokenUrl;
        endpoints.clientId = p->clientId;
        endpoints.clientSecret = p->clientSecret;
        endpoints.scope = p->scope;
        endpoints.extraParameters = p->extraParameters;
    }
    // An empty account field leaves the built-in value, so an account can replace just the client
    // id and keep the provider's addresses. Extra parameters come from the built-in provider
    // alone.
    const auto over = [](std::string& field, const std::string& value) {
        if (!value.empty()) field = value;
    };
    over(endpoints.authorizationUrl, account.OAuthAuthorizationUrl);
    over(endpoints.tokenUrl, account.OAuthTokenUrl);
    over(endpoints.clientId, account.OAuthClientId);
    over(endpoints.clientSecret, account.OAuthClientSecret);
    over(endpoints.scope, account.OAuthScope);
    return endpoints;
}

std::string EndpointsProblem(const CAccount& account, const Endpoints& endpoints) {
    const BuiltInProvider* builtIn = FindBuiltIn(account.OAuthProvider);
    // An empty provider is no error: the account's own fields may describe one in full.
    if (!account.OAuthProvider.empty() && builtIn == nullptr) {
        return "Unknown sign-in provider \"" + account.OAuthProvider + "\"";
    }
    if (endpoints.authorizationUrl.empty() || endpoints.tokenUrl.empty()) {
        return "No sign-in provider is set up for this account: choose one under Sign-in";
    }
    // Only the id is required. A missing secret is let through, since a public client has none.
    if (endpoints.clientId.empty()) {
        if (builtIn != nullptr) {
            return std::string("No client id for ") + builtIn->label +
                   " in this build: enter one under \"Other provider\"";
        }
        return "No client id is set for the sign-in provider: enter one under \"Other provider\"";
    }
    for (const std::string* url : {&endpoints.authorizationUrl, &endpoints.tokenUrl}) {
        if (!IsAllowedEndpoint(*url)) {
            return "The sign-in address must begin with https:// (http only to this machine): " +
                   *url;
        }
    }
    return {};
}

std::string HostOf(const std::string& url) {
    std::size_t start;
    if (StartsWith(url, "https://")) {
        start = 8;
    } else if (StartsWith(url, "http://")) {
        start = 7;
    } else {
        return {};
    }
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    // A user name in the address ("http://127.0.0.1@example.org/") is not the host.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    // An IPv6 address holds colons itself, so it is cut at the bracket and not at the first colon:
    // "[::1]:8080" gives "::1", the form IsLoopbackHost compares.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return {};
        return AsciiLower(authority.substr(1, close - 1));
    }
    return AsciiLower(authority.substr(0, authority.find(':')));
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 in dotted decimal, four parts of 0 to 255.
    int parts = 0;
    std::size_t i = 0;
    // The bound includes host.size() so that an empty last part is seen: "127.0.0.1." is refused,
    // as is an empty host.
    while (i <= host.size()) {
        const std::size_t dot = std::min(host.find('.', i), host.size());
        const std::string part = host.substr(i, dot - i);
        // The length and digit tests must come before std::stoi, which throws on text without a
        // number or one too large for an int.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(part) > 255)
            return false;
        // Together with the digit test this refuses names that merely begin like the address, such
        // as "127.example.org".
        if (parts == 0 && part != "127") return false;
        ++parts;
        i = dot + 1;
    }
    return parts == 4;
}

bool IsAllowedEndpoint(const std::string& url) {
    const std::string host = HostOf(url);
    if (host.empty()) return false;
    if (url.find_first_of(" \t\r\n") != std::string::npos) return false;
    // A host was found, so the scheme is http or https; what reaches the second test is plain
    // http, allowed to this machine only.
    return StartsWith(url, "https://") || IsLoopbackHost(host);
}

std::string UnknownMethodText(std::int32_t value) {
    return "Unknown sign-in method " + std::to_string(value);
}

std::string NotSignedInText(const std::string& accountName) {
    // Quoted as a shell takes it where the name would fall apart there, so
    // the command can be copied as it stands.
    std::string name = accountName;
    // The search finds nothing in an empty name, hence the separate test: it becomes '' and stays
    // one argument.
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "@%+=:,./_-") != std::string::npos ||
        name.empty()) {
        std::string quoted = "'";
        // A single quote cannot stand inside single quotes, so each one closes the quoting, adds
        // an escaped quote and reopens it: Bob's becomes 'Bob'\''s'.
        for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        name = quoted + "'";
    }
    return "Not signed in: use \"sign in\" in the account editor or ombrel-check --sign-in " + name;
}

std::string FormEncode(const std::string& value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, unsigned so the digit indexes stay within 0 to 15. A space becomes %20,
    // not "+", and a UTF-8 character gives one group for each byte: "é" becomes %C3%A9.
    for (unsigned char c : value) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace MOAuth
