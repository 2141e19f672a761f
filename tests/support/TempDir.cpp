/*
 * Gives tests a scratch folder, a temporary change to an environment variable, and whole-file
 * reads and writes in binary. TempDir and EnvGuard act in the constructor and undo it in the
 * destructor, so their scope decides how long the effect lasts.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "ombrel-test-" << std::hex << rd() << rd();
        auto candidate = base / name.str();
        // False when the folder already exists, so only one made by this very call is adopted; a
        // taken name leads to another draw.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temp folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make read-only folders made by tests removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Done before the increment that steps into the entry, so a folder without owner rights
        // can still be entered.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
    // Copied before setenv, which may invalidate the pointer. An unset variable leaves m_old empty
    // and is unset again later; one set to an empty string is restored as empty.
    if (const char* old = std::getenv(m_name.c_str())) m_old = old;
    if (value) {
        setenv(m_name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

EnvGuard::~EnvGuard() {
    if (m_old) {
        setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace TestSupport
