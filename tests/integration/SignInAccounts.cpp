/*
 * Sets up an account that signs in through a ProviderSimulator, and checks a text for the tokens
 * that provider issued.
 */
#include "SignInAccounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/MAccounts.h"
#include "core/MOAuth.h"

namespace TestSupport {

std::shared_ptr<CAccount> AddSignInAccount(const ProviderSimulator& provider,
                                           const std::string& clientId, const std::string& name,
                                           const std::string& user, ServerKind type, int port,
                                           SecurityMode security) {
    auto a = MAccounts::FindAccount(name, true);
    a->Username = user;
    a->ServerType = type;
    a->ServerHost = "127.0.0.1";
    a->ServerPort = port;
    a->Security = security;
    a->Authentication = SignInMethod::OAuth2;
    // Both addresses carry the port of this provider object, so the account can sign in only while
    // it lives.
    a->OAuthAuthorizationUrl = provider.Url("/authorize");
    a->OAuthTokenUrl = provider.Url("/token");
    a->OAuthClientId = clientId;
    return a;
}

// Each token is checked on its own and a failure does not stop the loop. With nothing issued yet
// it passes.
void ExpectNoIssuedToken(const ProviderSimulator& provider, const std::string& text) {
    for (const std::string& token : provider.IssuedTokens())
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(token)));
}

}  // namespace TestSupport
