// The browser that opens an address: $BROWSER's first entry, run without a shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/BrowserCommand.h"

namespace {

TEST(BrowserCommand, TheFirstEntryOfTheVariableWithTheAddressInPlaceElseXdgOpen) {
    const std::string address = "https://login.example/authorize?a=1&b=%25s";
    const struct {
        const char* variable;
        const char* program;
        std::vector<std::string> arguments;
    } table[] = {
        {"", "xdg-open", {address}},
        {"   \t ", "xdg-open", {address}},
        // an empty first entry is no browser, whatever follows
        {":firefox", "xdg-open", {address}},
        {"firefox", "firefox", {address}},
        {"firefox:chromium", "firefox", {address}},
        {"  firefox\t--new-window  ", "firefox", {"--new-window", address}},
        {"chromium --app=%s --incognito", "chromium", {"--app=" + address, "--incognito"}},
        {"echo %s%s", "echo", {address + address}},
        // no shell: quotes and metacharacters are plain text
        {"sh -c 'x;y' %s", "sh", {"-c", "'x;y'", address}},
    };
    for (const auto& row : table) {
        const auto [program, arguments] = BrowserCommand(row.variable, address);
        EXPECT_EQ(program, row.program) << row.variable;
        EXPECT_EQ(arguments, row.arguments) << row.variable;
    }
}

TEST(BrowserCommand, AnAddressHoldingThePlaceholderIsPutInOnce) {
    const auto [program, arguments] = BrowserCommand("open %s", "http://a.example/%s");
    EXPECT_EQ(program, "open");
    EXPECT_EQ(arguments, (std::vector<std::string>{"http://a.example/%s"}));
}

}  // namespace
