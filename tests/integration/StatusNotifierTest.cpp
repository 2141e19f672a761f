// The tray program on a StatusNotifierItem desktop (KDE Plasma, GNOME's
// AppIndicator extension, waybar and most Wayland bars), played by a host of
// the test's own: a StatusNotifierWatcher on a private session bus that takes
// the program's item, reads its tooltip and its menu over D-Bus (DBusMenu) as
// a bar does, and triggers items. Every call must be answered at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <filesystem>
#include <map>
#include <string>
#include <algorithm>
#include <vector>

#include "DesktopSession.h"
#include "support/Peers.h"
#include "support/SessionBus.h"
#include "support/TempDir.h"

using TestSupport::DesktopProgram;
using TestSupport::DesktopSession;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
// A bar that waits longer than this for an answer is stuck.
constexpr int kCallTimeoutMs = 3000;

// The watcher a desktop's bar runs, with a host registered; it records the
// items that register. Lives on a thread of its own so that it answers while
// the test waits.
class TestWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList RegisteredStatusNotifierItems() const {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public Q_SLOTS:
    // An item names its service, or only an object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        QMutexLocker lock(&m_mutex);
        m_items << (service.startsWith(u'/') ? message.service() : service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// One entry of a DBusMenu layout.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuNode> children;
};

MenuNode ReadNode(const QDBusArgument& argument) {
    MenuNode node;
    argument.beginStructure();
    argument >> node.id;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        node.properties.insert(key, value.variant());
    }
    argument.endMap();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children.push_back(ReadNode(qvariant_cast<QDBusArgument>(child.variant())));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

// What a bar shows of a menu entry: its label ("-" for a separator) and whether it can be chosen.
struct ShownItem {
    std::string label;
    bool enabled = true;
    bool operator==(const ShownItem& other) const { return label == other.label && enabled == other.enabled; }
};

std::ostream& operator<<(std::ostream& out, const ShownItem& item) {
    return out << item.label << (item.enabled ? "" : " (disabled)");
}

class StatusNotifierHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = DesktopSession::MissingTools(); !missing.empty())
            OMBREL_SKIP_MISSING_PEER() << "display tools missing: " << missing;
        if (TestSupport::SessionBus::Daemon().isEmpty()) OMBREL_SKIP_MISSING_PEER() << "dbus-daemon is not installed";

        // The private session bus.
        std::string busWhy;
        ASSERT_TRUE(m_bus.Start(&busWhy)) << busWhy;
        m_address = m_bus.Address();

        // The bar: its watcher, and a connection of its own for its questions.
        m_thread.start();
        m_watcher = new TestWatcher();
        m_watcher->moveToThread(&m_thread);
        QDBusConnection watcherBus = QDBusConnection::connectToBus(m_address, QStringLiteral("watcher"));
        ASSERT_TRUE(watcherBus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcher,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(watcherBus.registerService(kWatcherService));
        m_host = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("host")));
        ASSERT_TRUE(m_host->isConnected());

        std::string why;
        ASSERT_TRUE(m_session.Start(&why, false)) << why;
    }

    void TearDown() override {
        m_program.reset();
        m_host.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("host"));
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
        if (m_watcher) m_watcher->deleteLater();
        m_thread.quit();
        m_thread.wait();
        m_bus.Stop();
    }

    // The program, hidden at start (as in the tray), with the bus of the bar.
    void StartProgram() {
        m_program = std::make_unique<DesktopProgram>(m_session, dir.Path() / "app" / "bin");
        m_program->Install(OMBREL_EXECUTABLE);
        TestSupport::WriteFileBytes((dir.Path() / "app" / "bin" / "settings.ini").string(), "AutoHide=1\r\n");
        ASSERT_TRUE(m_program->Start({QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_address}));
    }

    QString WaitForItem() {
        QString item;
        DesktopSession::WaitFor(
            [&] {
                const QStringList items = m_watcher->RegisteredStatusNotifierItems();
                if (!items.isEmpty()) item = items.first();
                return !item.isEmpty() || m_program->Process().state() == QProcess::NotRunning;
            },
            20000);
        return item;
    }

    // A call the program must answer within the bar's patience.
    QDBusMessage Call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = m_host->call(call, QDBus::Block, kCallTimeoutMs);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    QVariant Property(const QString& service, const QString& path, const QString& interface, const QString& name) {
        const QDBusMessage reply = Call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        if (reply.arguments().isEmpty()) return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    MenuNode Layout(const QString& service, const QString& menuPath) {
        const QDBusMessage reply = Call(service, menuPath, kMenuInterface, QStringLiteral("GetLayout"),
                                        {0, -1, QStringList()});
        if (reply.arguments().size() < 2) return {};
        return ReadNode(qvariant_cast<QDBusArgument>(reply.arguments().at(1)));
    }

    void Click(const QString& service, const QString& menuPath, int id) {
        Call(service, menuPath, kMenuInterface, QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    }

    bool MainWindowShown() const {
        return m_program->Showing(TestSupport::Windows::Main()).has_value();
    }

    TempDir dir;
    DesktopSession m_session{dir.Path() / "session"};
    TestSupport::SessionBus m_bus{dir.Path()};
    QString m_address;
    QThread m_thread;
    TestWatcher* m_watcher = nullptr;
    std::unique_ptr<QDBusConnection> m_host;
    std::unique_ptr<DesktopProgram> m_program;
};

TEST_F(StatusNotifierHost, TheBarShowsTheTrayMenuAndItsItemsRunTheirCommands) {
    StartProgram();
    const QString item = WaitForItem();
    ASSERT_FALSE(item.isEmpty()) << "no item registered; " << TestSupport::ReadFileBytes(m_program->ErrorLog().string());
    const QString path = QStringLiteral("/StatusNotifierItem");

    // The tooltip has a title: what the XEmbed icon's tip says.
    const QVariant toolTip = Property(item, path, kItemInterface, QStringLiteral("ToolTip"));
    {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(toolTip);
        QString iconName, title, description;
        argument.beginStructure();
        argument >> iconName;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            argument.beginStructure();
            argument >> width >> height >> pixels;
            argument.endStructure();
        }
        argument.endArray();
        argument >> title >> description;
        argument.endStructure();
        EXPECT_EQ(title.toStdString(), "0 total messages");
    }
    // The item reads as the program's name; its icon goes by the tray state's
    // name in the icon theme, with pictures of the sizes panels use.
    EXPECT_EQ(Property(item, path, kItemInterface, QStringLiteral("Title")).toString().toStdString(), "Ombrel");
    EXPECT_EQ(Property(item, path, kItemInterface, QStringLiteral("IconName")).toString().toStdString(),
              "example.ombrel.Ombrel-empty");
    {
        const QDBusArgument argument =
            qvariant_cast<QDBusArgument>(Property(item, path, kItemInterface, QStringLiteral("IconPixmap")));
        std::vector<int> sizes;
        bool drawn = false;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            argument.beginStructure();
            argument >> width >> height >> pixels;
            argument.endStructure();
            EXPECT_EQ(width, height);
            EXPECT_EQ(pixels.size(), width * height * 4);
            drawn = drawn || pixels.count('\0') < pixels.size();
            sizes.push_back(width);
        }
        argument.endArray();
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48}));
        EXPECT_TRUE(drawn) << "the pictures hold the tray art";
    }

    // The menu, as the bar reads it: the tray menu's items, in order, with
    // their access letters and enabled states.
    const QString menuPath =
        qvariant_cast<QDBusObjectPath>(Property(item, path, kItemInterface, QStringLiteral("Menu"))).path();
    ASSERT_FALSE(menuPath.isEmpty());
    Call(item, menuPath, kMenuInterface, QStringLiteral("AboutToShow"), {0});
    const MenuNode root = Layout(item, menuPath);
    std::vector<ShownItem> shown;
    std::map<std::string, int> ids;
    for (const MenuNode& node : root.children) {
        if (!node.properties.value(QStringLiteral("visible"), true).toBool()) continue;
        const bool separator = node.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
        const std::string label = separator ? "-" : node.properties.value(QStringLiteral("label")).toString().toStdString();
        shown.push_back({label, node.properties.value(QStringLiteral("enabled"), true).toBool()});
        ids[label] = node.id;
    }
    EXPECT_EQ(shown, (std::vector<ShownItem>{{"_Open", true},
                                             {"_Check Now", true},
                                             {"Clear All _Messages", true},
                                             {"-", true},
                                             {"E_xit", true}}));

    // "Open" shows the hidden window; the call is answered first.
    ASSERT_FALSE(MainWindowShown());
    Click(item, menuPath, ids["_Open"]);
    EXPECT_TRUE(DesktopSession::WaitFor([&] { return MainWindowShown(); }, 10000));

    // A bar that asks the item for its menu itself gets an answer at once: no
    // modal menu inside the call.
    Call(item, path, kItemInterface, QStringLiteral("ContextMenu"), {10, 10});
    Call(item, path, kItemInterface, QStringLiteral("Activate"), {10, 10});
    Call(item, menuPath, kMenuInterface, QStringLiteral("AboutToShow"), {0});

    // "Exit" ends the program as its exit does: the files are saved.
    fs::remove(dir.Path() / "app" / "bin" / "accounts.ini");
    Click(item, menuPath, ids["E_xit"]);
    ASSERT_TRUE(m_program->Process().waitForFinished(20000));
    EXPECT_EQ(m_program->Process().exitCode(), 0);
    EXPECT_EQ(TestSupport::ReadFileBytes((dir.Path() / "app" / "bin" / "accounts.ini").string()), "Accounts=0\r\n");
}

// A left click on the bar's icon (Activate) opens the program, also while it is
// hidden; the call returns before the window is shown.
TEST_F(StatusNotifierHost, ActivatingTheItemOpensTheHiddenWindow) {
    StartProgram();
    const QString item = WaitForItem();
    ASSERT_FALSE(item.isEmpty()) << TestSupport::ReadFileBytes(m_program->ErrorLog().string());
    ASSERT_FALSE(MainWindowShown());
    Call(item, QStringLiteral("/StatusNotifierItem"), kItemInterface, QStringLiteral("Activate"), {0, 0});
    EXPECT_TRUE(DesktopSession::WaitFor([&] { return MainWindowShown(); }, 10000));
}

}  // namespace

#include "StatusNotifierTest.moc"
