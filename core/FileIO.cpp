#include "core/FileIO.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#if __has_include(<unistd.h>)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define OMBREL_POSIX_FILES 1
#endif

namespace fs = std::filesystem;

namespace FileIO {

ReadResult ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return ReadResult::Missing;
    if (ec) return ReadResult::Failed;  // e.g. a folder on the way that we may not enter
    // Only a regular file (a link to one included) is read: a folder cannot be, and
    // a pipe or device could block the start-up.
    if (!fs::is_regular_file(status)) return ReadResult::Failed;

#ifdef OMBREL_POSIX_FILES
    // The size is taken from the file that was opened, and the read stops past
    // the limit too, should the file grow meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadResult::Failed;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    ReadResult result = ReadResult::Ok;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = ReadResult::Failed;
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes) {
            bytes.clear();
            result = ReadResult::TooLarge;
            break;
        }
    }
    ::close(fd);
    return result;
#else
    if (fs::file_size(path, ec) > maxBytes && !ec) return ReadResult::TooLarge;
    std::ifstream in(path, std::ios::binary);
    if (!in) return ReadResult::Failed;
    char buffer[16384];
    for (;;) {
        in.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > maxBytes) {
            bytes.clear();
            return ReadResult::TooLarge;
        }
        if (in.eof()) break;
        if (!in) return ReadResult::Failed;
    }
    if (in.bad()) return ReadResult::Failed;
    return ReadResult::Ok;
#endif
}

namespace {

std::string TempName(const fs::path& target) {
    static std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return target.string() + suffix;
}

#ifdef OMBREL_POSIX_FILES
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates the temporary file exclusively with its final permissions from the
// start, so a private file is never readable by others, not even briefly.
// An ordinary file keeps the permissions of the file it replaces.
bool WriteTemp(const std::string& temp, const std::string& bytes, bool privateFile, bool& created,
               const fs::path& target) {
    const mode_t createMode = privateFile ? S_IRUSR | S_IWUSR : 0666;  // the umask applies
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0) return false;
    created = true;
    bool ok = WriteAll(fd, bytes);
    struct stat old {};
    if (ok && privateFile) {
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    } else if (ok && ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

void SyncFolder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#else
bool WriteTemp(const std::string& temp, const std::string& bytes, bool privateFile, bool& created,
               const fs::path&) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    created = true;
    if (privateFile) {
        std::error_code ec;
        fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
        if (ec) return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    const bool ok = static_cast<bool>(out);
    out.close();
    return ok && !out.fail();
}

void SyncFolder(const fs::path&) {}
#endif

// A file that may not be written is kept as it is. The access call alone would
// let root replace a file the user made read-only, so the mode bits decide too:
// our own file needs its owner's write bit, another's at least one write bit.
bool MayWrite(const fs::path& target) {
#ifdef OMBREL_POSIX_FILES
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return errno == ENOENT;
    if (::access(target.c_str(), W_OK) != 0) return false;
    const mode_t writeBits = info.st_uid == ::geteuid() ? S_IWUSR : (S_IWUSR | S_IWGRP | S_IWOTH);
    return (info.st_mode & writeBits) != 0;
#else
    std::error_code ec;
    const auto status = fs::status(target, ec);
    return !fs::exists(status) ||
           (status.permissions() & fs::perms::owner_write) != fs::perms::none;
#endif
}

// Where a save to `path` writes. A link the user made (to a synced folder, say)
// is followed, so the file it points to is replaced and the link stays. A link
// on the way that another user owns was planted: the save then replaces the
// first such link itself with the file, and never writes where it points.
fs::path SaveTarget(const fs::path& path) {
#ifdef OMBREL_POSIX_FILES
    fs::path at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        if (info.st_uid != ::geteuid()) return at;
        std::error_code ec;
        const fs::path link = fs::read_symlink(at, ec);
        if (ec) return at;
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    return at;
#else
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
#endif
}

bool IsForeignLink(const fs::path& at) {
#ifdef OMBREL_POSIX_FILES
    struct stat info {};
    return ::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != ::geteuid();
#else
    (void)at;
    return false;
#endif
}

}  // namespace

bool WriteNewPrivateFile(const std::string& path, const std::string& bytes) {
#ifdef OMBREL_POSIX_FILES
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    // The umask may only take bits away; the mode is set whatever it is.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes);
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
#else
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) return false;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(path, ec);
            return false;
        }
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, ec);
    return true;
#endif
}

bool ReplaceFile(const std::string& path, const std::string& bytes, bool privateFile) {
    if (path.empty()) return false;
    const fs::path target = SaveTarget(fs::path(path));
    std::error_code ec;
    // A planted link is replaced, not looked through: its target's kind and
    // permissions are no concern of this save.
    if (!IsForeignLink(target)) {
        if (fs::is_directory(target, ec)) return false;
        if (!MayWrite(target)) return false;
    }

    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string temp = TempName(target);
        bool created = false;
        if (WriteTemp(temp, bytes, privateFile, created, target)) {
            fs::rename(temp, target, ec);
            if (!ec) {
                SyncFolder(target.parent_path());
                return true;
            }
            fs::remove(temp, ec);
            return false;
        }
        if (created) {
            fs::remove(temp, ec);
            return false;
        }
        if (!fs::exists(temp, ec)) return false;  // could not create it at all
        // A leftover of the same name: try another.
    }
    return false;
}

}  // namespace FileIO
