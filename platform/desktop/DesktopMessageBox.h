#pragma once

#include "core/DesktopPlatform.h"

// A standard modal message box for a request of the core: text (CR LF line
// breaks allowed, shown as plain text), title, icon, buttons and default
// button. Escape answers Cancel or No where the box has them, else OK. Uses
// the application's window icon.
MessageBoxResult ShowDesktopMessageBox(const MessageBoxRequest& request);
