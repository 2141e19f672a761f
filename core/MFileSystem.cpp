/*
 * Takes paths apart, matches wildcards against real folders, and decides which folder holds the
 * program's data. The path helpers work on text alone; FileExists, DirExists and ListFiles add the
 * disk through List, which reads one folder and filters it with WildcardMatch. DataFolder gathers
 * the environment and leaves the choice to DataFolderFor, which may create the folder. Disk errors
 * come back as false, an empty list or an unchanged path rather than as filesystem exceptions from
 * the calls given an error code.
 */
#include "core/MFileSystem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/DesktopPlatform.h"

namespace fs = std::filesystem;

namespace MFileSystem {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// "*" any run of characters, "?" any one character; everything else literally.
bool WildcardMatch(const std::string& pattern, const std::string& name) {
    // starP is the last "*" met and starN the end of the text it has taken so far. On a mismatch
    // that star takes one more character and matching resumes just after it. With "*.ini" and
    // "a.b.ini" the first "." fails at "b", so the star grows until it holds "a.b" and the rest
    // fits.
    std::size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

struct Listed {
    std::string name;
    bool directory = false;
    bool hidden = false;
};

// The entries of the folder of `pattern` whose names match its last part.
std::vector<Listed> List(const std::string& pattern) {
    std::vector<Listed> out;
    const std::string folder = GetPath(pattern);
    std::string mask = pattern.substr(folder.size());
    // A pattern that ends in a separator has no mask and lists nothing.
    if (mask.empty()) return out;
    if (mask == "*.*") mask = "*";  // every name, dotted or not
    // A bare mask such as "*.ini" has no folder part and searches the current directory.
    const fs::path where = folder.empty() ? fs::path(".") : fs::path(folder);
    std::error_code ec;
    // The error code forms do not throw for a folder that is missing or unreadable: the list is
    // then empty, or holds what was found before the error.
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!WildcardMatch(mask, name)) continue;
        // Kept apart from ec, which the loop tests: failing to learn one entry's type must not end
        // the listing. Such an entry counts as no directory.
        std::error_code typeEc;
        out.push_back({name, it->is_directory(typeEc), !name.empty() && name[0] == '.'});
    }
    // Directory iteration has no defined order, so the sort is what makes results repeatable.
    std::sort(out.begin(), out.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return out;
}

// Stops at one character so that "/" stays the root instead of becoming empty; "logs//" gives
// "logs".
std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    return path;
}

// A portable copy's folder: the user's own, and no one else can change the files
// in it (put an accounts file of theirs there, or read a swapped one back).
bool IsUsersOwnFolder(const std::string& folder) {
#ifdef _WIN32
    std::error_code ec;
    return fs::is_directory(folder, ec);
#else
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // The effective user is compared because file access is decided by it. Mode 0755 passes; 0775
    // fails on the group's write bit.
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
#endif
}

}  // namespace

char Separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string PathJoin(const std::string& folder, const std::string& name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    // An empty folder gives "/name", a path at the root, so DataFolderFor tests its folders for
    // empty before joining.
    if (path.empty() || path.back() != Separator()) path.push_back(Separator());
    path.append(name);
    return path;
}

long ShellOpen(const std::string& target, const std::string& verb) {
    return GetDesktopPlatform().ShellOpen(target, verb);
}

std::string GetPath(const std::string& path) {
    const auto pos = LastSeparator(path);
    // The separator stays on, so folder and file name together give the path back; List relies on
    // this when it cuts the mask at folder.size().
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string GetFileName(const std::string& path, bool stripExtension) {
    const auto pos = LastSeparator(path);
    std::string name = pos == std::string::npos ? path : path.substr(pos + 1);
    if (stripExtension) {
        // The first dot here, but the last in GetExtension: "a.tar.gz" gives the name "a" and the
        // extension "gz". A name that starts with a dot becomes empty.
        const auto dot = name.find('.');
        if (dot != std::string::npos) name.resize(dot);
    }
    return name;
}

std::string GetExtension(const std::string& path) {
    const std::string name = GetFileName(path, false);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    if (!HasWildcards(GetFileName(path, false))) {
        std::error_code ec;
        const auto status = fs::status(path, ec);
        // status follows links, so a link to a folder is no file and a link to nothing does not
        // exist.
        return !ec && fs::exists(status) && !fs::is_directory(status);
    }
    for (const auto& entry : List(path)) {
        if (!entry.directory) return true;
    }
    return false;
}

bool DirExists(const std::string& path) {
    if (path.empty()) return false;
    const std::string trimmed = WithoutTrailingSeparator(path);
    if (!HasWildcards(GetFileName(trimmed, false))) {
        std::error_code ec;
        return fs::exists(trimmed, ec);
    }
    return !List(trimmed).empty();
}

std::vector<std::string> ListFiles(const std::string& pattern, int attributes) {
    std::vector<std::string> names;
    for (const auto& entry : List(pattern)) {
        if (entry.name == "." || entry.name == "..") continue;
        // Each bit lifts one exclusion, so a hidden folder needs both: 2 + 16 = 18.
        if (entry.directory && (attributes & AttrDirectory) == 0) continue;
        if (entry.hidden && (attributes & AttrHidden) == 0) continue;
        names.push_back(entry.name);
    }
    return names;
}

bool DeleteTree(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::remove_all(folder, ec);
    // symlink_status looks at a link itself, so a leftover link to nothing still counts as
    // something left. A folder that never existed gives true.
    return !ec && !fs::exists(fs::symlink_status(folder, ec));
}

std::string DataFolderFor(const std::string& executableFolder, const std::string& xdgConfigHome,
                          const std::string& home) {
    // Never merely because the folder can be written: an installed copy in
    // ~/.local/bin (or root's /usr/bin) would keep the accounts there and lose
    // sight of the config folder.
    if (!executableFolder.empty()) {
        std::error_code ec;
        const bool holdsFiles = fs::exists(PathJoin(executableFolder, "accounts.ini"), ec) ||
                                fs::exists(PathJoin(executableFolder, "settings.ini"), ec);
        // Both conditions must hold; a folder with the files but open to others falls through to
        // the config folder.
        if (holdsFiles && IsUsersOwnFolder(executableFolder)) return executableFolder;
    }
    std::string base;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the desktop conventions say.
    if (!xdgConfigHome.empty() && fs::path(xdgConfigHome).is_absolute()) {
        base = xdgConfigHome;
    } else if (!home.empty()) {
        base = PathJoin(home, ".config");
    } else {
        return executableFolder;  // nowhere better to go; saves will report their failure
    }
    const std::string folder = PathJoin(base, "ombrel");
    std::error_code ec;
    // create_directories is true only when it made the folder, so the owner-only mode goes on a
    // new folder and an existing one keeps its own. A failure is not reported here: the path is
    // returned either way.
    if (!fs::is_directory(folder, ec) && fs::create_directories(folder, ec)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return folder;
}

std::string FolderTrustProblem(const std::string& folder) {
#ifdef _WIN32
    (void)folder;
    return std::string();
#else
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::string();
    const std::string keep =
        " Ombrel does not read or write your accounts and settings there.";
    // Ownership comes first because the chmod advice below only helps someone who owns the folder.
    if (info.st_uid != ::geteuid()) {
        return "The folder " + folder + " belongs to another user." + keep +
               " Remove it, or give it to yourself, and start Ombrel again.";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "The folder " + folder + " can be changed by other users." + keep +
               " Make it yours alone (chmod 700 " + folder + ") and start Ombrel again.";
    }
    return std::string();
#endif
}

std::string DataFolder() {
    Platform& platform = GetPlatform();
#ifdef _WIN32
    // The per-user settings folder of that platform plays the part of XDG_CONFIG_HOME.
    std::string config = platform.Environment("XDG_CONFIG_HOME");
    // APPDATA counts only when XDG_CONFIG_HOME is empty, so the variable can redirect the folder
    // here too.
    if (config.empty()) config = platform.Environment("APPDATA");
    return DataFolderFor(platform.ExecutableFolder(), config, platform.Environment("USERPROFILE"));
#else
    return DataFolderFor(platform.ExecutableFolder(), platform.Environment("XDG_CONFIG_HOME"),
                         platform.Environment("HOME"));
#endif
}

}  // namespace MFileSystem
