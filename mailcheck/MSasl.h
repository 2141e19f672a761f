#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailcheck/MailChecker.h"

// The SASL mechanisms that present a bearer token from a provider sign-in:
// OAUTHBEARER (RFC 7628) and XOAUTH2, the older one many servers still speak.
namespace MSasl {

enum class Mechanism { OAuthBearer, XOAuth2 };

// "OAUTHBEARER" or "XOAUTH2", as the server names it.
const char* MechanismName(Mechanism mechanism);

// OAUTHBEARER when the server offers it, else XOAUTH2 (the server's list of
// mechanisms, in any case). False when it offers neither.
bool ChooseMechanism(bool offersOAuthBearer, bool offersXOAuth2, Mechanism& chosen);

// The client's first message, base64-encoded: for OAUTHBEARER the GS2 header
// with the user, then host, port and the token; for XOAUTH2 the user and the
// token.
std::string InitialResponse(Mechanism mechanism, std::string_view user, std::string_view host,
                            std::int32_t port, std::string_view token);

// What the client answers to the server's failure challenge ("+ " and base64
// JSON) before the server sends its refusal: the byte 0x01 for OAUTHBEARER
// ("AQ=="), an empty line for XOAUTH2.
std::string FailureAnswer(Mechanism mechanism);

// A checker's sign-in with a token: the mechanism chosen, the token asked of
// the account's provider (once more, renewed, after the server refused one),
// and where the exchange stands. Destroying it (or Cancel) drops the answer
// of a request still out.
class TokenLogin final {
public:
    TokenLogin() = default;
    TokenLogin(const TokenLogin&) = delete;
    TokenLogin& operator=(const TokenLogin&) = delete;
    ~TokenLogin() { Cancel(); }

    // A new check: nothing chosen, asked or sent.
    void Reset();
    bool Choose(bool offersOAuthBearer, bool offersXOAuth2) {
        return ChooseMechanism(offersOAuthBearer, offersXOAuth2, m_chosen);
    }
    Mechanism Chosen() const { return m_chosen; }

    // Asks the provider for a token; the answer comes through `answer`
    // (perhaps before this returns) unless cancelled first. Without a
    // provider the answer is "not signed in".
    void Request(AccessTokenProvider* provider, bool renew, AccessTokenProvider::Answer answer);
    void Cancel();
    // Whether the one renewal after a refused token is still to come.
    bool MayRenew() const { return !m_renewed; }

    // The token went out; a "+" now is the server's failure challenge, which
    // is answered once.
    void SetSent() {
        m_sent = true;
        m_challenged = false;
    }
    bool Sent() const { return m_sent; }
    void SetChallenged() { m_challenged = true; }
    bool Challenged() const { return m_challenged; }

private:
    Mechanism m_chosen = Mechanism::OAuthBearer;
    AccessTokenProvider* m_pending = nullptr;
    std::uint64_t m_request = 0;
    bool m_renewed = false;
    bool m_sent = false;
    bool m_challenged = false;
};

}  // namespace MSasl
