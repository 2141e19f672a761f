/*
 * Turns one environment variable, read anew on each call, into the result type and message opening
 * for a missing peer.
 */
#include "Peers.h"

#include <cstdlib>
#include <cstring>

namespace TestSupport {

bool PeersRequired() {
    const char* value = std::getenv("OMBREL_REQUIRE_PEERS");
    // Only the exact text "1" counts.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

::testing::TestPartResult::Type MissingPeerResult() {
    return PeersRequired() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

const char* MissingPeerPrefix() {
    return PeersRequired() ? "a peer this test needs is missing (OMBREL_REQUIRE_PEERS=1 makes that a failure)"
                           : "";
}

}  // namespace TestSupport
