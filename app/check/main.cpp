// ombrel-check: checks every account once, prints one line per account (or
// JSON), for terminals and status bars. Reads the accounts file, never writes
// it, and never prints a password.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/check/CheckPlatform.h"
#include "app/check/CheckRunner.h"
#include "core/MAccounts.h"
#include "core/MFileSystem.h"
#include "core/MPasswords.h"
#include "platform/QtSocketControl.h"

namespace {

constexpr int ExitAllChecked = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitUsage = 2;
// As long as a check may take: the keyring may be showing its unlock prompt.
constexpr int kKeyringWaitMs = CheckRunner::TimeoutSeconds * 1000;

void PrintUsage(std::FILE* to) {
    std::fputs(
        "Usage: ombrel-check [--json] [--dir DIR]\n"
        "Checks every Ombrel account once and prints its message count.\n"
        "\n"
        "  --json      print one JSON array instead of one line per account\n"
        "  --dir DIR   read accounts.ini from DIR instead of the program's data folder\n"
        "  --help      show this text\n"
        "  --version   show the version\n"
        "\n"
        "Exit status: 0 when every account was checked, 1 when any check failed,\n"
        "2 for bad usage or a folder or accounts file that cannot be read.\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    bool json = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg.rfind("--dir=", 0) == 0) {
            dir = arg.substr(6);
        } else if (arg == "--dir") {
            std::fputs("ombrel-check: --dir needs a folder\n", stderr);
            PrintUsage(stderr);
            return ExitUsage;
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return ExitAllChecked;
        } else if (arg == "--version") {
            std::printf("ombrel-check %d.%d.%d\n", BuildConfig::VersionMajor,
                        BuildConfig::VersionMinor, BuildConfig::VersionRevision);
            return ExitAllChecked;
        } else {
            std::fprintf(stderr, "ombrel-check: unknown argument \"%s\"\n", arg.c_str());
            PrintUsage(stderr);
            return ExitUsage;
        }
    }

    CheckPlatform platform;
    PlatformGuard guard(platform);

    namespace fs = std::filesystem;
    bool haveFile = true;
    if (!dir.empty()) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            std::fprintf(stderr, "ombrel-check: \"%s\" is not a folder\n", dir.c_str());
            return ExitUsage;
        }
        fs::directory_iterator probe(dir, ec);
        if (ec) {
            std::fprintf(stderr, "ombrel-check: cannot read the folder \"%s\"\n", dir.c_str());
            return ExitUsage;
        }
        // The data folder rule picks a folder that holds accounts.ini; without
        // one there is nothing to check (it would pick another folder).
        haveFile = fs::exists(fs::path(dir) / "accounts.ini", ec);
        if (ec) {
            std::fprintf(stderr, "ombrel-check: cannot read the folder \"%s\"\n", dir.c_str());
            return ExitUsage;
        }
        platform.SetExecutableFolder(fs::absolute(dir, ec).string());
    }
    if (haveFile) {
        MAccounts::LoadAccounts();  // reads only; this program never saves
        if (g_AccountStore.LoadState() == SettingsLoad::Unreadable) {
            std::fprintf(stderr, "ombrel-check: cannot read \"%s\"\n",
                         g_AccountStore.Filename().c_str());
            return ExitUsage;
        }
        // Passwords kept in the desktop keyring are read (never written); one
        // it cannot give fails that account's check with the reason.
        MPasswords::ReadKeyringPasswords(false);
        MPasswords::Finish(kKeyringWaitMs);
    }

    QtSocketControl socket;
    std::vector<CheckRunner::Outcome> outcomes;
    bool allChecked = true;
    for (const auto& account : std::vector(g_Accounts)) {  // hold each account for its check
        outcomes.push_back(CheckRunner::CheckAccount(*account, socket));
        if (outcomes.back().kind != CheckRunner::Outcome::Success) allChecked = false;
    }
    socket.Close();

    const std::string out =
        json ? CheckRunner::FormatJson(outcomes) : CheckRunner::FormatText(outcomes);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return allChecked ? ExitAllChecked : ExitSomeFailed;
}
