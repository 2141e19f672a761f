#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace MSasl
