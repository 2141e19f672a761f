#include "platform/core/ModuleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ModuleFile {

namespace {

// Folders are only walked through: a path descriptor needs no read right.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// No one but the user or the system could have put or changed it.
bool Trusted(const struct stat& st) {
    const bool owner = st.st_uid == ::geteuid() || st.st_uid == 0;
    return owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder may also be one that everyone may write to but where only an
// entry's owner may rename or remove it (sticky, as /tmp): what is below it
// is then checked on its own.
bool TrustedFolder(const struct stat& st) {
    if (Trusted(st)) return true;
    const bool owner = st.st_uid == ::geteuid() || st.st_uid == 0;
    return owner && (st.st_mode & S_ISVTX) != 0;
}

std::string Describe(const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return "it belongs to another user";
    return "others may write to it";
}

}  // namespace

int OpenTrusted(const std::string& path, std::string& why) {
    why.clear();
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    if (name.empty() || name == "." || name == "..") {
        why = "it is no file";
        return -1;
    }
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) return -1;  // no such folder: no such file
    const std::string real = resolved;
    std::free(resolved);

    int dir = ::open("/", kFolderFlags);
    if (dir < 0) {
        why = std::strerror(errno);
        return -1;
    }
    std::string at = "/";
    for (std::size_t begin = 1;;) {
        struct stat st {};
        if (::fstat(dir, &st) != 0) {
            why = "its folder " + at + " cannot be looked at (" + std::strerror(errno) + ")";
            ::close(dir);
            return -1;
        }
        if (!TrustedFolder(st)) {
            why = "its folder " + at + " cannot be trusted (" + Describe(st) + ")";
            ::close(dir);
            return -1;
        }
        if (begin >= real.size()) break;
        std::size_t end = real.find('/', begin);
        if (end == std::string::npos) end = real.size();
        const std::string part = real.substr(begin, end - begin);
        begin = end + 1;
        if (part.empty()) continue;
        // A link here now was swapped in after the folder was resolved.
        const int next = ::openat(dir, part.c_str(), kFolderFlags);
        ::close(dir);
        if (next < 0) {
            why = "its folder " + real + " cannot be opened (" + std::strerror(errno) + ")";
            return -1;
        }
        dir = next;
        at = real.substr(0, end);
    }

    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        if (openError == ENOENT) return -1;
        why = openError == ELOOP ? "it is a link" : std::strerror(openError);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is no regular file";
        ::close(fd);
        return -1;
    }
    if (!Trusted(st)) {
        why = "it cannot be trusted (" + Describe(st) + ")";
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string LoadPath(int fd, std::string& why) {
    why.clear();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        why = "/proc is not mounted";
        return std::string();
    }
    return path;
}

}  // namespace ModuleFile
