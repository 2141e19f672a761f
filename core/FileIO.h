#pragma once

#include <cstddef>
#include <string>

// Whole-file reading and replacing, shared by the settings store.
namespace FileIO {

enum class ReadResult { Ok, Missing, Failed, TooLarge };

// The largest file ReadWholeFile reads: 16 MiB, far beyond any settings or
// accounts file (eight short lines per account), and small enough that a
// file of any other kind never fills the memory.
constexpr std::size_t kMaxReadBytes = std::size_t{16} * 1024 * 1024;

// Reads the whole file into `bytes`. Missing: there is no such file. Failed: it
// exists but could not be opened or read to its end (what was read is in `bytes`).
// TooLarge: it holds more than `maxBytes`; its size is looked at on the opened
// file before anything is read, and nothing of it is kept in `bytes`.
ReadResult ReadWholeFile(const std::string& path, std::string& bytes,
                         std::size_t maxBytes = kMaxReadBytes);

// Copies `bytes` into a new file at `path` that is readable and writable by its
// owner only; never replaces or follows anything already at `path`.
bool WriteNewPrivateFile(const std::string& path, const std::string& bytes);

// Writes `bytes` to a new temporary file in the target's folder, flushes it to
// the disk and renames it over the target; on any failure the temporary file is
// removed and the target keeps its old content. A link at `path` that we own
// is followed, so the file it points to is replaced and the link stays; a link
// that another user owns is itself replaced by the file, and what it points to
// is never touched. A file that may not be written (read-only by its mode
// bits, also for root) is not replaced. `privateFile` creates the file
// readable and writable by the owner only.
bool ReplaceFile(const std::string& path, const std::string& bytes, bool privateFile);

}  // namespace FileIO
