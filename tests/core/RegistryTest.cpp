/*
 * Tests the registry helpers of MRegistry against a registry held in memory. The fixture hangs
 * that registry on a fake platform and installs the platform, so calls to MRegistry reach the same
 * keys that a test prepares or inspects directly through m_registry. The tests cover listing,
 * reading with expansion of variables, writing, deleting and the conversion of each value type.
 * Failures show up as an empty result, false or an error code, depending on the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MRegistry.h"
#include "core/MemoryRegistry.h"
#include "support/FakePlatform.h"

namespace {

using Strings = std::vector<std::string>;
constexpr RegRoot HKLM = RegRoot::LocalMachine;
// This key ends in a backslash, so a client's name can be appended to it directly.
const std::string kMail = MRegistry::kMailClientsKey;
const std::string kRun = MRegistry::kRunKey;

// The members' order matters: the guard comes last and is destroyed first, so the platform is
// uninstalled before the registry it points to is gone.
class RegistryTest : public ::testing::Test {
protected:
    // The registry's address is handed over in the body, once all members exist.
    RegistryTest() : m_guard(m_platform) { m_platform.registry = &m_registry; }

    TestSupport::FakePlatform m_platform;
    MemoryRegistry m_registry;
    PlatformGuard m_guard;
};

TEST_F(RegistryTest, EnumRegistryKeysListsSubkeysInOrderAndIsEmptyOtherwise) {
    m_registry.CreateKey(HKLM, kMail + "Zeta Mail");
    // Creating a deep path creates the keys above it. Only "Alpha Mail", the direct child, may be
    // listed, and it comes second because the order is that of creation, not of the alphabet.
    m_registry.CreateKey(HKLM, kMail + "Alpha Mail\\shell\\open\\command");
    m_registry.CreateKey(HKLM, "SOFTWARE\\Empty");

    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, kMail), (Strings{"Zeta Mail", "Alpha Mail"}));
    // The same key without its trailing "\" and in another letter case.
    EXPECT_EQ(MRegistry::EnumRegistryKeys(HKLM, "software\\clients\\MAIL"),
              (Strings{"Zeta Mail", "Alpha Mail"}));
    EXPECT_TRUE(MRegistry::EnumRegistryKeys(HKLM, "SOFTWARE\\Empty").empty());
    EXPECT_TRUE(MRegistry::EnumRegistryKeys(HKLM, "SOFTWARE\\Missing").empty());
    // The roots are separate trees: the same path under another root is simply missing.
    EXPECT_TRUE(MRegistry::EnumRegistryKeys(RegRoot::CurrentUser, kMail).empty());
}

TEST_F(RegistryTest, ReadRegistryValueReadsStringsAndGivesEmptyForMissingOnes) {
    const std::string command = kMail + "Mailer\\shell\\open\\command";
    m_registry.Put(HKLM, command, {"", RegType::Sz, "\"C:\\Mailer\\mailer.exe\" /mail"});
    m_registry.Put(HKLM, command, {"Other", RegType::Sz, "x"});
    // The length is given because the literal holds zero bytes; without it the string would end
    // after the first byte. The four bytes are the number 5, lowest byte first.
    m_registry.Put(HKLM, command, {"Number", RegType::Dword, std::string("\x05\0\0\0", 4)});

    // The empty name reads the default value, exactly as stored.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, command, ""), "\"C:\\Mailer\\mailer.exe\" /mail");
    // Value names match in any letter case: "other" finds "Other".
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, command, "other"), "x");
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, command, "Missing"), "");
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kMail + "Nobody\\shell\\open\\command", ""), "");
    // A number is not turned into text, so the caller gets the same empty string as for a missing
    // value.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, command, "Number"), "");
    // A key without a default value.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kMail + "Mailer", ""), "");
}

TEST_F(RegistryTest, ExpandableStringsComeBackExpanded) {
    // Variables come from the fake platform, so the results do not depend on the machine running
    // the test.
    m_platform.environment = {{"ProgramFiles", "C:\\Program Files"}, {"X", "1"}, {"EMPTY", ""}};
    struct Case {
        const char* stored;
        const char* expected;
    };
    // In "%UNSET%X%" the name UNSET is not found, so "%UNSET" is copied and the scan goes on at
    // the second "%". That one opens "%X%", which gives 1, hence "%UNSET1". In the same way the
    // first "%" of "%%X%" is copied and the second opens the reference.
    const Case cases[] = {
        {"%ProgramFiles%\\Mail\\mail.exe", "C:\\Program Files\\Mail\\mail.exe"},
        {"%X%%X%", "11"},
        {"a%UNSET%b", "a%UNSET%b"},            // unknown names stay as written
        {"%UNSET%X%", "%UNSET1"},              // ... and their closing "%" may open the next one
        {"100%", "100%"},                      // a lone "%" stays
        {"%%X%", "%1"},                        // an empty name is no reference
        {"%EMPTY%", "%EMPTY%"},                // an empty variable counts as unset
        {"%programfiles%", "%programfiles%"},  // names are exact
        {"", ""},
    };
    const std::string key = kMail + "M\\shell\\open\\command";
    for (const Case& c : cases) {
        // Each round replaces the default value of the same key.
        m_registry.Put(HKLM, key, {"", RegType::ExpandSz, c.stored});
        EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, key, ""), c.expected) << c.stored;
    }
    // A plain string is never expanded.
    m_registry.Put(HKLM, key, {"", RegType::Sz, "%X%"});
    // The type decides, not the text: X is set to 1 here and the string still comes back as
    // written.
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, key, ""), "%X%");
}

TEST_F(RegistryTest, WriteRegistryValueNeedsAnExistingKey) {
    m_registry.CreateKey(HKLM, kRun);
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/opt/ombrel/ombrel"), 0);
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "/opt/ombrel/ombrel");
    // Writing again replaces the value.
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "/usr/bin/ombrel x"), 0);
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "/usr/bin/ombrel x");
    // The second write must not have added another value of the same name.
    EXPECT_EQ(MRegistry::EnumRegistryValues(HKLM, kRun).size(), 1u);

    const std::string missing = "SOFTWARE\\Nowhere\\Run";
    // A write to a missing key fails and leaves nothing behind, neither the key nor its parent.
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, missing, "Ombrel", "x"), kRegFileNotFound);
    EXPECT_FALSE(m_registry.KeyExists(HKLM, missing));
    EXPECT_FALSE(m_registry.KeyExists(HKLM, "SOFTWARE\\Nowhere"));

    m_registry.DenyWrites(HKLM, kRun);
    // A refused write keeps the old value, and reading still works. Deleting a value counts as a
    // write and is refused too.
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", "y"), kRegAccessDenied);
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "/usr/bin/ombrel x");
    EXPECT_FALSE(MRegistry::DeleteRegistryValue(HKLM, kRun, "Ombrel"));
}

TEST_F(RegistryTest, DeleteRegistryValueReportsWhetherItDeleted) {
    m_registry.Put(HKLM, kRun, {"Ombrel", RegType::Sz, "/x"});
    m_registry.Put(HKLM, kRun, {"Other", RegType::Sz, "/y"});
    // A missing value and a missing key give the same false, and neither attempt touches the
    // values that are there.
    EXPECT_FALSE(MRegistry::DeleteRegistryValue(HKLM, kRun, "Missing"));
    EXPECT_FALSE(MRegistry::DeleteRegistryValue(HKLM, "SOFTWARE\\Missing", "Ombrel"));
    EXPECT_EQ(MRegistry::EnumRegistryValues(HKLM, kRun).size(), 2u);

    EXPECT_TRUE(MRegistry::DeleteRegistryValue(HKLM, kRun, "Ombrel"));
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), "");
    EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Other"), "/y");
    // The second attempt finds nothing left to delete, so it is not a success.
    EXPECT_FALSE(MRegistry::DeleteRegistryValue(HKLM, kRun, "Ombrel"));
}

TEST_F(RegistryTest, WrittenStringsReadBackUnchanged) {
    m_registry.CreateKey(HKLM, kRun);
    // Covers the empty string, backslashes, quotes, percent signs and characters of two and three
    // bytes in UTF-8.
    for (const std::string text : {"", "C:\\Program Files\\Ombrel\\ombrel.exe",
                                   "\"quoted\" %PATH% 100%", "caf\xC3\xA9 \xE2\x82\xAC"}) {
        ASSERT_EQ(MRegistry::WriteRegistryValue(HKLM, kRun, "Ombrel", text), 0);
        EXPECT_EQ(MRegistry::ReadRegistryValue(HKLM, kRun, "Ombrel"), text);
    }
}

TEST_F(RegistryTest, EnumRegistryValuesConvertsEachType) {
    const std::string key = "SOFTWARE\\Types";
    m_platform.environment = {{"HOME", "/home/u"}};
    m_registry.Put(HKLM, key, {"s", RegType::Sz, "text"});
    m_registry.Put(HKLM, key, {"e", RegType::ExpandSz, "%HOME%/x"});
    // Nine bytes: "one" and "two" with a zero after each make eight, and one more zero ends the
    // list. That last one must not appear as an empty third string.
    m_registry.Put(HKLM, key, {"m", RegType::MultiSz, std::string("one\0two\0\0", 9)});
    // Lowest byte first this is 0xFFFFFFFE, which read as a signed 32-bit number is -2.
    m_registry.Put(HKLM, key, {"d", RegType::Dword, std::string("\xFE\xFF\xFF\xFF", 4)});
    m_registry.Put(HKLM, key, {"b", RegType::Binary, std::string("\x01\x00\x02", 3)});

    const auto items = MRegistry::EnumRegistryValues(HKLM, key);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(std::get<std::string>(items[0].value), "text");
    EXPECT_EQ(std::get<std::string>(items[1].value), "/home/u/x");
    // The text is expanded, but the type still tells that it was stored as an expandable string.
    EXPECT_EQ(items[1].type, RegType::ExpandSz);
    EXPECT_EQ(std::get<Strings>(items[2].value), (Strings{"one", "two"}));
    EXPECT_EQ(std::get<std::int32_t>(items[3].value), -2);
    // Binary data keeps its zero byte, so the comparison needs the explicit length of 3.
    EXPECT_EQ(std::get<std::string>(items[4].value), std::string("\x01\x00\x02", 3));
    EXPECT_TRUE(MRegistry::EnumRegistryValues(HKLM, "SOFTWARE\\Missing").empty());
}

TEST_F(RegistryTest, DwordWritesTakeDecimalText) {
    m_registry.CreateKey(HKLM, "SOFTWARE\\T");
    // 258 is 0x0102, so two of its bytes are not zero and a mistake in the byte order would show.
    EXPECT_EQ(MRegistry::WriteRegistryValue(HKLM, "SOFTWARE\\T", "n", "258", RegType::Dword), 0);
    EXPECT_EQ(std::get<std::int32_t>(MRegistry::EnumRegistryValues(HKLM, "SOFTWARE\\T")[0].value),
              258);
    // Text that is no decimal number is refused with an error code.
    EXPECT_NE(MRegistry::WriteRegistryValue(HKLM, "SOFTWARE\\T", "n", "x1", RegType::Dword), 0);
}

TEST_F(RegistryTest, DeleteRegistryKeyRecursiveOrOnlyWhenEmpty) {
    const std::string top = "SOFTWARE\\Top";
    // Creates Top and A on the way to B, which gives Top a subkey as well as the value below.
    m_registry.Put(HKLM, top + "\\A\\B", {"v", RegType::Sz, "1"});
    m_registry.Put(HKLM, top, {"w", RegType::Sz, "2"});
    m_registry.CreateKey(HKLM, "SOFTWARE\\Bare");

    // Not recursive: a key with values or subkeys stays, and that counts as success.
    EXPECT_EQ(MRegistry::DeleteRegistryKey(HKLM, top, false), 0);
    EXPECT_TRUE(m_registry.KeyExists(HKLM, top + "\\A\\B"));
    EXPECT_EQ(MRegistry::DeleteRegistryKey(HKLM, "SOFTWARE\\Bare", false), 0);
    EXPECT_FALSE(m_registry.KeyExists(HKLM, "SOFTWARE\\Bare"));

    EXPECT_EQ(MRegistry::DeleteRegistryKey(HKLM, top, true), 0);
    EXPECT_FALSE(m_registry.KeyExists(HKLM, top));
    // Deleting with everything below it stops at the named key; its parent stays.
    EXPECT_TRUE(m_registry.KeyExists(HKLM, "SOFTWARE"));
    // A missing key is an error, unlike a key that was kept because it was not empty, which gives
    // 0.
    EXPECT_EQ(MRegistry::DeleteRegistryKey(HKLM, top, true), kRegFileNotFound);
}

TEST(RegistryErrorText, KnownCodesHaveTheirTextAndEveryTextIsShort) {
    EXPECT_EQ(MRegistry::GetSystemErrorText(0), "The operation completed successfully.");
    EXPECT_EQ(MRegistry::GetSystemErrorText(2), "The system cannot find the file specified.");
    EXPECT_EQ(MRegistry::GetSystemErrorText(5), "Access is denied.");
    // An unknown code must still give some text, at most 255 bytes long.
    EXPECT_FALSE(MRegistry::GetSystemErrorText(123456).empty());
    EXPECT_LE(MRegistry::GetSystemErrorText(123456).size(), 255u);
}

}  // namespace
