/*
 * Reads and writes the syntax of desktop entries in two layers. Read turns a file into a map of
 * raw values, which Get, IsTrue and ShownIn look into; string escapes stay in those values until a
 * function such as Split undoes them. DesktopExec adds the quoting of Exec values on top:
 * ForProgram quotes, doubles "%" and then escapes, while Split unescapes first and unquotes
 * second. CommandLine builds on Split, fills in the field codes and quotes each argument again.
 * The functions work on their arguments alone and share no changing state.
 */
#include "platform/desktop/DesktopEntry.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace DesktopEntry {

Keys Read(const fs::path& file) {
    Keys keys;
    std::ifstream in(file, std::ios::binary);
    if (!in) return keys;
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed.front() == '[') {
            // Any header after the entry's group ends the reading, so keys of later groups cannot
            // mix with its own.
            if (inGroup) break;  // the group is over
            inGroup = trimmed == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        const auto eq = trimmed.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(trimmed.substr(0, eq));
        // Only the first "=" divides the line: "Exec=env A=b x" gives the key "Exec" and the value
        // "env A=b x".
        if (keys.count(key) == 0) keys[key] = Trim(trimmed.substr(eq + 1));
    }
    return keys;
}

std::string Get(const Keys& keys, const std::string& key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
}

bool IsTrue(const Keys& keys, const std::string& key) {
    auto it = keys.find(key);
    // An exact comparison: "True" and "1" do not count as true.
    return it != keys.end() && it->second == "true";
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Without this return, substr would throw for a start of npos.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Works in one pass, so what an escape produces is not read again: two backslashes and an "n" give
// one backslash and an "n", not a line feed. A lone backslash at the end is kept.
std::string Unescape(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // The backslash stays so that a later step can still see it, such as Split with a
                // backslash before a double quote.
                out += '\\';
                out += next;
                break;
        }
    }
    return out;
}

// Blanks are written as they are. For Exec values that loses nothing to the trimming in Read,
// since QuoteArgument has put any argument with a blank in double quotes.
std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::vector<std::string> SplitList(const std::string& value, char separator) {
    std::vector<std::string> items;
    std::string item;
    // Runs one step past the end, so the last item is stored without a separator after it. With
    // ";" as the separator, "a;b\;c;" gives "a" and "b;c"; the empty rest is left out.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == separator) {
            if (!Trim(item).empty()) items.push_back(Trim(item));
            item.clear();
        } else if (value[i] == '\\' && i + 1 < value.size() && separator == ';') {
            item += value[++i];
        } else {
            item += value[i];
        }
    }
    return items;
}

bool ShownIn(const Keys& keys, const std::vector<std::string>& desktops) {
    if (IsTrue(keys, "NoDisplay") || IsTrue(keys, "Hidden")) return false;
    auto names = [&](const char* key) {
        for (const std::string& listed : SplitList(Get(keys, key), ';')) {
            if (std::find(desktops.begin(), desktops.end(), listed) != desktops.end()) return true;
        }
        return false;
    };
    // A key that is there but lists nothing hides the entry everywhere, while a missing key sets
    // no limit.
    if (keys.count("OnlyShowIn") != 0 && !names("OnlyShowIn")) return false;
    if (keys.count("NotShowIn") != 0 && names("NotShowIn")) return false;
    return true;
}

}  // namespace DesktopEntry

namespace DesktopExec {

namespace {

// "%" is not in this set: it calls for doubling, which ForProgram does apart from the quoting.
bool IsReserved(char c) {
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    return kReserved.find(c) != std::string::npos;
}

// "%" is not a code here, so an argument "%%" gets past the whole-argument test in CommandLine and
// reaches its character loop.
bool IsFieldCode(char c) {
    static const std::string kCodes = "fFuUdDnNickvm";
    return kCodes.find(c) != std::string::npos;
}

}  // namespace

std::optional<std::vector<std::string>> Split(const std::string& fileValue) {
    // Must come before the quotes are read: four backslashes inside quotes in the file become two
    // here and one in the argument.
    const std::string text = DesktopEntry::Unescape(fileValue);
    std::vector<std::string> arguments;
    std::string current;
    // Tells an empty argument from none: a pair of quotes with nothing inside gives one empty
    // argument, two blanks in a row give none.
    bool inArgument = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            inArgument = true;
            // Ends with `i` on the closing quote, which the outer loop then steps over. The
            // argument goes on after it, so a"b c"d is the single argument "ab cd".
            for (++i;; ++i) {
                if (i >= text.size()) return std::nullopt;  // no closing quote
                if (text[i] == '"') break;
                if (text[i] == '\\' && i + 1 < text.size() &&
                    std::string("\"`$\\").find(text[i + 1]) != std::string::npos) {
                    ++i;
                }
                current += text[i];
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::string QuoteArgument(const std::string& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    const bool plain =
        !argument.empty() && std::none_of(argument.begin(), argument.end(), IsReserved);
    if (plain) return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        // The same four characters before which Split drops a backslash inside quotes; the two
        // sets must stay alike.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// The order matters, as readers undo the steps from the last to the first. The path /a $b/5% is
// quoted as "/a \$b/5%", becomes "/a \$b/5%%", and is stored as "/a \\$b/5%%" after escaping.
std::string ForProgram(const std::string& program) {
    std::string value;
    for (char c : QuoteArgument(program)) {
        value += c;
        if (c == '%') value += '%';
    }
    return DesktopEntry::Escape(value);
}

std::string CommandLine(const std::string& fileValue, const EntryFields& fields) {
    const auto arguments = Split(fileValue);
    if (!arguments) return {};
    // A literal "%" stays doubled: the shell's opener reads the line with the same rules.
    auto literal = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            out += c;
            if (c == '%') out += '%';
        }
        return out;
    };
    std::vector<std::string> out;
    // Codes are filled in after the splitting, so a name such as "My App" stays one argument.
    for (const std::string& argument : *arguments) {
        // Handled apart because it gives two arguments or none; inside a longer argument "%i" is
        // dropped by the loop below.
        if (argument == "%i") {
            if (!fields.icon.empty()) {
                out.push_back("--icon");
                out.push_back(literal(fields.icon));
            }
            continue;
        }
        if (argument.size() == 2 && argument[0] == '%' && IsFieldCode(argument[1])) {
            if (argument[1] == 'c') out.push_back(literal(fields.name));
            if (argument[1] == 'k') out.push_back(literal(fields.path));
            continue;  // the file and address codes: the program starts without one
        }
        std::string plain;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            // A single "%" at the very end has no code after it and is kept.
            if (argument[i] != '%' || i + 1 == argument.size()) {
                plain += argument[i];
                continue;
            }
            const char code = argument[++i];
            if (code == '%') {
                plain += "%%";
            } else if (code == 'c') {
                plain += literal(fields.name);
            } else if (code == 'k') {
                plain += literal(fields.path);
            }  // any other field code inside an argument goes
        }
        // Pushed even when nothing is left of it; "--open=%f" becomes "--open=".
        out.push_back(std::move(plain));
    }
    std::string command;
    for (const std::string& argument : out) {
        // QuoteArgument never returns an empty string, so `command` is empty only before the first
        // argument.
        if (!command.empty()) command += ' ';
        command += QuoteArgument(argument);
    }
    return command;
}

}  // namespace DesktopExec
