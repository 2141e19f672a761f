/*
 * Cuts the first entry out of the variable, splits it at blanks and puts the address into its
 * arguments: "b -n %s:c" gives the program b with -n and the address.
 */
#include "platform/core/BrowserCommand.h"

#include <algorithm>

std::pair<std::string, std::vector<std::string>> BrowserCommand(const std::string& browserVariable,
                                                                const std::string& address) {
    const std::string entry = browserVariable.substr(0, browserVariable.find(':'));
    std::vector<std::string> words;
    for (std::size_t at = 0; at < entry.size();) {
        const std::size_t start = entry.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        // npos is the largest size_t, so min turns "no further blank" into the end of the entry.
        const std::size_t end = std::min(entry.find_first_of(" \t", start), entry.size());
        words.push_back(entry.substr(start, end - start));
        at = end;
    }
    if (words.empty()) return {"xdg-open", {address}};
    const std::string program = words.front();
    std::vector<std::string> arguments(words.begin() + 1, words.end());
    bool placed = false;
    for (std::string& argument : arguments) {
        // The search goes on behind the inserted address, so a "%s" within the address is not
        // replaced in turn.
        for (std::size_t p = argument.find("%s"); p != std::string::npos;
             p = argument.find("%s", p + address.size())) {
            argument.replace(p, 2, address);
            placed = true;
        }
    }
    if (!placed) arguments.push_back(address);
    return {program, arguments};
}
