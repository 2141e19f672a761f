#pragma once

#include <string>

// Opening a file that code is to be loaded from (the keyring module), so that
// what is checked is what is loaded.
namespace ModuleFile {

// Opens the file at `path` for reading without following a link in its place,
// after walking every folder above it from "/" down (its folder's links
// resolved first), each opened without following links and checked on its
// open descriptor, and checks the file on its own descriptor: each must belong
// to the user or root and be writable by no one else (a folder writable by all
// only when it is sticky, as /tmp, where no one else can swap what is below),
// and the file must be a regular file. Returns the descriptor (close-on-exec), or -1 with `why` set
// ("" when there is no such file).
int OpenTrusted(const std::string& path, std::string& why);

// The name under which the open file `fd` is loaded, "/proc/self/fd/<fd>", once
// it is known to name that very file; empty (with `why`) without /proc.
std::string LoadPath(int fd, std::string& why);

}  // namespace ModuleFile
