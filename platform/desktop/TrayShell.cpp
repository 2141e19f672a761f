/*
 * Turns tray records into QSystemTrayIcon objects, and activations of those icons back into window
 * messages. NotifyIcon finds an icon in m_icons by window handle and icon id; Add creates and
 * connects the Qt icon, and Apply merges the flagged fields into the stored record for Add and
 * Modify alike. An activation reaches Activate, which looks the entry up again, picks the mouse
 * messages for the reason and sends them through MessageWindow. The host kind, fixed at
 * construction, decides whether activations are deferred, what a plain click reports and whether a
 * menu is exported.
 */
#include "platform/desktop/TrayShell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <cstring>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "platform/desktop/IconHandle.h"
#include "platform/desktop/MessageWindow.h"

namespace {

// The length is bounded by the array, so a tip that fills all 64 bytes without a NUL is not read
// past its end.
QString TipOf(const NotifyIconData& data) {
    const std::size_t length = strnlen(data.szTip, sizeof data.szTip);
    const std::string utf8 = CodePage::FromAnsi(std::string_view(data.szTip, length));
    return QString::fromStdString(utf8);
}

}  // namespace

QtTrayShell::QtTrayShell(TrayHostKind kind, QObject* parent) : QObject(parent), m_kind(kind) {}

// The icons are created without a Qt parent, so nothing but this shell deletes them.
QtTrayShell::~QtTrayShell() {
    for (auto& [key, entry] : m_icons) delete entry.icon;
}

TrayHostKind QtTrayShell::DetectHostKind() {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return TrayHostKind::StatusNotifier;
    }
    // Without the bus variable the bus library still finds the user's bus at
    // $XDG_RUNTIME_DIR/bus, and Qt with it. Beyond that it would only start a
    // new, empty bus, which holds no tray host: do not ask then.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
            return TrayHostKind::XEmbed;
    }
    return HostKindOn(QDBusConnection::sessionBus());
}

TrayHostKind QtTrayShell::HostKindOn(const QDBusConnection& bus) {
    // The test Qt makes before it chooses the StatusNotifierItem path: a
    // watcher alone is not enough, a host must have registered with it.
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(watcher)) {
        return TrayHostKind::XEmbed;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the caller for at most 2000 ms; a timeout or an error reply counts as no host.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return TrayHostKind::XEmbed;
    // Properties.Get returns its value wrapped in a D-Bus variant, so it is unwrapped before it is
    // read as a boolean.
    const bool host = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
    return host ? TrayHostKind::StatusNotifier : TrayHostKind::XEmbed;
}

// Fields without their flag keep what earlier calls gave them, and the flags add up: an Add with 1
// | 2 and then a Modify with 4 leave 7, so Activate still sees the Message flag after a change of
// the tip alone.
void QtTrayShell::Apply(Entry& entry, const NotifyIconData& data) {
    if (data.uFlags & TrayFlag::Message) entry.record.uCallbackMessage = data.uCallbackMessage;
    if (data.uFlags & TrayFlag::Icon) {
        entry.record.hIcon = data.hIcon;
        entry.icon->setIcon(IconHandles::ToIcon(data.hIcon));
        // Qt keeps an icon without an image hidden; show it once it has one.
        if (entry.shown && !entry.icon->isVisible()) entry.icon->show();
    }
    if (data.uFlags & TrayFlag::Tip) {
        std::memcpy(entry.record.szTip, data.szTip, sizeof data.szTip);
        entry.icon->setToolTip(TipOf(data));
    }
    entry.record.uFlags |= data.uFlags;
}

bool QtTrayShell::NotifyIcon(std::uint32_t message, const NotifyIconData& data) {
    const Key key{data.hWnd, data.uID};
    auto it = m_icons.find(key);
    switch (message) {
        case TrayMessage::Add: {
            // A record with cbSize 0 is refused as well as a second Add for the same key.
            if (it != m_icons.end() || data.cbSize == 0) return false;
            Entry entry;
            entry.record.cbSize = data.cbSize;
            entry.record.hWnd = data.hWnd;
            entry.record.uID = data.uID;
            entry.icon = new QSystemTrayIcon();
            // Copied for the lambda, which outlives this call and so must not hold on to the
            // caller's record.
            const std::uint32_t hWnd = data.hWnd;
            const std::uint32_t uID = data.uID;
            connect(entry.icon, &QSystemTrayIcon::activated, this,
                    [this, hWnd, uID](QSystemTrayIcon::ActivationReason reason) {
                        // A StatusNotifierItem host's call is answered first.
                        if (m_kind == TrayHostKind::StatusNotifier) {
                            // The icon may be removed before the timer fires. Only its key is
                            // captured, so Activate then finds no entry and sends nothing; with
                            // this shell as context, the call is dropped if the shell itself is
                            // gone.
                            QTimer::singleShot(0, this, [this, hWnd, uID, reason] {
                                Activate(hWnd, uID, reason);
                            });
                        } else {
                            Activate(hWnd, uID, reason);
                        }
                    });
            // Set before Apply, which reads it to decide whether an icon that has just got its
            // image should be shown.
            entry.shown = true;
            Apply(entry, data);
            entry.icon->show();
            m_icons.emplace(key, std::move(entry));
            return true;
        }
        case TrayMessage::Modify:
            if (it == m_icons.end()) return false;
            Apply(it->second, data);
            return true;
        case TrayMessage::Delete: {
            if (it == m_icons.end()) return false;
            QSystemTrayIcon* icon = it->second.icon;
            // The entry goes first, so an activation that arrives while the Qt icon waits for its
            // deletion finds nothing to report.
            m_icons.erase(it);
            icon->hide();
            icon->deleteLater();  // it may be raising the activation that led here
            return true;
        }
        default:
            return false;
    }
}

bool QtTrayShell::HostAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTrayShell::SetMenu(std::uint32_t hWnd, std::uint32_t uID, QMenu* menu) {
    auto it = m_icons.find(Key{hWnd, uID});
    if (it == m_icons.end()) return;
    // An XEmbed host would pop it up on a right click besides the program's own.
    if (m_kind != TrayHostKind::StatusNotifier) return;
    it->second.icon->setContextMenu(menu);
    // A null menu clears the flag again, and context requests go back to the window as 516, 517.
    it->second.menuExported = menu != nullptr;
}

QSystemTrayIcon* QtTrayShell::IconOf(std::uint32_t hWnd, std::uint32_t uID) const {
    auto it = m_icons.find(Key{hWnd, uID});
    return it != m_icons.end() ? it->second.icon : nullptr;
}

void QtTrayShell::Activate(std::uint32_t hWnd, std::uint32_t uID,
                           QSystemTrayIcon::ActivationReason reason) {
    auto it = m_icons.find(Key{hWnd, uID});
    if (it == m_icons.end()) return;
    const NotifyIconData record = it->second.record;
    // An icon that was never given a callback message has nothing to report with.
    if (!(record.uFlags & TrayFlag::Message)) return;
    if (reason == QSystemTrayIcon::Context && it->second.menuExported) return;

    // A reason without a case below leaves this empty, so nothing is sent.
    std::vector<std::uint32_t> messages;
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            if (m_kind == TrayHostKind::StatusNotifier) {
                messages = {TrayMouse::LeftDown, TrayMouse::LeftUp, TrayMouse::LeftDoubleClick,
                            TrayMouse::LeftUp};
            } else {
                messages = {TrayMouse::LeftDown, TrayMouse::LeftUp};
            }
            break;
        case QSystemTrayIcon::DoubleClick:
            messages = {TrayMouse::LeftDoubleClick, TrayMouse::LeftUp};
            break;
        case QSystemTrayIcon::Context:
            messages = {TrayMouse::RightDown, TrayMouse::RightUp};
            break;
        case QSystemTrayIcon::MiddleClick:
            messages = {TrayMouse::MiddleDown, TrayMouse::MiddleUp};
            break;
        default:
            break;
    }
    // Receivers may remove the icon or this shell on the way: work from copies.
    QPointer<QtTrayShell> self(this);
    for (std::uint32_t message : messages) {
        MessageWindow::Send(record.hWnd, record.uCallbackMessage, record.uID, message);
        // Once the shell is gone the rest of the sequence is dropped. If only the icon was
        // removed, the remaining messages still go out from the copied record, and Send ignores
        // them if the window has gone too.
        if (!self) return;
    }
}

TrayShell& DefaultTrayShell() {
    // The shell is a child of the application object and is deleted with it; the QPointer then
    // turns null, so a later call builds a new shell and detects the host kind afresh.
    static QPointer<QtTrayShell> shell;
    if (shell.isNull())
        shell = new QtTrayShell(QtTrayShell::DetectHostKind(), QCoreApplication::instance());
    return *shell;
}
