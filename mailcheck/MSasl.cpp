/*
 * Builds the SASL messages that carry a bearer token and runs the token request behind them. A
 * checker picks a mechanism, requests a token through TokenLogin and encodes it with
 * InitialResponse. Request and Cancel share a request number and a pending provider, which
 * together decide whether an answer still counts.
 */
#include "mailcheck/MSasl.h"

#include "mailcheck/MIMAPText.h"
#include "mailcheck/MMailCheck.h"

namespace MSasl {

const char* MechanismName(Mechanism mechanism) {
    return mechanism == Mechanism::OAuthBearer ? "OAUTHBEARER" : "XOAUTH2";
}

// When neither is offered, `chosen` is left untouched, so the result must be tested first.
bool ChooseMechanism(bool offersOAuthBearer, bool offersXOAuth2, Mechanism& chosen) {
    if (offersOAuthBearer) {
        chosen = Mechanism::OAuthBearer;
        return true;
    }
    if (offersXOAuth2) {
        chosen = Mechanism::XOAuth2;
        return true;
    }
    return false;
}

namespace {

// A GS2 authzid may not hold "," or "=" as they stand (RFC 5801 section 4).
std::string Gs2Name(std::string_view user) {
    std::string out;
    for (char c : user) {
        if (c == ',') {
            out += "=2C";
        } else if (c == '=') {
            out += "=3D";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string InitialResponse(Mechanism mechanism, std::string_view user, std::string_view host,
                            std::int32_t port, std::string_view token) {
    std::string message;
    if (mechanism == Mechanism::OAuthBearer) {
        // "\x01" stands apart from "auth" because a hex escape takes in every hex digit that
        // follows, and "a" is one.
        message = "n,a=" + Gs2Name(user) + ",\x01host=" + std::string(host) +
                  "\x01port=" + std::to_string(port) + "\x01" + "auth=Bearer " +
                  std::string(token) + "\x01\x01";
    } else {
        message =
            "user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(token) + "\x01\x01";
    }
    return MIMAPText::Base64(message);
}

std::string FailureAnswer(Mechanism mechanism) {
    return mechanism == Mechanism::OAuthBearer ? "AQ==" : std::string();
}

void TokenLogin::Reset() {
    Cancel();
    m_renewed = false;
    m_sent = false;
    m_challenged = false;
}

void TokenLogin::Request(AccessTokenProvider* provider, bool renew,
                         AccessTokenProvider::Answer answer) {
    Cancel();
    // Marked before the provider is asked, so a renewal that fails uses up the one attempt as
    // well.
    if (renew) m_renewed = true;
    m_sent = false;
    if (provider == nullptr)
        return answer(std::string(), MMailCheck::ErrorNotSignedIn, std::string());
    // Set before the call, since the provider may answer from inside it and the callback drops
    // answers while nothing is pending.
    m_pending = provider;
    const std::uint64_t request = ++m_request;
    provider->RequestAccessToken(
        renew, [this, request, answer = std::move(answer)](
                   const std::string& token, std::int32_t code, const std::string& error) {
            if (request != m_request || m_pending == nullptr) return;
            // Cleared before `answer` runs, which may itself start a new Request.
            m_pending = nullptr;
            answer(token, code, error);
        });
}

void TokenLogin::Cancel() {
    // Raised even with nothing pending; an older callback then no longer matches.
    ++m_request;
    if (m_pending == nullptr) return;
    AccessTokenProvider* provider = m_pending;
    m_pending = nullptr;
    provider->CancelRequest();
}

}  // namespace MSasl
