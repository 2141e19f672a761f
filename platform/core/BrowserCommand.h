#pragma once

#include <string>
#include <utility>
#include <vector>

// The browser that opens an address: the first entry of `browserVariable` (the
// value of $BROWSER; entries separated by ":"; an entry is a program and its
// arguments split at blanks, run directly, without a shell, with "%s" replaced
// by the address or the address added as the last argument), else xdg-open.
// Returns the program and its arguments; runs nothing.
std::pair<std::string, std::vector<std::string>> BrowserCommand(const std::string& browserVariable,
                                                                const std::string& address);
