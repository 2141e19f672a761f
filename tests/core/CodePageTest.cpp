/*
 * Pins the conversion between UTF-8 and single-byte Windows-1252 text. Each of the 256 byte values
 * must survive the trip to UTF-8 and back, and what the code page cannot hold turns into a
 * question mark.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/CodePage.h"

TEST(CodePage, EveryByteSurvivesDecodeAndEncode) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = CodePage::FromAnsi(all);
    EXPECT_TRUE(CodePage::IsRepresentable(text));
    EXPECT_EQ(CodePage::ToAnsi(text), all);
    // Characters are counted, not bytes: the bytes from 128 up take two or three bytes each in
    // UTF-8, so the text is longer than 256 bytes.
    EXPECT_EQ(CodePage::CharacterCount(text), 256u);
}

TEST(CodePage, MapsWindows1252Characters) {
    struct Case {
        const char* utf8;
        const char* ansi;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"\xE2\x82\xAC", "\x80"},             // euro sign
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},   // été
        {"\xC5\xB8", "\x9F"},                 // Ÿ
        {"\xC2\x9D", "\x9D"},                 // undefined byte kept as C1 control
        {"\xE4\xB8\xAD", "?"},                // a CJK character cannot be held
        {"\xF0\x9F\x98\x80x", "?x"},          // nor an emoji
        {"\xC3", "?"},                        // cut sequence
        {"\xFF", "?"},                        // not UTF-8 at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePage::ToAnsi(c.utf8), c.ansi) << c.utf8;
    }
    EXPECT_FALSE(CodePage::IsRepresentable("\xE4\xB8\xAD"));
    EXPECT_FALSE(CodePage::IsRepresentable("\xC3"));
}

TEST(CodePage, NulIsAnOrdinaryCharacter) {
    // The explicit length keeps the zero byte; without it the string would end after "a".
    const std::string bytes("a\0b", 3);
    EXPECT_EQ(CodePage::FromAnsi(bytes), bytes);
    EXPECT_EQ(CodePage::ToAnsi(bytes), bytes);
}
