/*
 * Runs a D-Bus session bus and, on request, a GNOME Keyring daemon on it, and works that keyring
 * through command-line tools. Start writes the bus configuration into the temporary folder,
 * launches the bus, keeps the address it prints and then launches the daemon. Environment hands
 * that folder and address to the children, so Run, which carries the queries and changes, reaches
 * this session and not the user's own. Items, StoreItem and Lock therefore need a Start that
 * succeeded with the keyring.
 */
#include "KeyringSession.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <fstream>
#include <vector>

#include "support/FakeKeyring.h"

namespace TestSupport {

namespace {

// Items searches by this schema name and StoreItem writes it as an attribute; if the two differed,
// stored items would not be found.
constexpr const char* kSchema = "org.ombrel.Password";

// Asks politely, and kills only after five seconds without an end. The pointer is empty
// afterwards, so a second call does nothing.
void StopProcess(std::unique_ptr<QProcess>& process) {
    if (!process) return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

}  // namespace

// The first missing name gets no separator: without secret-tool and gdbus the result is
// "secret-tool, gdbus".
std::string KeyringSession::MissingTools() {
    std::string missing;
    for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool", "gdbus"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            missing += missing.empty() ? tool : std::string(", ") + tool;
        }
    }
    return missing;
}

KeyringSession::KeyringSession() = default;

// The keyring daemon goes before the bus it is connected to. m_dir is destroyed after this body,
// so both have been stopped before their folder goes.
KeyringSession::~KeyringSession() {
    StopProcess(m_keyring);
    StopProcess(m_bus);
}

// Built afresh on each call because m_address changes: it is still empty when the bus itself is
// launched, and set by the time the keyring daemon and the tools are.
QProcessEnvironment KeyringSession::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QString::fromStdString(m_dir.Path().string());
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(m_address));
    // No display: an unlock prompt cannot be shown, as on a headless session.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

bool KeyringSession::Start(bool keyring, std::string* why) {
    const std::filesystem::path home = m_dir.Path();
    std::filesystem::create_directories(home / "run");
    // The XDG base directory rules want the runtime folder open to its owner alone, whatever the
    // umask made of it.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    const std::string config = (home / "bus.conf").string();
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n"
                             "  <listen>unix:path=" << (home / "bus").string() << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessEnvironment(Environment());
    // Without forking, the daemon stays the direct child that StopProcess can end; its address
    // comes on standard output, read below.
    m_bus->start("dbus-daemon", {"--config-file=" + QString::fromStdString(config), "--nofork",
                                 "--print-address=1"});
    if (!m_bus->waitForStarted(10000)) {
        *why = "dbus-daemon did not start";
        return false;
    }
    // A started process may not have printed yet, so a whole line is awaited, for about ten
    // seconds at most.
    QElapsedTimer clock;
    clock.start();
    while (!m_bus->canReadLine() && clock.elapsed() < 10000) m_bus->waitForReadyRead(100);
    // Has to be set before the keyring daemon starts, since Environment() passes it on.
    m_address = m_bus->readLine().trimmed().toStdString();
    if (m_address.empty()) {
        *why = "dbus-daemon gave no address";
        return false;
    }
    if (!keyring) return true;

    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(Environment());
    // The daemon's errors show up among the test's own, while its standard output is kept for the
    // failure message below.
    m_keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_keyring->start("gnome-keyring-daemon",
                     {"--foreground", "--unlock", "--components=secrets"});
    if (!m_keyring->waitForStarted(10000)) {
        *why = "gnome-keyring-daemon did not start";
        return false;
    }
    // The login keyring's password, on standard input: it is created unlocked.
    m_keyring->write("session-password");
    m_keyring->waitForBytesWritten(5000);  // no event loop runs here to write it later
    // The end of input tells the daemon that the password is complete.
    m_keyring->closeWriteChannel();
    std::string said;
    // A running daemon is not yet a reachable service: it can be called only once it owns its name
    // on the bus.
    if (WaitForName("org.freedesktop.secrets", 15000, &said)) return true;
    *why = "the Secret Service did not appear on the bus (gnome-keyring-daemon " +
           std::string(m_keyring->state() == QProcess::NotRunning
                           ? "ended with " + std::to_string(m_keyring->exitCode())
                           : "runs") +
           ": " + m_keyring->readAllStandardOutput().toStdString() + "; " + said + ")";
    return false;
}

// Asks the bus itself through gdbus, which prints "(true,)" once the name has an owner. It asks at
// least once, even when `ms` is 0, and a failed call counts as "not yet". The limit is checked
// between calls, so a slow call can overrun it.
bool KeyringSession::WaitForName(const std::string& name, int ms, std::string* said) const {
    QElapsedTimer clock;
    clock.start();
    std::string out, err;
    do {
        Run("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                      QString::fromStdString(name)},
            &out, &err);
        if (out.find("true") != std::string::npos) return true;
        QThread::msleep(50);
    } while (clock.elapsed() < ms);
    if (said) *said = out + err;
    return false;
}

// Blocks until the program ends, with no event loop needed. It also gives -1 when the program
// cannot start or crashes. `out` and `err` stay untouched after a failed start or a time-out, so
// callers should not take old text in them for an answer.
int KeyringSession::Run(const QString& program, const QStringList& arguments, std::string* out,
                        std::string* err, const QByteArray& input,
                        const QStringList& environment) const {
    QProcess process;
    QProcessEnvironment env = Environment();
    for (const QString& pair : environment) {
        // Splits at the first "=" only: "A=b=c" sets A to "b=c". A pair may replace one of the
        // session's own variables.
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return -1;
    if (!input.isEmpty()) {
        process.write(input);
        process.waitForBytesWritten(5000);
    }
    // Closed even without input, so a program that reads to the end does not wait for the
    // time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out != nullptr) *out = process.readAllStandardOutput().toStdString();
    if (err != nullptr) *err = process.readAllStandardError().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// One search gives the object paths, locked and unlocked alike; each path is then asked for its
// properties. Items whose attributes give the same ItemName share one entry, and the last one
// listed stays.
std::map<std::string, KeyringSession::Item> KeyringSession::Items() const {
    // The Secret Service itself names the items and their attributes (secret-tool
    // prints the attributes of all items in one run, with nothing between items).
    const auto call = [this](const QString& path, const QStringList& method) {
        std::string out;
        Run("gdbus", QStringList{"call", "--session", "--dest", "org.freedesktop.secrets",
                                 "--object-path", path, "--method"} + method,
            &out);
        return QString::fromStdString(out);
    };
    const auto property = [&](const QString& path, const char* name) {
        return call(path, {"org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Item",
                           name});
    };
    const QString found =
        call("/org/freedesktop/secrets",
             {"org.freedesktop.Secret.Service.SearchItems",
              QStringLiteral("{'xdg:schema': '%1'}").arg(QString::fromUtf8(kSchema))});
    std::map<std::string, Item> items;
    // These read the text gdbus prints: "<'Ombrel: alice'>" gives the label "Ombrel: alice", and
    // "'account': 'alice'" gives a name and its value.
    static const QRegularExpression pathPattern(QStringLiteral("'(/org/freedesktop/secrets/[^']+)'"));
    static const QRegularExpression pairPattern(QStringLiteral("'([^']*)': '([^']*)'"));
    static const QRegularExpression labelPattern(QStringLiteral("<'([^']*)'>"));
    for (auto path = pathPattern.globalMatch(found); path.hasNext();) {
        const QString at = path.next().captured(1);
        Item item;
        QStringList lookup{"lookup"};
        for (auto pair = pairPattern.globalMatch(property(at, "Attributes")); pair.hasNext();) {
            const auto match = pair.next();
            lookup << match.captured(1) << match.captured(2);
            // The schema stays in the lookup but not in the item: for alice, secret-tool gets
            // "xdg:schema", its value, "account" and "alice", while the attributes hold only the
            // account.
            if (match.captured(1) == QLatin1String("xdg:schema")) continue;
            item.attributes[match.captured(1).toStdString()] = match.captured(2).toStdString();
        }
        item.label = labelPattern.match(property(at, "Label")).captured(1).toStdString();
        // Locked items give no secret here.
        const QString locked = property(at, "Locked");
        if (!locked.contains(QLatin1String("true"))) Run("secret-tool", lookup, &item.secret);
        items[ItemName(item.attributes)] = item;
    }
    return items;
}

// secret-tool reads the password from standard input up to its end, which Run marks by closing the
// channel.
bool KeyringSession::StoreItem(const std::string& account, const std::string& password) const {
    return Run("secret-tool",
               {"store", "--label=Ombrel: " + QString::fromStdString(account), "xdg:schema",
                kSchema, "account", QString::fromStdString(account)},
               nullptr, nullptr, QByteArray::fromStdString(password)) == 0;
}

// Names the login collection alone. The service answers with the objects it locked, so a call that
// succeeds without listing the collection counts as a failure.
bool KeyringSession::Lock() const {
    std::string out;
    return Run("gdbus",
               {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                "['/org/freedesktop/secrets/collection/login']"},
               &out) == 0 &&
           out.find("collection/login") != std::string::npos;
}

}  // namespace TestSupport
