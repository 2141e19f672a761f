#pragma once

#include <gtest/gtest.h>

// Integration tests need real peers: Dovecot, Xvfb, trayer, xdotool, D-Bus,
// GNOME Keyring, openssl... On a developer's machine a case whose peer is not
// installed is skipped; with OMBREL_REQUIRE_PEERS=1 in the environment (as CI
// runs the suite) the same case fails, naming what is missing, so that a
// machine without a package cannot pass on skipped cases.
//
//     if (DovecotServer::Binary().empty()) OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed";
//
// Like GTEST_SKIP() it returns from the current function (a test body, SetUp,
// or a helper returning void) and takes a message. Cases that cannot run for
// other reasons (not root, not the default build key) keep GTEST_SKIP().

namespace TestSupport {

// True when OMBREL_REQUIRE_PEERS is set to 1.
bool PeersRequired();

// What a missing peer makes of a case: a skip, or a fatal failure when peers are required.
::testing::TestPartResult::Type MissingPeerResult();

// The opening of a missing peer's message.
const char* MissingPeerPrefix();

}  // namespace TestSupport

#define OMBREL_SKIP_MISSING_PEER() \
    return GTEST_MESSAGE_(::TestSupport::MissingPeerPrefix(), ::TestSupport::MissingPeerResult())
