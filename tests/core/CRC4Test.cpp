/*
 * Checks that the RC4 cipher gives the published output, restarts its key stream on every call and
 * repeats the key schedule only when the key changes. The byte calls work in place on a vector,
 * while the string calls take UTF-8 text and scramble it as code page bytes. The last key stays in
 * the object, so an empty key argument means the one used before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildConfig.h"
#include "core/CRC4.h"
#include "core/CodePage.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Writes the high half of a byte first and keeps leading zeros, so 0x0a becomes "0a" and the
// length is twice the byte count.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipherHex;
};

// The published ARCFOUR test vectors.
class RC4Vectors : public ::testing::TestWithParam<Vector> {};

// One object does both steps, so decrypting gives the text back only if the second call restarts
// the key stream.
TEST_P(RC4Vectors, MatchPublishedOutput) {
    CRC4 rc4;
    auto bytes = Bytes(GetParam().plain);
    rc4.EncryptByte(bytes, GetParam().key);
    EXPECT_EQ(Hex(bytes), GetParam().cipherHex);
    rc4.DecryptByte(bytes, GetParam().key);
    EXPECT_EQ(bytes, Bytes(GetParam().plain));
}

INSTANTIATE_TEST_SUITE_P(Published, RC4Vectors,
                         ::testing::Values(Vector{"Key", "Plaintext", "bbf316e8d940af0ad3"},
                                           Vector{"Wiki", "pedia", "1021bf0420"},
                                           Vector{"Secret", "Attack at dawn",
                                                  "45a01f645fc35b383552544b9bf5"}),
                         [](const ::testing::TestParamInfo<Vector>& info) { return std::string(info.param.key); });

TEST(CRC4, KeyStreamStartsAfreshOnEveryCall) {
    CRC4 rc4;
    const std::string a = rc4.EncryptString("first password", "Key");
    rc4.EncryptString("something else entirely", "Key");
    EXPECT_EQ(rc4.EncryptString("first password", "Key"), a);
    CRC4 fresh;
    EXPECT_EQ(fresh.EncryptString("first password", "Key"), a);
}

// Only the latest key is remembered: going from "Key" to "Wiki" and back costs a second and a
// third run.
TEST(CRC4, ScheduleRunsOnlyForAnotherKey) {
    CRC4 rc4;
    const std::string underKey = rc4.EncryptString("abc", "Key");
    rc4.EncryptString("abc", "Key");
    EXPECT_EQ(rc4.ScheduleRuns(), 1);
    rc4.EncryptString("abc", "");  // empty: keep the current key
    EXPECT_EQ(rc4.ScheduleRuns(), 1);
    EXPECT_EQ(rc4.EncryptString("abc", ""), underKey);
    const std::string underWiki = rc4.EncryptString("abc", "Wiki");
    EXPECT_NE(underWiki, underKey);
    EXPECT_EQ(rc4.ScheduleRuns(), 2);
    EXPECT_EQ(rc4.EncryptString("abc", "Key"), underKey);
    EXPECT_EQ(rc4.ScheduleRuns(), 3);
    EXPECT_EQ(rc4.Key(), "Key");
}

TEST(CRC4, WithoutAnyKeyNothingChanges) {
    CRC4 rc4;
    EXPECT_EQ(rc4.EncryptString("plain", ""), "plain");
}

struct RoundTrip {
    const char* what;
    std::string text;
    // Differs from text only where a character has no place in the code page and comes back as a
    // question mark.
    std::string back;  // what decrypting the scrambled text gives
};

class RC4RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RC4RoundTrip, UnderTheBuildKey) {
    CRC4 rc4;
    const std::string key = BuildConfig::PasswordKey;
    const std::string scrambled = rc4.EncryptString(GetParam().text, key);
    // Lengths are compared in the code page because UTF-8 takes more bytes: the "Western" text has
    // 9 there but 6 characters.
    EXPECT_EQ(CodePage::ToAnsi(scrambled).size(), CodePage::ToAnsi(GetParam().text).size());
    EXPECT_EQ(rc4.DecryptString(scrambled, key), GetParam().back);
}

// The literal is split before "b" because a hex escape would take that letter as another digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, RC4RoundTrip,
    ::testing::Values(RoundTrip{"empty", "", ""}, RoundTrip{"ascii", "secret", "secret"},
                      RoundTrip{"Western", "P\xC3\xA4ss \xE2\x82\xAC", "P\xC3\xA4ss \xE2\x82\xAC"},
                      RoundTrip{"outside code page",
                                "a\xE4\xB8\xAD"
                                "b",
                                "a?b"},
                      RoundTrip{"leading A", "Apple1", "Apple1"},
                      RoundTrip{"NUL inside", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            // GoogleTest allows no blanks in these names, and isalnum needs a non-negative value.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Under the default key these passwords scramble to the bytes the accounts file
// finds hardest: a CR, an undefined Windows-1252 byte, a NUL.
TEST(CRC4, DefaultKeyProducesTheAwkwardBytes) {
    // The bytes expected below hold under this one key only, so a build with another key skips
    // them.
    if (std::string(BuildConfig::PasswordKey) != "k7#]!") GTEST_SKIP() << "not the default key";
    CRC4 rc4;
    EXPECT_EQ(CodePage::ToAnsi(rc4.EncryptString("Apple1", "k7#]!"))[0], '\r');
    EXPECT_EQ(CodePage::ToAnsi(rc4.EncryptString("ab3cd", "k7#]!"))[2], '\x9D');
    EXPECT_EQ(CodePage::ToAnsi(rc4.EncryptString("Lx", "k7#]!"))[0], '\0');
}

}  // namespace
