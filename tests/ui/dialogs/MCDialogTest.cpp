/*
 * Checks two static text helpers of MCDialog, with no dialog opened: one splits a "name|pattern|"
 * filter into pairs, the other recognises the executable pattern.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/dialogs/MCDialog.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(MCDialog, FilterTextsBecomeNameAndPatternPairs) {
    struct Case {
        const char* filter;
        Pairs expected;
    };
    // Fields are taken two at a time, and a semicolon does not split a pattern: "*.txt;*.ini"
    // stays one string under "Text".
    const Case cases[] = {
        {"Executables|*.exe|", {{"Executables", "*.exe"}}},
        {"Executables|*.exe", {{"Executables", "*.exe"}}},  // the final "|" is added
        {"Text|*.txt;*.ini|All files|*.*|", {{"Text", "*.txt;*.ini"}, {"All files", "*.*"}}},
        {"Lonely name", {}},
        {"A|*.a|B", {{"A", "*.a"}}},  // a name left without its pattern is dropped
        {"", {}},
        {"|*.x|B|*.b|", {}},  // an empty name ends the list
    };
    for (const Case& c : cases) EXPECT_EQ(MCDialog::ParseFilter(c.filter), c.expected) << c.filter;
}

TEST(MCDialog, TheExePatternMeansExecutablesHere) {
    EXPECT_TRUE(MCDialog::MeansExecutables("*.exe"));
    EXPECT_TRUE(MCDialog::MeansExecutables("*.EXE"));
    EXPECT_FALSE(MCDialog::MeansExecutables("*.txt"));
    // The whole pattern has to match, ignoring case; containing "*.exe" is not enough.
    EXPECT_FALSE(MCDialog::MeansExecutables("*.exe;*.com"));
}

}  // namespace
