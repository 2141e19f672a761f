/*
 * Keeps a list of tray icons, identified by window handle and icon id, and plays mouse actions
 * back to the window that owns an icon. Each request is recorded before it is judged, so refused
 * ones appear in the calls as well.
 */
#include "support/FakeTrayShell.h"

#include <algorithm>

#include "platform/desktop/MessageWindow.h"

namespace TestSupport {

bool FakeTrayShell::NotifyIcon(std::uint32_t message, const NotifyIconData& data) {
    calls.push_back({message, data});
    auto it = std::find_if(icons.begin(), icons.end(), [&](const NotifyIconData& icon) {
        return icon.hWnd == data.hWnd && icon.uID == data.uID;
    });
    switch (message) {
        case TrayMessage::Add:
            // A record with cbSize 0 is refused just like a duplicate.
            if (it != icons.end() || data.cbSize == 0) return false;
            icons.push_back(data);
            return true;
        case TrayMessage::Modify:
            if (it == icons.end()) return false;
            *it = data;
            return true;
        case TrayMessage::Delete:
            if (it == icons.end()) return false;
            icons.erase(it);
            return true;
        default:
            return false;
    }
}

// The pointer leads into `icons` and holds only until that vector changes, which is why Click
// works on a copy.
const NotifyIconData* FakeTrayShell::Find(std::uint32_t hWnd, std::uint32_t uID) const {
    for (const auto& icon : icons) {
        if (icon.hWnd == hWnd && icon.uID == uID) return &icon;
    }
    return nullptr;
}

bool FakeTrayShell::Click(std::uint32_t hWnd, const std::vector<std::uint32_t>& mouseMessages,
                          std::uint32_t uID) const {
    const NotifyIconData* icon = Find(hWnd, uID);
    if (icon == nullptr) return false;
    const NotifyIconData record = *icon;  // a receiver may remove the icon
    for (std::uint32_t m : mouseMessages) {
        MessageWindow::Send(record.hWnd, record.uCallbackMessage, record.uID, m);
    }
    return true;
}

}  // namespace TestSupport
