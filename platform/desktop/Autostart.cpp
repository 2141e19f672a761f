/*
 * Keeps one desktop entry in the user's autostart folder in step with the program path it should
 * start. Write reads the old text, lets EntryText rework it line by line, and puts the result in
 * place through a temporary file and a rename. Program goes the other way, from the file through
 * DesktopEntry::Read and DesktopExec::Split back to a plain path. No state is kept between calls:
 * each public function asks File for the path again and handles an empty one.
 */
#include "platform/desktop/Autostart.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/XdgFolders.h"

namespace fs = std::filesystem;
using DesktopEntry::Get;
using DesktopEntry::IsTrue;
using DesktopEntry::Trim;

namespace Autostart {

namespace {

// The autostart entry that starts `program` and is switched on. An entry
// that is there keeps its lines (the user's keys, comments, translations and
// other groups); only Exec is set and what switched it off goes.
std::string EntryText(const std::string& existing, const std::string& program) {
    // Already quoted and escaped for the file, so it is copied into the text as it stands.
    const std::string exec = "Exec=" + DesktopExec::ForProgram(program);
    if (existing.empty()) {
        return "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Ombrel\n"
               "Comment=Mail checker in the system tray\n" +
               exec +
               "\n"
               "Terminal=false\n";
    }
    std::vector<std::string> lines;
    std::stringstream in(existing);
    std::string line;
    while (std::getline(in, line)) {
        // A file with CRLF line ends comes out with plain line feeds.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    auto keyOf = [](const std::string& text) {
        const auto eq = text.find('=');
        return eq == std::string::npos ? std::string() : Trim(text.substr(0, eq));
    };
    std::vector<std::string> out;
    bool inGroup = false, sawGroup = false, wroteExec = false, sawType = false;
    // Runs at each group header and once after the last line, and acts only when the group just
    // ended is the entry's own. With a header, a Name line and one blank line in `out`, `at` goes
    // from 3 to 2, so the missing keys land above the blank line.
    auto closeGroup = [&] {
        if (!inGroup) return;
        // The missing keys go at the end of the group, before any blank lines.
        std::size_t at = out.size();
        while (at > 0 && Trim(out[at - 1]).empty()) --at;
        std::vector<std::string> missing;
        if (!sawType) missing.push_back("Type=Application");
        if (!wroteExec) missing.push_back(exec);
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), missing.begin(), missing.end());
    };
    for (const std::string& text : lines) {
        const std::string trimmed = Trim(text);
        if (!trimmed.empty() && trimmed.front() == '[') {
            closeGroup();
            // Only the first such group is edited; a second one is copied unchanged, as
            // DesktopEntry::Read would not reach it either.
            inGroup = trimmed == "[Desktop Entry]" && !sawGroup;
            sawGroup = sawGroup || inGroup;
            out.push_back(text);
            continue;
        }
        if (inGroup && !trimmed.empty() && trimmed.front() != '#') {
            const std::string key = keyOf(trimmed);
            // Dropped whatever its value: IsTrue takes a missing key as not true.
            if (key == "Hidden") continue;
            if (key == "X-GNOME-Autostart-enabled") {
                out.push_back("X-GNOME-Autostart-enabled=true");
                continue;
            }
            if (key == "Exec") {
                // The new line takes the place of the first Exec line; further ones are dropped,
                // so the group ends up with one.
                if (!wroteExec) out.push_back(exec);
                wroteExec = true;
                continue;
            }
            if (key == "Type") sawType = true;
        }
        out.push_back(text);
    }
    // The last group has no header after it to close it.
    closeGroup();
    std::string text;
    if (!sawGroup) text = "[Desktop Entry]\nType=Application\nName=Ombrel\n" + exec + "\n";
    for (const std::string& kept : out) text += kept + "\n";
    return text;
}

}  // namespace

std::string File() {
    const std::string config = XdgFolders::ConfigHome();
    if (config.empty()) return {};
    return config + "/autostart/ombrel.desktop";
}

std::optional<std::string> Program() {
    const std::string file = File();
    std::error_code error;
    // With the error code overload a failed lookup gives false instead of an exception.
    if (file.empty() || !fs::is_regular_file(file, error)) return std::nullopt;
    const auto keys = DesktopEntry::Read(file);
    // An entry the user switched off: removed by the desktop's own settings
    // (Hidden) or switched off in GNOME's list of start-up programs.
    if (IsTrue(keys, "Hidden") || Get(keys, "X-GNOME-Autostart-enabled") == "false" ||
        keys.count("Exec") == 0) {
        return std::nullopt;
    }
    const auto arguments = DesktopExec::Split(Get(keys, "Exec"));
    // An empty string rather than nothing: the entry is there and switched on, but names no usable
    // program.
    if (!arguments || arguments->empty()) return std::string();
    std::string program;
    const std::string& first = arguments->front();
    for (std::size_t i = 0; i < first.size(); ++i) {
        program += first[i];
        // Undoes the doubling done by ForProgram: "/opt/50%%/x" gives "/opt/50%/x". A single "%"
        // is kept.
        if (first[i] == '%' && i + 1 < first.size() && first[i + 1] == '%') ++i;
    }
    return program;
}

bool Write(const std::string& program) {
    const std::string file = File();
    if (file.empty()) return false;
    std::error_code error;
    const fs::path path(file);
    // The result is not checked here: without the folder the temporary file cannot be opened, and
    // the stream check below returns false.
    fs::create_directories(path.parent_path(), error);
    std::string existing;
    if (fs::is_regular_file(path, error)) {
        std::ifstream in(path, std::ios::binary);
        existing.assign(std::istreambuf_iterator<char>(in), {});
    }
    // In the same folder as the entry, so the rename stays within one file system.
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << EntryText(existing, program);
        // Closed before the check, so that an error in writing out the buffered text still shows
        // in the stream's state.
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        // This call overwrites `error`, so the result below cannot be taken from it.
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

std::optional<bool> Remove() {
    const std::string file = File();
    std::error_code error;
    if (file.empty() || !fs::is_regular_file(file, error)) return std::nullopt;
    return fs::remove(file, error);
}

}  // namespace Autostart
