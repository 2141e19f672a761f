#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class QDBusConnection;
class QMenu;

// The record that names one tray icon to the shell, 88 bytes (the size its
// senders put in cbSize): the receiving window's handle (see MessageWindow), the icon's id,
// which fields are valid (1 message, 2 icon, 4 tip), the callback message,
// the icon handle (see IconHandles) and a NUL-terminated Windows-1252 tip.
struct NotifyIconData {
    std::uint32_t cbSize = 0;
    std::uint32_t hWnd = 0;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uint32_t hIcon = 0;
    char szTip[64] = {};
};
static_assert(sizeof(NotifyIconData) == 88, "the record is the 88 bytes that cbSize gives");

namespace TrayMessage {
inline constexpr std::uint32_t Add = 0;
inline constexpr std::uint32_t Modify = 1;
inline constexpr std::uint32_t Delete = 2;
}  // namespace TrayMessage

namespace TrayFlag {
inline constexpr std::uint32_t Message = 1;
inline constexpr std::uint32_t Icon = 2;
inline constexpr std::uint32_t Tip = 4;
}  // namespace TrayFlag

// The mouse messages that come back as an icon's callback (see TrayShell), and
// the key-state bits of a mouse move: the buttons and keys held.
namespace TrayMouse {
inline constexpr std::uint32_t Move = 512;
inline constexpr std::uint32_t LeftDown = 513;
inline constexpr std::uint32_t LeftUp = 514;
inline constexpr std::uint32_t LeftDoubleClick = 515;
inline constexpr std::uint32_t RightDown = 516;
inline constexpr std::uint32_t RightUp = 517;
inline constexpr std::uint32_t RightDoubleClick = 518;
inline constexpr std::uint32_t MiddleDown = 519;
inline constexpr std::uint32_t MiddleUp = 520;
inline constexpr std::uint32_t MiddleDoubleClick = 521;

inline constexpr std::uint32_t LeftButtonHeld = 0x1;
inline constexpr std::uint32_t RightButtonHeld = 0x2;
inline constexpr std::uint32_t ShiftHeld = 0x4;
inline constexpr std::uint32_t ControlHeld = 0x8;
inline constexpr std::uint32_t MiddleButtonHeld = 0x10;
}  // namespace TrayMouse

// The notification area: icons are added, changed and removed by record; the
// mouse actions on an icon come back to the record's window as its callback
// message, with the icon's id as wParam and the mouse message (513 left down,
// 514 left up, 515 left double-click, 516-518 the same for the right button,
// 519-521 middle) as lParam. Returns false when the shell refuses (an add of an
// icon that is there, a change or removal of one that is not).
class TrayShell {
public:
    TrayShell() = default;
    TrayShell(const TrayShell&) = delete;
    TrayShell& operator=(const TrayShell&) = delete;
    virtual ~TrayShell() = default;

    virtual bool NotifyIcon(std::uint32_t message, const NotifyIconData& data) = 0;
    // Whether the desktop hosts tray icons now, so that an icon can bring a
    // hidden program back.
    virtual bool HostAvailable() const = 0;
    // The menu of the icon (hWnd, uID), for hosts that show an icon's menu
    // themselves (StatusNotifierItem hosts read it over D-Bus); where the
    // program pops up its own menu (XEmbed) it is not used. Null: none. The
    // caller keeps the menu alive while the icon is there.
    virtual void SetMenu(std::uint32_t hWnd, std::uint32_t uID, QMenu* menu) = 0;
};

// How the desktop hosts tray icons. XEmbed hosts (and Windows, macOS) report
// clicks and double-clicks; StatusNotifierItem hosts (KDE, GNOME with its
// extension, most Wayland desktops) report one activation and no position.
enum class TrayHostKind { XEmbed, StatusNotifier };

// The shell on QSystemTrayIcon. A left click comes back as 513, 514; a left
// double-click as 513, 514 then 515, 514; a right click as 516, 517; a middle
// click as 519, 520. On a StatusNotifierItem host, where no double-click
// exists, one activation is reported as the whole double-click sequence 513,
// 514, 515, 514, so that a double-click handler opens the program as the user
// expects; a context request stays 516, 517. There the icon's menu is
// exported over D-Bus (DBusMenu) and the host shows it at the bar: a context
// request is then not passed on (the program's own popup of the same menu
// would be a second one, and modal). Every activation there is reported once
// the host's D-Bus call has been answered: a receiver that runs a modal loop
// must not keep the bar waiting.
class QtTrayShell final : public QObject, public TrayShell {
    Q_OBJECT

public:
    explicit QtTrayShell(TrayHostKind kind = DetectHostKind(), QObject* parent = nullptr);
    ~QtTrayShell() override;

    bool NotifyIcon(std::uint32_t message, const NotifyIconData& data) override;
    bool HostAvailable() const override;
    void SetMenu(std::uint32_t hWnd, std::uint32_t uID, QMenu* menu) override;

    TrayHostKind Kind() const { return m_kind; }
    // The Qt icon that stands for (hWnd, uID); null when there is none.
    QSystemTrayIcon* IconOf(std::uint32_t hWnd, std::uint32_t uID) const;
    // Reports an activation of that icon as the shell would (also the seam for tests).
    void Activate(std::uint32_t hWnd, std::uint32_t uID, QSystemTrayIcon::ActivationReason reason);

    // Wayland, or a session bus where HostKindOn finds a host: StatusNotifier.
    static TrayHostKind DetectHostKind();
    // What Qt chooses on `bus`: StatusNotifier when a StatusNotifierItem watcher
    // is there and reports a registered host, else XEmbed.
    static TrayHostKind HostKindOn(const QDBusConnection& bus);

private:
    struct Entry {
        NotifyIconData record;
        QSystemTrayIcon* icon = nullptr;  // owned; deleted later, never in its own signal
        bool shown = false;
        bool menuExported = false;  // the host shows the icon's menu itself
    };
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    void Apply(Entry& entry, const NotifyIconData& data);

    TrayHostKind m_kind;
    std::map<Key, Entry> m_icons;
};

// The application's shell, created on first use and destroyed with the application.
TrayShell& DefaultTrayShell();
