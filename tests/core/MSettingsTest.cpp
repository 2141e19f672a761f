/*
 * Checks how option values travel between settings.ini, the global option store and the integers
 * the program reads. The fixture points the program's folder at a temporary directory and empties
 * the store, so a test can write exact file bytes, load them and ask MSettings for the result. A
 * value table covers the reading of good and bad texts, while single tests cover saving, unknown
 * ids and the key names with their defaults. Message boxes and bug reports land in the fake
 * platform, where the tests look for them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/MSettings.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

using TestSupport::FakePlatform;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

namespace {

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        platform.executableFolder = dir.Path().string();
        // The store is a global and outlives each test, so entries left by an earlier one would
        // break the checks on Count() and on the saved bytes.
        g_OptionStore = CSettings();
    }
    // Takes the whole file as raw bytes, so a test decides the line endings and the order of the
    // keys itself.
    void Load(const std::string& fileBytes) {
        WriteFileBytes(dir.File("settings.ini"), fileBytes);
        MSettings::LoadOptions();
    }
    TempDir dir;
    FakePlatform platform;
    // Declared after platform and so destroyed before it: the fake is no longer installed when its
    // own lifetime ends.
    PlatformGuard guard{platform};
};

TEST_F(Options, DefaultsWithoutAFile) {
    MSettings::LoadOptions();
    EXPECT_EQ(MSettings::GetOption(OptionId::CheckDelay), 5);
    EXPECT_EQ(MSettings::GetOption(OptionId::VisualNotify), 1);
    EXPECT_EQ(MSettings::GetOption(OptionId::AuralNotify), 0);
    EXPECT_EQ(MSettings::GetOption(OptionId::AutoHide), 0);
    EXPECT_EQ(MSettings::GetOption(OptionId::ShowPassword), 0);
    EXPECT_EQ(g_OptionStore.Count(), 0u);  // reading adds nothing
    EXPECT_TRUE(MSettings::SaveOptions());
    // Defaults are worked out on reading and are not written out, so an empty store saves as a
    // file of no bytes.
    EXPECT_EQ(ReadFileBytes(dir.File("settings.ini")), "");
    EXPECT_TRUE(platform.messageBoxes.empty());
}

struct ValidationCase {
    OptionId id;
    std::string stored;
    int expected;
};

class OptionValidation : public Options, public ::testing::WithParamInterface<ValidationCase> {};

// Sends each text through the file and the loader, not straight to ValidateSetting, so the parsing
// of the line is covered too.
TEST_P(OptionValidation, ReadsAsValidValue) {
    const auto& c = GetParam();
    Load(MSettings::GetSettingName(c.id) + "=" + c.stored + "\r\n");
    EXPECT_EQ(MSettings::GetOption(c.id), c.expected) << "stored \"" << c.stored << "\"";
}

// Fractions round down, not towards zero: 12.7 gives 12, but -0.5 gives -1. Numbers outside the
// int range stop at its ends, even 400 nines, which are too large for a double. Text such as
// "1.2.3" is rejected as a whole and gives the default 5, not 1. The switches take just 0 and 1
// after rounding, so "2" falls back to the default: 0 for AutoHide, 1 for VisualNotify.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionValidation,
    ::testing::Values(
        ValidationCase{OptionId::CheckDelay, "", 5}, ValidationCase{OptionId::CheckDelay, "abc", 5},
        ValidationCase{OptionId::CheckDelay, "0", 0},
        ValidationCase{OptionId::CheckDelay, "12.7", 12},
        ValidationCase{OptionId::CheckDelay, "7.9", 7},
        ValidationCase{OptionId::CheckDelay, "-0.5", -1},
        ValidationCase{OptionId::CheckDelay, "-3", -3},
        ValidationCase{OptionId::CheckDelay, "+4", 4},
        ValidationCase{OptionId::CheckDelay, "5abc", 5},
        ValidationCase{OptionId::CheckDelay, "1.2.3", 5},
        ValidationCase{OptionId::CheckDelay, ".", 5}, ValidationCase{OptionId::CheckDelay, ".5", 0},
        ValidationCase{OptionId::CheckDelay, "99999999999", INT_MAX},
        ValidationCase{OptionId::CheckDelay, "-99999999999", INT_MIN},
        ValidationCase{OptionId::CheckDelay, std::string(400, '9'), INT_MAX},
        ValidationCase{OptionId::AutoHide, "2", 0}, ValidationCase{OptionId::AutoHide, "yes", 0},
        ValidationCase{OptionId::AutoHide, "", 0}, ValidationCase{OptionId::AutoHide, "1", 1},
        ValidationCase{OptionId::AutoHide, "1.0", 1}, ValidationCase{OptionId::AutoHide, "0.5", 0},
        ValidationCase{OptionId::VisualNotify, "2", 1},
        ValidationCase{OptionId::VisualNotify, "0", 0},
        ValidationCase{OptionId::AuralNotify, "1", 1},
        ValidationCase{OptionId::ShowPassword, "1", 1},
        ValidationCase{OptionId::ShowPassword, "-1", 0}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) {
        // Several cases share an option, so the index keeps the test names unique, as in
        // CheckDelay_0 and CheckDelay_1.
        return MSettings::GetSettingName(info.param.id) + "_" + std::to_string(info.index);
    });

TEST_F(Options, SetOptionStoresTextUnvalidatedInOrder) {
    Load("Other=x\r\n");
    MSettings::SetOption(OptionId::AutoHide, 1);
    // The empty text is stored as it is; it turns into the default 5 on reading, while the saved
    // file keeps "CheckDelay=".
    MSettings::SetOption(OptionId::CheckDelay, "");
    EXPECT_EQ(MSettings::GetOption(OptionId::CheckDelay), 5);
    // Setting an option again changes its entry in place, so AutoHide stays ahead of CheckDelay in
    // the file. The unknown key "Other" is kept as well.
    MSettings::SetOption(OptionId::AutoHide, 0);
    EXPECT_TRUE(MSettings::SaveOptions());
    EXPECT_EQ(ReadFileBytes(dir.File("settings.ini")), "Other=x\r\nAutoHide=0\r\nCheckDelay=\r\n");
}

TEST_F(Options, UnknownIdRaisesThreeOffers) {
    MSettings::LoadOptions();
    // One GetOption call with an unknown id asks three times. Yes files a bug report and No does
    // not, which leaves two reports from three boxes.
    platform.answers = {MessageBoxResult::Yes, MessageBoxResult::No, MessageBoxResult::Yes};
    const auto bogus = static_cast<OptionId>(9);
    EXPECT_EQ(MSettings::GetOption(bogus), 0);
    ASSERT_EQ(platform.messageBoxes.size(), 3u);
    for (const auto& box : platform.messageBoxes) EXPECT_EQ(box.title, "Internal Error");
    ASSERT_EQ(platform.bugReports.size(), 2u);
    EXPECT_EQ(platform.bugReports[0],
              "Source: GetSettingName\r\nDescription: Unknown setting requested: 9");
    EXPECT_EQ(platform.bugReports[1],
              "Source: ValidateSetting\r\nDescription: Unknown setting requested: 9");

    platform.answers = {MessageBoxResult::Yes};
    EXPECT_FALSE(MSettings::GetSettingDefault(bogus).has_value());
    EXPECT_EQ(platform.bugReports.back(),
              "Source: GetSettingDefault\r\nDescription: Unknown setting requested: 9");
    platform.answers = {MessageBoxResult::No};
    // With no rule to apply, the raw text comes back unchanged.
    EXPECT_EQ(MSettings::ValidateSetting(bogus, "raw"), "raw");
    EXPECT_EQ(g_OptionStore.Count(), 0u);
}

TEST_F(Options, KeysAndDefaults) {
    const struct {
        OptionId id;
        const char* key;
        int def;
    } table[] = {{OptionId::CheckDelay, "CheckDelay", 5},
                 {OptionId::VisualNotify, "VisualNotify", 1},
                 {OptionId::AuralNotify, "AuralNotify", 0},
                 {OptionId::AutoHide, "AutoHide", 0},
                 {OptionId::ShowPassword, "ShowPassword", 0}};
    for (const auto& row : table) {
        // The key is the text looked up in settings.ini, so changing one would leave values in
        // existing files unread.
        EXPECT_EQ(MSettings::GetSettingName(row.id), row.key);
        EXPECT_EQ(MSettings::GetSettingDefault(row.id), row.def);
    }
    EXPECT_TRUE(platform.messageBoxes.empty());
}

}  // namespace
