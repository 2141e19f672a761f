#include "core/CAccount.h"

#include "core/MFileSystem.h"
#include "core/Platform.h"

void CAccount::LaunchClient() const {
    MessageBoxRequest box;
    box.title = "Ombrel";
    box.buttons = MsgButtons::OK;
    box.defaultButton = MsgResult::OK;
    if (MailClientEXE.empty()) {
        box.text = "Mail client not specified!";
        box.icon = MsgIcon::Warning;
        GetPlatform().MessageBox(box);
        return;
    }
    // The whole text goes to the shell as the thing to open.
    if (MFileSystem::ShellOpen(MailClientEXE, "open") <= 32) {
        box.text = "Error while launching client!";
        box.icon = MsgIcon::Information;
        GetPlatform().MessageBox(box);
    }
}
