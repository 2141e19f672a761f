#pragma once

#include <memory>
#include <string>

#include "ProviderSimulator.h"
#include "core/AccountKinds.h"
#include "core/CAccount.h"

namespace TestSupport {

// An account of g_Accounts on 127.0.0.1 that signs in with the tests' provider
// (its addresses and client id); made or replaced by name.
std::shared_ptr<CAccount> AddSignInAccount(const ProviderSimulator& provider,
                                           const std::string& clientId, const std::string& name,
                                           const std::string& user, ServerKind type, int port,
                                           SecurityMode security);

// Fails the test for every token the provider has issued that stands in `text`.
void ExpectNoIssuedToken(const ProviderSimulator& provider, const std::string& text);

}  // namespace TestSupport
