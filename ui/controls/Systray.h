#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/TrayShell.h"

class MessageWindow;
class QMenu;
class PropertyBag;

// One icon with a tip in the notification area, and the mouse actions on it
// as events. The icon is there from a write of true to Enabled until a write of
// false or the control's destruction.
//
// hIcon is an icon handle of platform/desktop/IconHandle.h; the control borrows it and
// never frees it. Set it before Enabled, e.g.
//     TrayIcon->SethIcon(IconHandles::FromResource(QStringLiteral(":/ICO-CHECK")));
//     TrayIcon->SetEnabled(true);
//     TrayIcon->SetTip("...");
//
// Events are Qt signals raised synchronously; connect them directly. Every
// notification raises MouseMove first, then at most one decoded event, each
// with Button, Shift, X and Y by reference (X carries the mouse message
// number, as the shell's callback puts it; a handler of MouseMove that changes
// X changes what is decoded). While a decoded event's receivers run (a tray
// menu opened from RButtonUp), further notifications raise MouseMove only.
// The events are not queued: connect directly.
//
// The shell is the desktop's (DefaultTrayShell) unless one is given; it must
// outlive the control.
class Systray final : public QObject {
    Q_OBJECT

public:
    explicit Systray(QObject* parent = nullptr, TrayShell* shell = nullptr);
    ~Systray() override;

    bool Enabled() const { return m_enabled; }
    // Adds the icon (true) or removes it (false), on every write.
    void SetEnabled(bool value);
    std::uint32_t hIcon() const { return m_hIcon; }
    void SethIcon(std::uint32_t value);  // shown at once while enabled
    const std::string& Tip() const { return m_tip; }
    void SetTip(const std::string& value);  // shown at once while enabled; 63 characters at most

    // Fills the record and hands it to the shell as a change.
    void ModifyIcon();

    // The menu that hosts showing an icon's menu themselves get (see
    // TrayShell::SetMenu); given to the shell with every add. Not owned.
    void SetMenu(QMenu* menu);

    // The record as last filled (all zero before the first add or change).
    const NotifyIconData& Record() const { return m_record; }
    // True while a decoded event is being raised.
    bool Busy() const { return m_busy; }
    // Whether the desktop hosts tray icons now (the icon can bring the program back).
    bool HostAvailable() const { return m_shell.HostAvailable(); }
    // The hidden window the shell reports to.
    std::uint32_t HookHandle() const;

    // Saved under "Enabled", "Icon", "Tip"; read from "Enabled", "hIcon", "Tip",
    // so a restored control starts without an icon handle. Reading calls no shell.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

signals:
    void MouseMove(short& Button, short& Shift, float& X, float& Y);
    void LButtonDblClick(short& Button, short& Shift, float& X, float& Y);
    void LButtonDown(short& Button, short& Shift, float& X, float& Y);
    void LButtonUp(short& Button, short& Shift, float& X, float& Y);
    void RButtonDblClick(short& Button, short& Shift, float& X, float& Y);
    void RButtonDown(short& Button, short& Shift, float& X, float& Y);
    void RButtonUp(short& Button, short& Shift, float& X, float& Y);

private:
    void FillRecord();
    void OnHookMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

    TrayShell& m_shell;
    std::unique_ptr<MessageWindow> m_hook;
    bool m_enabled = false;
    std::uint32_t m_hIcon = 0;
    std::string m_tip;
    QPointer<QMenu> m_menu;
    NotifyIconData m_record;
    bool m_busy = false;
};
