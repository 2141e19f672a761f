// A manual look at the dialogs on a real display: "dialogs_gallery manager",
// "editor", "imap" (the editor on an IMAP account) or "input". Sample accounts and mail programs, nothing is saved.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "core/MAccounts.h"
#include "core/MRegistry.h"
#include "core/MemoryRegistry.h"
#include "platform/desktop/DesktopRegistry.h"
#include "support/FakePlatform.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/dialogs/FAccounts.h"
#include "ui/dialogs/FInputBox.h"

// Fills the account list with samples, opens the dialog named by the first argument, and prints
// the accounts and recorded messages once the dialog call returns. An unknown word opens the
// accounts manager, as no argument does.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string what = argc > 1 ? argv[1] : "manager";
    // "desktop" as the second argument swaps the in-memory registry for the desktop mapping. The
    // sample mail programs are put only into the in-memory one.
    const bool desktop = argc > 2 && std::string(argv[2]) == "desktop";

    TestSupport::FakePlatform platform;
    MemoryRegistry memory;
    DesktopRegistry desktopRegistry;
    // The cast gives both branches a common pointer type, since the two registries are different
    // classes.
    platform.registry = desktop ? static_cast<RegistryBackend*>(&desktopRegistry) : &memory;
    const std::string clients = MRegistry::kMailClientsKey;
    memory.Put(RegRoot::LocalMachine, clients + "Mailer" + MRegistry::kOpenCommandSuffix,
               {"", RegType::Sz, "mailer -compose"});
    // The program path contains a space, so the command carries its own quotes; the first sample
    // shows the unquoted form with an argument.
    memory.Put(RegRoot::LocalMachine, clients + "Other Mail" + MRegistry::kOpenCommandSuffix,
               {"", RegType::Sz, "\"/opt/Other Mail/om\""});
    // Declared after the platform and both registries, so it is destroyed before them.
    PlatformGuard guard(platform);

    auto home = MAccounts::FindAccount("home", true);
    home->ServerType = ServerKind::POP3;
    home->ServerHost = "pop.example.org";
    home->ServerPort = 995;
    home->Username = "alice";
    home->Password = "secret";
    home->MailClient = "Mailer";
    home->MailClientEXE = "mailer -compose";
    // Besides the two full accounts, one has only a server type and one only a name, which shows
    // how the dialogs display unset fields.
    MAccounts::FindAccount("work", true)->ServerType = ServerKind::Hotmail;
    MAccounts::FindAccount("old", true);
    auto mail = MAccounts::FindAccount("mail", true);
    mail->ServerType = ServerKind::IMAP;
    mail->ServerHost = "imap.example.org";
    mail->ServerPort = 993;
    mail->Security = SecurityMode::Tls;
    mail->Username = "alice";
    mail->Password = "secret";
    // A non-ASCII folder name, spelled as UTF-8 bytes so that it does not depend on the source
    // encoding. The second escape ends before the r, which is no hex digit.
    mail->Folder = "Entw\xC3\xBCrfe";

    if (what == "editor") {
        OpenAccountEditor(home);
    } else if (what == "imap") {
        OpenAccountEditor(mail);
    } else if (what == "input") {
        const std::string answer = InputBox("Reenter password for verification:", "", true);
        std::printf("answer: %s\n", answer.c_str());
    } else {
        OpenAccountsManager();
    }
    for (const auto& account : g_Accounts) {
        std::printf("%s: user %s, type %d, host %s, port %d, client %s, command %s\n",
                    account->Name.c_str(), account->Username.c_str(),
                    StoredNumber(account->ServerType), account->ServerHost.c_str(),
                    account->ServerPort, account->MailClient.c_str(),
                    account->MailClientEXE.c_str());
    }
    for (const auto& box : platform.messageBoxes) std::printf("message: %s\n", box.text.c_str());
    std::fflush(stdout);
    return 0;
}
