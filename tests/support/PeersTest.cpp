// A missing peer skips a case on a developer's machine and fails it, by name,
// where peers are required.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/Peers.h"
#include "support/TempDir.h"

namespace {

// The macro returns from the function it stands in, so it gets a void function of its own and the
// calling test goes on to check the result.
void NeedsXvfb() { OMBREL_SKIP_MISSING_PEER() << "Xvfb is not installed"; }

TEST(MissingPeer, FailsNamingThePeerWhenPeersAreRequired) {
    TestSupport::EnvGuard required("OMBREL_REQUIRE_PEERS", "1");
    EXPECT_TRUE(TestSupport::PeersRequired());
    // Each check runs the helper again and looks for one part of the message: first the text
    // streamed in here, then the opening from MissingPeerPrefix.
    EXPECT_FATAL_FAILURE(NeedsXvfb(), "Xvfb is not installed");
    EXPECT_FATAL_FAILURE(NeedsXvfb(), "OMBREL_REQUIRE_PEERS=1");
}

TEST(MissingPeer, SkipsOtherwise) {
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("0"), std::optional<std::string>("")}) {
        SCOPED_TRACE(value ? "OMBREL_REQUIRE_PEERS=" + *value : "OMBREL_REQUIRE_PEERS unset");
        TestSupport::EnvGuard guard("OMBREL_REQUIRE_PEERS", value);
        EXPECT_FALSE(TestSupport::PeersRequired());
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            // The reporter catches the skip, which would otherwise count for this test itself. It
            // goes out of scope before the assertions, so their results are reported normally.
            NeedsXvfb();
        }
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.GetTestPartResult(0).type(), ::testing::TestPartResult::kSkip);
        EXPECT_THAT(results.GetTestPartResult(0).message(), ::testing::StartsWith("Xvfb is not installed"));
    }
}

}  // namespace
