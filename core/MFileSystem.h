#pragma once

#include <string>
#include <vector>

// File paths and handing a file or address to the desktop's handler.
namespace MFileSystem {

// The platform's folder separator ("/" here, "\" on Windows).
char Separator();

// Folder and name with one separator between (none added when the folder already
// ends with one). Nothing else is normalised.
std::string PathJoin(const std::string& folder, const std::string& name);

// Asks the desktop to carry out the verb ("open") on a file, program or address.
// A result above 32 means success.
long ShellOpen(const std::string& target, const std::string& verb);

// Both "/" and "\" count as separators in these three.
// The text up to and including the last separator; empty when there is none.
std::string GetPath(const std::string& path);
// The text after the last separator; with `stripExtension`, cut before its first ".".
std::string GetFileName(const std::string& path, bool stripExtension);
// The text after the last "." of the file name; empty when there is none.
std::string GetExtension(const std::string& path);

// Attribute bits of ListFiles, summed: which kinds of entries it lists.
enum FileAttribute : int {
    AttrNormal = 0,
    AttrReadOnly = 1,
    AttrHidden = 2,  // here: names beginning with "."
    AttrSystem = 4,  // no such files here
    AttrDirectory = 16,
};

// True when the path, whose last part may hold the wildcards "*" and "?",
// names at least one file (hidden and read-only files included; folders not).
bool FileExists(const std::string& path);
// True when the path (wildcards allowed in its last part) names at least one
// entry, folder or file.
bool DirExists(const std::string& path);
// The names (without folder) of the entries that the pattern matches: plain and
// read-only files always, hidden files with AttrHidden, folders with
// AttrDirectory ("." and ".." never). Sorted by name.
std::vector<std::string> ListFiles(const std::string& pattern, int attributes);
// Deletes the folder with everything below it (links are removed, not followed).
// True when nothing is left.
bool DeleteTree(const std::string& folder);

// The folder that holds accounts.ini and settings.ini, one rule for every
// program of the project: the executable's folder when it already holds either
// file, belongs to the user and cannot be written by group or others (a
// portable copy the user set up); otherwise $XDG_CONFIG_HOME/ombrel
// (~/.config/ombrel when unset), created when needed. Uses GetPlatform().
std::string DataFolder();
// Why `folder` may not hold accounts.ini and settings.ini: empty when it
// belongs to the user and no one else can write to it (or does not exist);
// else the message that says what is wrong and how to mend it.
std::string FolderTrustProblem(const std::string& folder);
// The same rule for a given executable folder and environment (empty = unset).
std::string DataFolderFor(const std::string& executableFolder, const std::string& xdgConfigHome,
                          const std::string& home);

}  // namespace MFileSystem
