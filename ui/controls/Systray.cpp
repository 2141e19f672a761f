/*
 * Keeps one notification-area icon in step with the control's fields and turns the shell's
 * callbacks into events. Changes go out through one record, refilled before an add or modify and
 * reused as it stands for a delete. Callbacks return through the hidden window to OnHookMessage,
 * which raises MouseMove and then decodes the mouse message from the X value.
 */
#include "ui/controls/Systray.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVariant>
#include <cmath>
#include <cstring>

#include "core/CodePage.h"
#include "platform/desktop/MessageWindow.h"
#include "ui/controls/PropertyBag.h"

namespace {

constexpr std::uint32_t kRecordSize = 88;
constexpr std::uint32_t kIconId = 1;

}  // namespace

Systray::Systray(QObject* parent, TrayShell* shell)
    : QObject(parent),
      m_shell(shell != nullptr ? *shell : DefaultTrayShell()),
      m_hook(std::make_unique<MessageWindow>(
          [this](std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
              OnHookMessage(message, wParam, lParam);
          })) {}

// Members are destroyed after this body, so the icon is removed while the window it reports to
// still exists.
Systray::~Systray() {
    if (m_enabled) m_shell.NotifyIcon(TrayMessage::Delete, m_record);
}

std::uint32_t Systray::HookHandle() const { return m_hook->Handle(); }

void Systray::SetEnabled(bool value) {
    m_enabled = value;
    if (value) {
        // Filled on each add, so a handle or tip set while disabled is picked up here.
        FillRecord();
        // The menu goes to the shell only after a successful add, since SetMenu names the icon by
        // window and id.
        if (m_shell.NotifyIcon(TrayMessage::Add, m_record) && m_menu)
            m_shell.SetMenu(m_record.hWnd, m_record.uID, m_menu);
    } else {
        // The record as last filled: an icon never added gives an empty one,
        // which the shell refuses without effect.
        m_shell.NotifyIcon(TrayMessage::Delete, m_record);
    }
}

void Systray::SetMenu(QMenu* menu) {
    m_menu = menu;
    if (m_enabled) m_shell.SetMenu(m_record.hWnd, m_record.uID, menu);
}

void Systray::SethIcon(std::uint32_t value) {
    m_hIcon = value;
    if (m_enabled) ModifyIcon();
}

void Systray::SetTip(const std::string& value) {
    m_tip = value;
    if (m_enabled) ModifyIcon();
}

void Systray::ModifyIcon() {
    FillRecord();
    m_shell.NotifyIcon(TrayMessage::Modify, m_record);
}

void Systray::FillRecord() {
    m_record.cbSize = kRecordSize;
    m_record.hWnd = m_hook->Handle();
    m_record.uID = kIconId;
    m_record.uFlags = TrayFlag::Message | TrayFlag::Icon | TrayFlag::Tip;
    // Callbacks are requested under the mouse-move number, the one message OnHookMessage lets
    // through.
    m_record.uCallbackMessage = TrayMouse::Move;
    m_record.hIcon = m_hIcon;
    // The tip in the shell's code page, cut so that the field still ends in its
    // NUL, the rest padded with spaces.
    const std::string bytes = CodePage::ToAnsi(m_tip);
    // One byte is kept for the NUL: with a 64-byte field, a 70-byte tip is cut to 63. The limit
    // counts code page bytes.
    const std::size_t length = std::min<std::size_t>(bytes.size(), sizeof m_record.szTip - 1);
    std::memset(m_record.szTip, ' ', sizeof m_record.szTip);
    std::memcpy(m_record.szTip, bytes.data(), length);
    m_record.szTip[length] = '\0';
}

void Systray::OnHookMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
    if (message != TrayMouse::Move) return;
    // The callback arrives as a mouse move of the hidden window: its key-state
    // word (the icon id) gives the buttons, its position word the mouse message.
    short button = 0;
    if (wParam & TrayMouse::LeftButtonHeld) button |= 1;
    if (wParam & TrayMouse::RightButtonHeld) button |= 2;
    if (wParam & TrayMouse::MiddleButtonHeld) button |= 4;
    short shift = 0;
    if (wParam & TrayMouse::ShiftHeld) shift |= 1;
    if (wParam & TrayMouse::ControlHeld) shift |= 2;
    // Alt is asked of the keyboard, as the message word supplies only Shift and Ctrl here.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) shift |= 4;
    // The low word becomes X and the high word Y: 0x00000202 gives X 514 and Y 0. A float holds
    // any 16-bit number exactly.
    float x = static_cast<float>(lParam & 0xFFFF);
    float y = static_cast<float>((lParam >> 16) & 0xFFFF);

    // A MouseMove handler may delete the control, so no member is touched until this pointer has
    // been checked.
    QPointer<Systray> self(this);
    emit MouseMove(button, shift, x, y);
    if (!self) return;
    // Read only after MouseMove has returned, and rounded to the nearest number: 513.6 decodes as
    // 514.
    const long mouseMessage = std::lround(x);
    if (m_busy) return;

    using Signal = void (Systray::*)(short&, short&, float&, float&);
    // The signal is chosen first so that one busy guard surrounds one emission; unrecognised
    // messages return before the flag is set.
    Signal decoded = nullptr;
    switch (mouseMessage) {
        case TrayMouse::LeftDown:
            decoded = &Systray::LButtonDown;
            break;
        case TrayMouse::LeftUp:
            decoded = &Systray::LButtonUp;
            break;
        case TrayMouse::LeftDoubleClick:
            decoded = &Systray::LButtonDblClick;
            break;
        case TrayMouse::RightDown:
            decoded = &Systray::RButtonDown;
            break;
        case TrayMouse::RightUp:
            decoded = &Systray::RButtonUp;
            break;
        case TrayMouse::RightDoubleClick:
            decoded = &Systray::RButtonDblClick;
            break;
        default:
            return;
    }
    m_busy = true;
    (this->*decoded)(button, shift, x, y);
    // Cleared only if the control outlived its receivers, as the flag is gone with it otherwise.
    if (self) m_busy = false;
}

// Enabled can be true afterwards with no icon added; only SetEnabled(true) sends the add.
void Systray::ReadProperties(const PropertyBag& bag) {
    m_enabled = bag.ReadProperty("Enabled", false).toBool();
    m_hIcon = bag.ReadProperty("hIcon", 0u).toUInt();
    m_tip = bag.ReadProperty("Tip", QString()).toString().toUtf8().toStdString();
}

void Systray::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("Enabled", m_enabled, false);
    bag.WriteProperty("Icon", m_hIcon, 0u);
    bag.WriteProperty("Tip", QString::fromStdString(m_tip), QString());
}
