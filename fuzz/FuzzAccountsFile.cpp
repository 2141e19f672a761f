// Arbitrary bytes as accounts.ini: whatever loads is a list of accounts with
// unique names the file can hold, and the exit save keeps exactly those: saved
// and loaded again, every account and field is back, and a second save writes
// the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/MAccounts.h"
#include "support/FakePlatform.h"

namespace {

using Snapshot = std::vector<std::tuple<std::string, std::int32_t, std::string, std::int32_t,
                                        std::string, std::string, std::string, std::string>>;

Snapshot Take() {
    Snapshot out;
    for (const auto& a : g_Accounts) {
        out.emplace_back(a->Name, StoredNumber(a->ServerType), a->ServerHost, a->ServerPort,
                         a->Username, a->Password, a->MailClient, a->MailClientEXE);
    }
    return out;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder in memory where there is one: every run saves twice, and a save
// flushes to the disk.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern =
            std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
            "/ombrel-fuzz-accounts-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    // Registered once the folder is made, so it runs before the name goes.
    static const bool cleanup = std::atexit([] {
        std::remove((folder + "/accounts.ini").c_str());
        ::rmdir(folder.c_str());
    }) == 0;
    (void)cleanup;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TestSupport::FakePlatform platform;
    platform.executableFolder = Folder();
    PlatformGuard guard(platform);
    const std::string path = Folder() + "/accounts.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    MAccounts::LoadAccounts();
    const Snapshot loaded = Take();
    std::set<std::string> names;
    for (const auto& a : g_Accounts) {
        if (!names.insert(a->Name).second) __builtin_trap();
        if (!a->Name.empty() && !MAccounts::IsValidAccountName(a->Name)) __builtin_trap();
    }

    // A file that gave no account is copied aside, byte for byte, before the save.
    const MAccounts::KeptFile kept = MAccounts::KeepUnreadFile();
    if (kept.result == MAccounts::KeptFile::Failed) __builtin_trap();
    if (kept.result == MAccounts::KeptFile::Kept) {
        if (!loaded.empty() || Read(kept.path) != std::string(reinterpret_cast<const char*>(data), size))
            __builtin_trap();
        std::remove(kept.path.c_str());
    }
    if (!MAccounts::SaveAccounts()) __builtin_trap();
    const std::string saved = Read(path);
    if (saved.rfind("Accounts=" + std::to_string(loaded.size()) + "\r\n", 0) != 0) __builtin_trap();
    MAccounts::LoadAccounts();
    if (Take() != loaded) __builtin_trap();
    if (!MAccounts::SaveAccounts() || Read(path) != saved) __builtin_trap();
    g_Accounts.clear();
    return 0;
}
