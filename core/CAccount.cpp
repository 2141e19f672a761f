/*
 * Opens the account's mail program through the shell and reports an empty setting or a failed
 * start in a message box.
 */
#include "core/CAccount.h"

#include "core/MFileSystem.h"
#include "core/DesktopPlatform.h"

void CAccount::LaunchClient() const {
    MessageBoxRequest box;
    box.title = "Ombrel";
    box.buttons = MessageBoxButtons::OK;
    box.defaultButton = MessageBoxResult::OK;
    if (MailClientEXE.empty()) {
        box.text = "Mail client not specified!";
        box.icon = MessageBoxIcon::Warning;
        GetDesktopPlatform().MessageBox(box);
        return;
    }
    // The whole text goes to the shell as the thing to open.
    if (MFileSystem::ShellOpen(MailClientEXE, "open") <= 32) {
        // A result of 32 or less counts as a failed start; 33 passes without a message.
        box.text = "Error while launching client!";
        box.icon = MessageBoxIcon::Information;
        GetDesktopPlatform().MessageBox(box);
    }
}
