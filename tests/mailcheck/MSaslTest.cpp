/*
 * Checks the texts that sign a mail client in with an access token, and the choice between the two
 * mechanisms that carry it. The responses are base64, so a small decoder turns them back into
 * readable fields before they are compared; one published example is compared in its encoded form
 * instead. The functions under test are called directly, with no connection or shared state.
 */
#include <gtest/gtest.h>

#include <string>

#include "mailcheck/MSasl.h"

namespace {

// base64 decoding, for reading back what the mechanisms send.
std::string Unbase64(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        // Padding ends the text; bits still held at that point are filler and are dropped.
        if (c == '=') break;
        // Each character adds 6 bits and a byte leaves as soon as 8 are held: after two characters
        // 12 bits give one byte and keep 4, the third makes 10 and keeps 2, the fourth makes 8 and
        // keeps none. Old high bits stay in value, which the 0xFF mask hides.
        value = (value << 6) | static_cast<unsigned>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

TEST(Sasl, InitialResponsesCarryTheUserAndTheToken) {
    using MSasl::Mechanism;
    // The expected literals are split after \x01 because a hex escape takes every hex digit that
    // follows, and the "a" of "auth" is one.
    EXPECT_EQ(Unbase64(MSasl::InitialResponse(Mechanism::XOAuth2, "me@example.org",
                                              "imap.example.org", 993, "ya29.tok")),
              "user=me@example.org\x01"
              "auth=Bearer ya29.tok\x01\x01");
    EXPECT_EQ(Unbase64(MSasl::InitialResponse(Mechanism::OAuthBearer, "me@example.org",
                                              "imap.example.org", 993, "ya29.tok")),
              "n,a=me@example.org,\x01host=imap.example.org\x01port=993\x01"
              "auth=Bearer ya29.tok\x01\x01");
    // RFC 7628 section 3.1's example, byte for byte.
    EXPECT_EQ(
        MSasl::InitialResponse(Mechanism::OAuthBearer, "user@example.com", "server.example.com",
                               143, "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg=="),
        "bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9MTQzAWF1dGg9QmVh"
        "cmVyIHZGOWRmdDRxbVRjMk52YjNSbGNrQmhiSFJoZG1semRHRXVZMjl0Q2c9PQEB");
    // A "," or "=" in the user name would end the GS2 field.
    EXPECT_EQ(Unbase64(MSasl::InitialResponse(Mechanism::OAuthBearer, "a,b=c", "h", 1, "t"))
                  .substr(0, 14),
              "n,a=a=2Cb=3Dc,");
}

TEST(Sasl, MechanismChoiceAndFailureAnswers) {
    MSasl::Mechanism m{};
    // With both mechanisms on offer, OAUTHBEARER wins.
    ASSERT_TRUE(MSasl::ChooseMechanism(true, true, m));
    EXPECT_STREQ(MSasl::MechanismName(m), "OAUTHBEARER");
    EXPECT_EQ(MSasl::FailureAnswer(m), "AQ==");
    ASSERT_TRUE(MSasl::ChooseMechanism(false, true, m));
    EXPECT_STREQ(MSasl::MechanismName(m), "XOAUTH2");
    EXPECT_EQ(MSasl::FailureAnswer(m), "");
    EXPECT_FALSE(MSasl::ChooseMechanism(false, false, m));
}

}  // namespace
