/*
 * Answers registry calls from a small fixed tree of keys whose contents come from the installed
 * mail programs and the autostart entry. The public calls resolve their path through Locate, which
 * turns it into a Place, and act on that Place. Reading goes through Values, which GetValue
 * searches. Writing reaches the desktop through Autostart alone; other changes are refused with a
 * code that tells a missing key from a protected one.
 */
#include "platform/desktop/DesktopRegistry.h"

#include <initializer_list>
#include <utility>

#include "core/MRegistry.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/MailPrograms.h"

namespace {

// Paths inside the mapped keys are compared without regard to ASCII case, as
// the registry compares key and value names.
using MRegistry::SameName;
using MRegistry::SplitKeyPath;

// Compares only the head, so a longer path matches too; callers that need an exact key check the
// size as well. A path shorter than the head fails before any part is read.
bool StartsWithPath(const std::vector<std::string>& parts,
                    std::initializer_list<const char*> head) {
    if (parts.size() < head.size()) return false;
    std::size_t i = 0;
    for (const char* name : head) {
        if (!SameName(parts[i++], name)) return false;
    }
    return true;
}

constexpr const char* kRunValue = "Ombrel";

// Which mapped key a path names.
enum class Place {
    None,
    Inner,        // a key on the way to the mapped ones, with fixed subkeys
    MailClients,  // SOFTWARE\Clients\Mail
    MailProgram,  // ...\Mail\<name>
    Shell,        // ...\<name>\shell
    ShellOpen,    // ...\<name>\shell\open
    OpenCommand,  // ...\<name>\shell\open\command
    Run,          // SOFTWARE\Microsoft\Windows\CurrentVersion\Run
};

// Place::None stands for a key that does not exist. The program and command are filled together,
// for a mail program's key and the keys below it.
struct Located {
    Place place = Place::None;
    std::vector<std::string> fixedSubKeys;  // for Inner
    std::string program;                    // for the mail program places
    std::string command;
};

// Tries the fixed inner keys, then the Run key, then the mail branch, and leaves at the first
// match. For SOFTWARE\Clients\Mail\X\shell\open the path has six parts: shell and open are checked
// against kNames[1] and kNames[2], and kBelow[6 - 4] gives ShellOpen.
Located Locate(RegRoot root, const std::string& path) {
    Located located;
    if (root != RegRoot::LocalMachine) return located;
    const std::vector<std::string> parts = SplitKeyPath(path);
    static const std::vector<std::pair<std::vector<const char*>, std::vector<std::string>>> kInner =
        {
            {{}, {"SOFTWARE"}},
            {{"SOFTWARE"}, {"Clients", "Microsoft"}},
            {{"SOFTWARE", "Clients"}, {"Mail"}},
            {{"SOFTWARE", "Microsoft"}, {"Windows"}},
            {{"SOFTWARE", "Microsoft", "Windows"}, {"CurrentVersion"}},
            {{"SOFTWARE", "Microsoft", "Windows", "CurrentVersion"}, {"Run"}},
        };
    for (const auto& [head, subKeys] : kInner) {
        // Equal length is required, so a deeper path is not taken for its parent; the empty head
        // matches a path without parts, the root itself.
        if (parts.size() != head.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < head.size() && same; ++i) same = SameName(parts[i], head[i]);
        if (same) {
            located.place = Place::Inner;
            located.fixedSubKeys = subKeys;
            return located;
        }
    }
    if (parts.size() == 5 &&
        StartsWithPath(parts, {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"})) {
        located.place = Place::Run;
        return located;
    }
    if (!StartsWithPath(parts, {"SOFTWARE", "Clients", "Mail"})) return located;
    if (parts.size() == 3) {
        located.place = Place::MailClients;
        return located;
    }
    static const Place kBelow[] = {Place::MailProgram, Place::Shell, Place::ShellOpen,
                                   Place::OpenCommand};
    // The slot for the program name is null and is skipped, since that part is looked up and not
    // compared: the loop below starts at part 4, which is kNames[1].
    static const char* const kNames[] = {nullptr, "shell", "open", "command"};
    // Seven parts reach the command key. One more would index kNames[4], past its end.
    if (parts.size() > 7) return located;
    for (std::size_t i = 4; i < parts.size(); ++i) {
        if (!SameName(parts[i], kNames[i - 3])) return located;
    }
    const auto program = MailPrograms::Find(parts[3]);
    if (!program) return located;
    located.place = kBelow[parts.size() - 4];
    located.program = program->name;
    located.command = program->command;
    return located;
}

}  // namespace

DesktopRegistry::DesktopRegistry() = default;
DesktopRegistry::~DesktopRegistry() = default;

bool DesktopRegistry::KeyExists(RegRoot root, const std::string& path) {
    return Locate(root, path).place != Place::None;
}

std::vector<std::string> DesktopRegistry::SubKeys(RegRoot root, const std::string& path) {
    const Located located = Locate(root, path);
    switch (located.place) {
        case Place::Inner:
            return located.fixedSubKeys;
        case Place::MailClients: {
            std::vector<std::string> names;
            for (const MailProgram& program : MailPrograms::Installed())
                names.push_back(program.name);
            return names;
        }
        case Place::MailProgram:
            return {"shell"};
        case Place::Shell:
            return {"open"};
        case Place::ShellOpen:
            return {"command"};
        // Run and the command key exist but have no subkeys, so they answer like a missing key;
        // KeyExists tells them apart.
        default:
            return {};
    }
}

std::optional<RegValue> DesktopRegistry::GetValue(RegRoot root, const std::string& path,
                                                  const std::string& name) {
    for (RegValue& value : Values(root, path)) {
        // The list is a temporary of this call, so the match can be moved out. An empty name finds
        // a key's default value.
        if (SameName(value.name, name)) return std::move(value);
    }
    return std::nullopt;
}

std::vector<RegValue> DesktopRegistry::Values(RegRoot root, const std::string& path) {
    const Located located = Locate(root, path);
    if (located.place == Place::OpenCommand) {
        return {RegValue{"", RegType::Sz, located.command}};
    } else if (located.place == Place::MailClients) {
        // Without a default mail program the key still exists but has no default value.
        if (std::string name = MailPrograms::DefaultName(); !name.empty())
            return {RegValue{"", RegType::Sz, std::move(name)}};
    } else if (located.place == Place::Run) {
        if (auto program = Autostart::Program())
            return {RegValue{kRunValue, RegType::Sz, *program}};
    }
    return {};
}

long DesktopRegistry::SetValue(RegRoot root, const std::string& path, const RegValue& value) {
    const Located located = Locate(root, path);
    if (located.place == Place::None) return kRegFileNotFound;
    // Only the Run value can be written; the rest mirrors files owned by others.
    if (located.place != Place::Run || !SameName(value.name, kRunValue) ||
        value.type != RegType::Sz) {
        return kRegAccessDenied;
    }
    return Autostart::Write(value.data) ? kRegSuccess : kRegAccessDenied;
}

long DesktopRegistry::DeleteValue(RegRoot root, const std::string& path, const std::string& name) {
    const Located located = Locate(root, path);
    if (located.place == Place::None) return kRegFileNotFound;
    if (located.place == Place::Run && SameName(name, kRunValue)) {
        // An empty optional is answered as a missing value, false as a refused removal.
        const std::optional<bool> removed = Autostart::Remove();
        if (!removed) return kRegFileNotFound;
        return *removed ? kRegSuccess : kRegAccessDenied;
    }
    // Values that mirror other files cannot be deleted: an existing one is refused, an unknown
    // name is reported as missing.
    return GetValue(root, path, name) ? kRegAccessDenied : kRegFileNotFound;
}

long DesktopRegistry::DeleteKey(RegRoot root, const std::string& path) {
    return KeyExists(root, path) ? kRegAccessDenied : kRegFileNotFound;
}
