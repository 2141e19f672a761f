/*
 * Drives the tray shell with real Qt tray icons: records go in through NotifyIcon, activations
 * through the icon's own signal or Activate, and the window messages that come out are collected
 * and compared. The tests of host detection start a private D-Bus daemon, with or without a
 * watcher on it, so their result does not depend on the desktop they run on. On such a bus the
 * daemon must be up before a watcher is added. The tests at the end cover icon handles, the focus
 * outline and the frame drawing, and share no state with the tray part.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <vector>

#include "platform/desktop/FrameGlyph.h"
#include "platform/desktop/IconHandle.h"
#include "platform/desktop/MessageWindow.h"
#include "platform/desktop/ScreenOutline.h"
#include "platform/desktop/TrayShell.h"
#include "support/Peers.h"
#include "support/QtTestSupport.h"
#include "support/TempDir.h"

namespace {

// One message as the window's handler got it. For a tray callback wParam is the icon id and lParam
// the mouse message.
struct Received {
    std::uint32_t message, wParam, lParam;
    bool operator==(const Received&) const = default;
};

// Builds a record for icon 1 of the window with all three flags set, so a handle of 0 means "show
// no icon" and not "leave the icon alone".
NotifyIconData Record(std::uint32_t hWnd, const char* tip, std::uint32_t hIcon = 0) {
    NotifyIconData data;
    data.cbSize = 88;
    data.hWnd = hWnd;
    data.uID = 1;
    data.uFlags = TrayFlag::Message | TrayFlag::Icon | TrayFlag::Tip;
    data.uCallbackMessage = TrayMouse::Move;
    data.hIcon = hIcon;
    // strncpy below fills the rest of a short tip with zeros up to index 62, so of these spaces
    // only those from index 63 on remain.
    std::memset(data.szTip, ' ', sizeof data.szTip);
    std::strncpy(data.szTip, tip, 63);
    // strncpy writes no terminator when the tip has 63 bytes or more. A 4-byte tip gets its
    // terminator at index 4, a 70-byte one at index 63, after being cut.
    data.szTip[std::min<std::size_t>(std::strlen(tip), 63)] = '\0';
    return data;
}

// The handler captures `this`, so a Receiver must stay where it was built. `got` comes before
// `window` because members are destroyed in reverse order: the vector is still there while the
// window goes.
struct Receiver {
    std::vector<Received> got;
    MessageWindow window{[this](std::uint32_t m, std::uint32_t w, std::uint32_t l) {
        got.push_back({m, w, l});
    }};
    std::vector<std::uint32_t> MouseMessages() const {
        std::vector<std::uint32_t> out;
        for (const auto& r : got) out.push_back(r.lParam);
        return out;
    }
};

// The steps share one shell and build on each other: each expectation depends on what the calls
// before it left behind.
TEST(QtTrayShell, AddModifyDeleteFollowTheShellsRules) {
    QtTrayShell shell(TrayHostKind::XEmbed);
    Receiver receiver;
    const std::uint32_t hWnd = receiver.window.Handle();
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    const auto icon = IconHandles::FromIcon(QIcon(pixmap));

    EXPECT_FALSE(shell.NotifyIcon(TrayMessage::Modify, Record(hWnd, "x"))) << "nothing to change";
    EXPECT_FALSE(shell.NotifyIcon(TrayMessage::Delete, NotifyIconData{})) << "an empty record";
    // Byte E9 alone is not valid UTF-8, so reading the tip as UTF-8 could not give the two bytes
    // C3 A9 expected below.
    ASSERT_TRUE(shell.NotifyIcon(TrayMessage::Add, Record(hWnd, "caf\xE9", icon)));
    // The pointer is used again after the refused Add and after the Modify, so the shell has to
    // update this same object and not replace it.
    QSystemTrayIcon* tray = shell.IconOf(hWnd, 1);
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), QString::fromUtf8("caf\xC3\xA9")) << "the tip is Windows-1252";
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_FALSE(shell.NotifyIcon(TrayMessage::Add, Record(hWnd, "again"))) << "already there";
    // The refused Add must leave no trace: the tip is still the first one, not "again".
    EXPECT_EQ(tray->toolTip(), QString::fromUtf8("caf\xC3\xA9"));

    // The Icon flag is set with handle 0, which takes the picture away while the tray icon itself
    // stays.
    ASSERT_TRUE(shell.NotifyIcon(TrayMessage::Modify, Record(hWnd, "2 total messages", 0)));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("2 total messages"));
    EXPECT_TRUE(tray->icon().isNull());

    // The window and the id pick the icon. The empty tip differs from the one shown and plays no
    // part in the match.
    EXPECT_TRUE(shell.NotifyIcon(TrayMessage::Delete, Record(hWnd, "")));
    EXPECT_EQ(shell.IconOf(hWnd, 1), nullptr);
    EXPECT_FALSE(shell.NotifyIcon(TrayMessage::Delete, Record(hWnd, "")));
}

// One activation reported by Qt and the mouse messages expected for it, in order; an empty list
// means that nothing may be sent.
struct ActivationCase {
    TrayHostKind kind;
    QSystemTrayIcon::ActivationReason reason;
    std::vector<std::uint32_t> messages;
};

TEST(QtTrayShell, ActivationsComeBackAsTheShellsMouseMessages) {
    // The same Trigger gives two messages on an XEmbed host but four on a StatusNotifier host,
    // where a single click has to stand for the whole double-click.
    const std::vector<ActivationCase> cases = {
        {TrayHostKind::XEmbed, QSystemTrayIcon::Trigger, {TrayMouse::LeftDown, TrayMouse::LeftUp}},
        {TrayHostKind::XEmbed,
         QSystemTrayIcon::DoubleClick,
         {TrayMouse::LeftDoubleClick, TrayMouse::LeftUp}},
        {TrayHostKind::XEmbed,
         QSystemTrayIcon::Context,
         {TrayMouse::RightDown, TrayMouse::RightUp}},
        {TrayHostKind::XEmbed,
         QSystemTrayIcon::MiddleClick,
         {TrayMouse::MiddleDown, TrayMouse::MiddleUp}},
        {TrayHostKind::XEmbed, QSystemTrayIcon::Unknown, {}},
        {TrayHostKind::StatusNotifier,
         QSystemTrayIcon::Trigger,
         {TrayMouse::LeftDown, TrayMouse::LeftUp, TrayMouse::LeftDoubleClick, TrayMouse::LeftUp}},
        {TrayHostKind::StatusNotifier,
         QSystemTrayIcon::Context,
         {TrayMouse::RightDown, TrayMouse::RightUp}},
    };
    for (const auto& c : cases) {
        // A fresh shell and receiver for each case, so no message or icon of one case can show up
        // in the next.
        QtTrayShell shell(c.kind);
        Receiver receiver;
        ASSERT_TRUE(shell.NotifyIcon(TrayMessage::Add, Record(receiver.window.Handle(), "t")));
        // Through the Qt icon's own signal, as a real host delivers it.
        emit shell.IconOf(receiver.window.Handle(), 1)->activated(c.reason);
        if (c.kind == TrayHostKind::StatusNotifier) {
            // Not inside the host's call: once it has been answered.
            EXPECT_TRUE(receiver.MouseMessages().empty());
            // Runs the queued events, which is when the messages held back for a StatusNotifier
            // host arrive. For XEmbed they must be there as soon as the signal returns.
            TestSupport::Pump(0);
        }
        EXPECT_EQ(receiver.MouseMessages(), c.messages) << int(c.reason);
        for (const auto& r : receiver.got) {
            // Record put this value into uCallbackMessage, so here it is the number of the
            // callback and not a mouse move; the mouse message itself travels in lParam.
            EXPECT_EQ(r.message, TrayMouse::Move);
            EXPECT_EQ(r.wParam, 1u) << "the icon id";
        }
    }
}

TEST(QtTrayShell, XEmbedDoubleClickGivesTheShellsFullSequence) {
    // Qt reports a double-click on an XEmbed icon as Trigger, then DoubleClick.
    QtTrayShell shell(TrayHostKind::XEmbed);
    Receiver receiver;
    shell.NotifyIcon(TrayMessage::Add, Record(receiver.window.Handle(), "t"));
    // Each activation adds its own pair, down and up, then double-click and up. Together they are
    // the four messages a StatusNotifier host gets from one Trigger.
    shell.Activate(receiver.window.Handle(), 1, QSystemTrayIcon::Trigger);
    shell.Activate(receiver.window.Handle(), 1, QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(receiver.MouseMessages(),
              (std::vector<std::uint32_t>{TrayMouse::LeftDown, TrayMouse::LeftUp,
                                          TrayMouse::LeftDoubleClick, TrayMouse::LeftUp}));
}

TEST(QtTrayShell, NoCallbackWithoutTheMessageFlagOrAfterTheWindowWent) {
    QtTrayShell shell(TrayHostKind::XEmbed);
    Receiver receiver;
    NotifyIconData data = Record(receiver.window.Handle(), "t");
    // uCallbackMessage stays filled in; only the missing Message flag tells the shell not to use
    // it.
    data.uFlags = TrayFlag::Tip;
    shell.NotifyIcon(TrayMessage::Add, data);
    shell.Activate(receiver.window.Handle(), 1, QSystemTrayIcon::Trigger);
    EXPECT_TRUE(receiver.got.empty());

    // Keeps the bare number after its window is gone, as the shell does for an icon that nobody
    // deleted.
    std::uint32_t gone = 0;
    {
        // The icon is added while the window lives and is not deleted, so the shell still knows it
        // when the Activate below names a dead window.
        Receiver shortLived;
        gone = shortLived.window.Handle();
        shell.NotifyIcon(TrayMessage::Add, Record(gone, "t"));
    }
    shell.Activate(gone, 1, QSystemTrayIcon::Context);  // must not crash
    // Sending to a handle without a window reports failure, which is what lets a late activation
    // end quietly.
    EXPECT_FALSE(MessageWindow::Send(gone, TrayMouse::Move, 1, TrayMouse::LeftDown));
}

// The handler deletes the icon at the third of four messages. The last LeftUp is still expected,
// so the shell may not depend on the icon's entry once the sequence has begun.
TEST(QtTrayShell, AReceiverMayRemoveTheIconDuringTheSequence) {
    QtTrayShell shell(TrayHostKind::StatusNotifier);
    std::vector<std::uint32_t> got;
    // Declared before the window because the handler captures it by reference, and set only
    // afterwards, when the handle is known.
    std::uint32_t hWnd = 0;
    MessageWindow window([&](std::uint32_t, std::uint32_t, std::uint32_t l) {
        got.push_back(l);
        if (l == TrayMouse::LeftDoubleClick)
            shell.NotifyIcon(TrayMessage::Delete, Record(hWnd, ""));
    });
    hWnd = window.Handle();
    shell.NotifyIcon(TrayMessage::Add, Record(hWnd, "t"));
    emit shell.IconOf(hWnd, 1)->activated(QSystemTrayIcon::Trigger);
    TestSupport::Pump(0);
    EXPECT_EQ(got, (std::vector<std::uint32_t>{TrayMouse::LeftDown, TrayMouse::LeftUp,
                                               TrayMouse::LeftDoubleClick, TrayMouse::LeftUp}));
    EXPECT_EQ(shell.IconOf(hWnd, 1), nullptr);
}

// A StatusNotifierItem host shows the icon's menu itself (read over D-Bus):
// the shell hands it the menu and passes no context request on, so no second,
// modal menu opens. An XEmbed host leaves the menu to the program.
TEST(QtTrayShell, TheMenuGoesToAStatusNotifierHostOnly) {
    for (const TrayHostKind kind : {TrayHostKind::XEmbed, TrayHostKind::StatusNotifier}) {
        const bool sni = kind == TrayHostKind::StatusNotifier;
        QtTrayShell shell(kind);
        Receiver receiver;
        QMenu menu;
        menu.addAction(QStringLiteral("&Open"));
        const std::uint32_t hWnd = receiver.window.Handle();
        ASSERT_TRUE(shell.NotifyIcon(TrayMessage::Add, Record(hWnd, "t")));
        shell.SetMenu(hWnd, 1, &menu);
        EXPECT_EQ(shell.IconOf(hWnd, 1)->contextMenu(), sni ? &menu : nullptr);
        emit shell.IconOf(hWnd, 1)->activated(QSystemTrayIcon::Context);
        // Pumped for both kinds: without it the empty list expected from a StatusNotifier host
        // would prove nothing, since a message could still be queued.
        TestSupport::Pump(0);
        using Messages = std::vector<std::uint32_t>;
        EXPECT_EQ(receiver.MouseMessages(),
                  sni ? Messages() : Messages({TrayMouse::RightDown, TrayMouse::RightUp}));
        // A click still opens the program.
        receiver.got.clear();
        emit shell.IconOf(hWnd, 1)->activated(QSystemTrayIcon::Trigger);
        TestSupport::Pump(0);
        EXPECT_EQ(receiver.MouseMessages(),
                  sni ? Messages({TrayMouse::LeftDown, TrayMouse::LeftUp,
                                  TrayMouse::LeftDoubleClick, TrayMouse::LeftUp})
                      : Messages({TrayMouse::LeftDown, TrayMouse::LeftUp}));
        // Takes the icon away while the menu exists. The locals are destroyed in reverse order, so
        // the menu would otherwise go before the shell that was given it.
        ASSERT_TRUE(shell.NotifyIcon(TrayMessage::Delete, Record(hWnd, "")));
    }
}

// A desktop's StatusNotifierItem watcher, on a thread of its own so that the
// blocking questions of this thread get their answers.
class FakeWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)

public:
    explicit FakeWatcher(bool host) : m_host(host) {}
    bool IsStatusNotifierHostRegistered() const { return m_host; }

private:
    // Set only in the constructor, before the object moves to its thread, so the property can be
    // read there without a lock.
    bool m_host;
};

// A session bus of the test's own at <dir>/bus, with or without a watcher.
class PrivateBus {
public:
    // Each early return leaves the daemon not running; Running() then says false and the tests
    // skip instead of failing.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !m_dir.isValid()) return;
        m_address = QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/bus");
        // --nofork keeps the daemon as the direct child process, so that its state can be watched
        // and terminate() reaches it.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--address=") + m_address});
        if (!m_daemon.waitForStarted(5000)) return;
        QElapsedTimer timer;
        timer.start();
        // A started process is not yet a listening one. The socket file shows that it is, so this
        // looks for it every 20 ms, for at most 5 s.
        while (!QFile::exists(m_dir.path() + QStringLiteral("/bus")) && timer.elapsed() < 5000)
            QThread::msleep(20);
    }
    // The order matters: the connection is closed first, then the watcher is handed to its own
    // thread for deletion, and only then is that thread asked to end.
    ~PrivateBus() {
        if (m_watcher != nullptr) {
            QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
            m_watcher->deleteLater();
            m_thread.quit();
            // A QThread must not be destroyed while it runs, and m_thread is a member that goes
            // right after this destructor.
            m_thread.wait();
        }
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            // Asks politely and gives the daemon 3 s before killing it; the second wait collects
            // the killed process.
            if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
    bool Running() const {
        return m_daemon.state() == QProcess::Running &&
               QFile::exists(m_dir.path() + QStringLiteral("/bus"));
    }
    QString Folder() const { return m_dir.path(); }
    QString Address() const { return m_address; }

    // Call it once for each bus, and only when Running() is true: the connection's name is fixed,
    // and m_watcher holds a single object.
    bool AddWatcher(bool host) {
        m_thread.start();
        m_watcher = new FakeWatcher(host);
        // Works only because the watcher has no parent; Qt refuses to move an object that has one.
        m_watcher->moveToThread(&m_thread);
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("watcher"));
        // The object is registered before the name, so whoever sees the service on the bus can
        // already read its property. If the object fails, the name is not claimed.
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcher,
                                  QDBusConnection::ExportAllProperties) &&
               bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

private:
    // Declared first and so destroyed last: the folder with the socket is removed only after the
    // daemon's process object is gone.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    // Null until AddWatcher, which tells the destructor whether there is a connection and a thread
    // to shut down.
    FakeWatcher* m_watcher = nullptr;
};

TEST(QtTrayShell, StatusNotifierOnlyWhereAWatcherHasAHost) {
    struct Case {
        const char* what;
        bool watcher;
        bool host;
        TrayHostKind kind;
    };
    const std::vector<Case> cases = {
        {"no watcher", false, false, TrayHostKind::XEmbed},
        {"a watcher without a host", true, false, TrayHostKind::XEmbed},
        {"a watcher with a host", true, true, TrayHostKind::StatusNotifier},
    };
    for (const Case& c : cases) {
        PrivateBus bus;
        if (!bus.Running()) OMBREL_SKIP_MISSING_PEER() << "dbus-daemon is not available";
        if (c.watcher) {
            ASSERT_TRUE(bus.AddWatcher(c.host)) << c.what;
        }
        const QString name = QStringLiteral("asker");
        EXPECT_EQ(QtTrayShell::HostKindOn(QDBusConnection::connectToBus(bus.Address(), name)),
                  c.kind)
            << c.what;
        // connectToBus returns the existing connection when the name is already in use, so without
        // this the next case would ask the bus of the case before.
        QDBusConnection::disconnectFromBus(name);
    }
}

// Qt finds the user's bus at $XDG_RUNTIME_DIR/bus when the bus variable is
// unset, and then shows its icon by StatusNotifierItem: so must the shell, or
// a click on the icon would never open the program.
TEST(QtTrayShell, DetectionFindsTheUsersBusWithoutTheVariable) {
    PrivateBus bus;
    if (!bus.Running()) OMBREL_SKIP_MISSING_PEER() << "dbus-daemon is not available";
    ASSERT_TRUE(bus.AddWatcher(true));
    // Declared after the bus and so undone before it goes.
    TestSupport::EnvGuard noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    {
        // A folder without a `bus` file, so neither the variable nor the runtime folder leads to a
        // bus and XEmbed is the answer left.
        TestSupport::TempDir empty;
        TestSupport::EnvGuard runtime("XDG_RUNTIME_DIR", empty.Path().string());
        EXPECT_EQ(QtTrayShell::DetectHostKind(), TrayHostKind::XEmbed) << "no bus to ask";
    }
    // The daemon's socket is <folder>/bus, exactly where the lookup goes when the runtime folder
    // points here.
    TestSupport::EnvGuard runtime("XDG_RUNTIME_DIR", bus.Folder().toStdString());
    EXPECT_EQ(QtTrayShell::DetectHostKind(), TrayHostKind::StatusNotifier);
}

// The resources named here need not exist: a handle stands for the path, so a missing one still
// gets a number other than 0, and the same number each time.
TEST(IconHandles, OnePathOneHandleAndZeroIsNoIcon) {
    const auto a = IconHandles::FromResource(QStringLiteral(":/nothing-here"));
    EXPECT_NE(a, 0u);
    EXPECT_EQ(IconHandles::FromResource(QStringLiteral(":/nothing-here")), a);
    EXPECT_NE(IconHandles::FromResource(QStringLiteral(":/nothing-else")), a);
    EXPECT_TRUE(IconHandles::ToIcon(0).isNull());
    // A number that was not given out as a handle yields an empty icon, just as 0 does.
    EXPECT_TRUE(IconHandles::ToIcon(0xDEAD).isNull());
}

// Rectangles are toggled by equality: a and b overlap but stay separate entries, listed in the
// order drawn, and drawing a again removes only a.
TEST(ScreenOutline, DrawingARectangleTwiceRemovesIt) {
    ScreenOutline outline;
    const QRect a(10, 10, 100, 50);
    const QRect b(20, 30, 100, 50);
    outline.DrawFocusRect(QRect());
    EXPECT_TRUE(outline.Shown().empty()) << "an empty rectangle draws nothing";
    outline.DrawFocusRect(a);
    outline.DrawFocusRect(b);
    EXPECT_EQ(outline.Shown(), (std::vector<QRect>{a, b}));
    outline.DrawFocusRect(a);
    EXPECT_EQ(outline.Shown(), (std::vector<QRect>{b}));
    outline.DrawFocusRect(b);
    EXPECT_TRUE(outline.Shown().empty());
}

TEST(FrameGlyph, FocusRectangleInvertsSoTwiceRestores) {
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(QColor(0x40, 0x80, 0xC0));
    // QImage shares its pixels until one copy is changed; painting on `image` detaches it, so
    // `before` keeps the old ones.
    const QImage before = image;
    {
        // The inner scope ends the painter, so the drawing is finished before the pixels are read.
        QPainter painter(&image);
        FrameGlyph::DrawFocusRect(painter, QRect(2, 2, 16, 16));
    }
    EXPECT_NE(image, before);
    // Each channel becomes 255 minus itself: 0x40 to 0xBF, 0x80 to 0x7F, 0xC0 to 0x3F. Doing that
    // twice gives the old value back.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0xBF, 0x7F, 0x3F)) << "inverted";
    EXPECT_EQ(image.pixelColor(3, 2), QColor(0x40, 0x80, 0xC0)) << "dotted";
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0x40, 0x80, 0xC0)) << "outline only";
    {
        QPainter painter(&image);
        FrameGlyph::DrawFocusRect(painter, QRect(2, 2, 16, 16));
    }
    EXPECT_EQ(image, before);
}

// The rectangle is passed in and changed in place. With the adjust bit it shrinks by the width of
// the edge: 2 pixels normally, 1 for a flat or mono control.
TEST(FrameGlyph, AdjustRectShrinksToTheInsideOfTheEdge) {
    struct Case {
        unsigned type, bits;
        int inset;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {FrameGlyph::TypeCaption, FrameGlyph::CaptionClose | FrameGlyph::AdjustRect, 2, true},
        {FrameGlyph::TypeCaption,
         FrameGlyph::CaptionClose | FrameGlyph::AdjustRect | FrameGlyph::Flat, 1, true},
        {FrameGlyph::TypeButton, FrameGlyph::ButtonPush | FrameGlyph::AdjustRect | FrameGlyph::Mono,
         1, true},
        {FrameGlyph::TypeScroll, FrameGlyph::ScrollUp | FrameGlyph::AdjustRect | FrameGlyph::Pushed,
         2, true},
        {FrameGlyph::TypeCaption, FrameGlyph::CaptionClose, 0, true},  // without the adjust bit
        {0, FrameGlyph::AdjustRect, 0, false},
        {7, FrameGlyph::AdjustRect, 0, false},
    };
    for (const Case& c : cases) {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QImage blank = image;
        QRect rect(0, 0, 20, 20);
        bool drawn = false;
        {
            QPainter painter(&image);
            drawn = FrameGlyph::DrawFrameControl(painter, rect, c.type, c.bits, QPalette());
        }
        EXPECT_EQ(drawn, c.drawn) << c.type << "/" << c.bits;
        // An inset of 2 turns 20x20 at (0,0) into 16x16 at (2,2). A type that is not known leaves
        // the rectangle alone even with the adjust bit set.
        EXPECT_EQ(rect, QRect(0, 0, 20, 20).adjusted(c.inset, c.inset, -c.inset, -c.inset))
            << c.type << "/" << c.bits;
        // The return value has to match the pixels: true only if something was painted, false only
        // if the image is still blank.
        EXPECT_EQ(image != blank, c.drawn) << c.type << "/" << c.bits;
    }
}

}  // namespace

#include "TrayShellTest.moc"
