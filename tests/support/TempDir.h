#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace TestSupport {

// A fresh folder under the system's temp folder, removed with everything in it
// when the guard goes.
class TempDir final {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Sets (or unsets) an environment variable and restores it when the guard goes.
class EnvGuard final {
public:
    EnvGuard(std::string name, std::optional<std::string> value);
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard();

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::string& path);
// Writes bytes, replacing the file.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace TestSupport
