// keyring_probe: the program's password keeping, without its windows, for the
// keyring tests. Loads the files of DIR and reads the keyring as the tray
// program's start does, applies the changes given, then saves as the options
// window's "ok" does, waiting for every answer. Messages go to standard error;
// each account's state to standard output ("<name>: ok" or "<name>: <error>").
//   keyring_probe DIR [storage 0|1] [rename OLD NEW] [delete NAME] [password NAME TEXT]
//                     [add NAME USER PASSWORD PORT]...  (a POP3 account on 127.0.0.1)
#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/check/CheckPlatform.h"
#include "core/MAccounts.h"
#include "core/MPasswords.h"
#include "core/MSettings.h"

namespace {

// Waits for the keyring, and then lets the messages' timer show them.
void Settle(Platform& platform) {
    const std::int64_t start = platform.TickCount();
    while (MPasswords::Busy() && platform.TickCount() - start < 60000) platform.ProcessEvents(50);
    for (int i = 0; i < 5; ++i) platform.ProcessEvents(1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    // DIR is a portable folder: one that holds the files is the data folder.
    const std::filesystem::path accounts = std::filesystem::path(argv[1]) / "accounts.ini";
    if (!std::filesystem::exists(accounts)) std::ofstream{accounts};
    CheckPlatform platform;
    platform.SetExecutableFolder(argv[1]);
    PlatformGuard guard(platform);
    MAccounts::LoadAccounts();
    MSettings::LoadOptions();
    MPasswords::ReadKeyringPasswords(true);
    Settle(platform);

    for (int i = 2; i < argc; ++i) {
        const std::string op = argv[i];
        if (op == "storage" && i + 1 < argc) {
            MSettings::SetOption(OptionId::PasswordStorage, argv[++i]);
        } else if (op == "rename" && i + 2 < argc) {
            MAccounts::RenameAccount(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (op == "delete" && i + 1 < argc) {
            MAccounts::DeleteAccount(argv[++i]);
        } else if (op == "password" && i + 2 < argc) {
            if (const auto account = MAccounts::FindAccount(argv[i + 1], false)) {
                account->Password = argv[i + 2];
            }
            i += 2;
        } else if (op == "add" && i + 4 < argc) {
            const auto account = MAccounts::FindAccount(argv[i + 1], true);
            account->Username = argv[i + 2];
            account->Password = argv[i + 3];
            account->ServerType = ServerKind::POP3;
            account->ServerHost = "127.0.0.1";
            account->ServerPort = std::stoi(argv[i + 4]);
            i += 4;
        } else {
            std::fprintf(stderr, "keyring_probe: bad argument \"%s\"\n", op.c_str());
            return 2;
        }
    }
    MPasswords::Save(true);
    Settle(platform);
    for (const auto& account : g_Accounts) {
        const std::string why = MPasswords::UnavailableText(*account);
        std::printf("%s: %s\n", account->Name.c_str(), why.empty() ? "ok" : why.c_str());
    }
    MPasswords::Reset();
    return 0;
}
