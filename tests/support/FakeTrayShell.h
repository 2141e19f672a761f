#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop/TrayShell.h"

namespace TestSupport {

// A notification area for tests: records every add, change and removal with
// a copy of the record, keeps the icons that are "there", and refuses what
// the shell refuses (an add of an icon that is there, a change or removal of
// one that is not). Click() plays the callback messages of a mouse action.
class FakeTrayShell final : public TrayShell {
public:
    struct Call {
        std::uint32_t message;  // TrayMessage::Add, Modify, Delete
        NotifyIconData record;
    };
    std::vector<Call> calls;
    std::vector<NotifyIconData> icons;  // the icons there now, as last added or changed
    bool hostAvailable = true;          // a tray host runs

    bool NotifyIcon(std::uint32_t message, const NotifyIconData& data) override;
    bool HostAvailable() const override { return hostAvailable; }
    void SetMenu(std::uint32_t, std::uint32_t, QMenu* given) override { menu = given; }
    QMenu* menu = nullptr;  // as last given

    // The icon of (hWnd, uID) now; null when it is not there.
    const NotifyIconData* Find(std::uint32_t hWnd, std::uint32_t uID = 1) const;
    // Sends the icon's callback message once per mouse message (513 ... 518),
    // as the shell does; false when the icon is not there.
    bool Click(std::uint32_t hWnd, const std::vector<std::uint32_t>& mouseMessages,
               std::uint32_t uID = 1) const;
};

}  // namespace TestSupport
