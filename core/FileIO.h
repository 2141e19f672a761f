#pragma once

#include <string>

// Whole-file reading and replacing, shared by the settings store.
namespace FileIO {

enum class ReadResult { Ok, Missing, Failed };

// Reads the whole file into `bytes`. Missing: there is no such file. Failed: it
// exists but could not be opened or read to its end (what was read is in `bytes`).
ReadResult ReadWholeFile(const std::string& path, std::string& bytes);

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
