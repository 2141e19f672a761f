#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <optional>

namespace fs = std::filesystem;

namespace TestSupport {

std::string DesktopSession::MissingTools() {
    std::string missing;
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo", "import"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            if (!missing.empty()) missing += ' ';
            missing += tool;
        }
    }
    return missing;
}

DesktopSession::DesktopSession(fs::path folder) : m_folder(std::move(folder)) {}

DesktopSession::~DesktopSession() {
    if (m_trayer) StopProcess(*m_trayer);
}

bool DesktopSession::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Lets the processes started here report their state changes.
        QCoreApplication::processEvents();
        if (condition()) return true;
        if (timer.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
}

bool DesktopSession::Start(std::string* why, bool withTrayHost) {
    for (const char* sub : {"runtime", "config", "home"}) fs::create_directories(m_folder / sub);
    fs::permissions(m_folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    // The display must answer before anything starts on it: on a machine
    // where other sessions come and go a server may lose its number to another
    // one at start; then a fresh server takes the next free number.
    bool answers = false;
    for (int attempt = 0; attempt < 3 && !answers; ++attempt) {
        if (!m_xserver.Start(why, QString::fromStdString((m_folder / "xvfb.log").string()))) return false;
        m_display = m_xserver.Display();
        answers = WaitFor(
            [&] {
                return !m_xserver.Running() ||
                       !Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}, 3000).isEmpty();
            },
            10000) &&
                  m_xserver.Running();
    }
    if (!answers) {
        if (why) *why = "the display " + m_display.toStdString() + " did not answer";
        return false;
    }

    if (!withTrayHost) return true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (StartTrayHost(why)) return true;
    }
    return false;
}

bool DesktopSession::StartTrayHost(std::string* why) {
    if (m_trayer) StopProcess(*m_trayer);
    m_trayer = std::make_unique<QProcess>();
    m_trayer->setProcessEnvironment(Environment());
    m_trayer->setStandardOutputFile(QProcess::nullDevice());
    m_trayer->setStandardErrorFile(QString::fromStdString((m_folder / "trayer.log").string()));
    m_trayer->start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                     QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                     QStringLiteral("24"), QStringLiteral("--transparent"), QStringLiteral("true"),
                     QStringLiteral("--alpha"), QStringLiteral("0")});
    m_trayer->waitForStarted(10000);
    // The tray host is up once its window is on the screen.
    if (!WaitFor([&] {
            return m_trayer->state() != QProcess::Running ||
                   Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                       .contains(QStringLiteral("panel"), Qt::CaseInsensitive);
        },
                 20000) ||
        m_trayer->state() != QProcess::Running) {
        if (why) {
            QFile log(QString::fromStdString((m_folder / "trayer.log").string()));
            *why = "trayer did not start";
            if (log.open(QIODevice::ReadOnly)) *why += ": " + log.readAll().trimmed().toStdString();
        }
        return false;
    }
    return true;
}

QProcessEnvironment DesktopSession::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((m_folder / "runtime").string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((m_folder / "config").string()));
    env.insert(QStringLiteral("HOME"), QString::fromStdString((m_folder / "home").string()));
    // With a session bus Qt would look for a StatusNotifierItem host instead.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString DesktopSession::Run(const QString& program, const QStringList& arguments, int timeoutMs) const {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        StopProcess(process);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

std::vector<DesktopWindow> DesktopSession::WindowsOf(qint64 pid) const {
    std::vector<DesktopWindow> windows;
    const QString ids = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--pid"), QString::number(pid)});
    for (const QString& line : ids.split(u'\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        const unsigned long id = line.trimmed().toULong(&ok);
        if (!ok) continue;
        const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& row : info.split(u'\n')) {
            const QString t = row.trimmed();
            auto value = [&](const char* label) { return t.mid(static_cast<int>(qstrlen(label))).trimmed().toInt(); };
            if (t.startsWith(QLatin1String("Absolute upper-left X:"))) x = value("Absolute upper-left X:");
            if (t.startsWith(QLatin1String("Absolute upper-left Y:"))) y = value("Absolute upper-left Y:");
            if (t.startsWith(QLatin1String("Width:"))) w = value("Width:");
            if (t.startsWith(QLatin1String("Height:"))) h = value("Height:");
        }
        if (w > 0 && h > 0) windows.push_back({id, QRect(x, y, w, h)});
    }
    return windows;
}

std::optional<DesktopWindow> DesktopSession::WindowOfSize(qint64 pid, QSize size) const {
    for (const DesktopWindow& window : WindowsOf(pid)) {
        if (window.geometry.size() == size) return window;
    }
    return std::nullopt;
}

QImage DesktopSession::Screenshot() const {
    const QString file = QString::fromStdString((m_folder / "screen.png").string());
    QFile::remove(file);
    Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}, 15000);
    QImage image(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

void DesktopSession::Key(unsigned long window, const QString& keys) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), QString::number(window), keys});
}

void DesktopSession::Click(QPoint at, int button) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QString::number(button)});
}

void DesktopSession::DoubleClick(QPoint at) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                    QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

DesktopProgram::DesktopProgram(const DesktopSession& session, std::filesystem::path folder)
    : m_session(session), m_folder(std::move(folder)) {}

DesktopProgram::~DesktopProgram() {
    if (m_process.state() != QProcess::NotRunning) StopProcess(m_process);
}

void DesktopProgram::Install(const std::filesystem::path& executable) {
    namespace fs = std::filesystem;
    fs::create_directories(m_folder);
    fs::copy_file(executable, m_folder / "ombrel", fs::copy_options::overwrite_existing);
    fs::permissions(m_folder / "ombrel", fs::perms::owner_all, fs::perm_options::add);
    // The keyring module goes along, as with any copy of the programs.
    const fs::path keyring = executable.parent_path() / "libombrel-keyring.so";
    if (fs::exists(keyring))
        fs::copy_file(keyring, m_folder / keyring.filename(), fs::copy_options::overwrite_existing);
}

bool DesktopProgram::Start(const QStringList& extra) {
    QProcessEnvironment env = m_session.Environment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const QString& pair : extra) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(QString::fromStdString(m_folder.string()));
    const std::filesystem::path logs = m_folder.parent_path();
    m_process.setStandardOutputFile(QString::fromStdString((logs / "ombrel.log").string()));
    m_process.setStandardErrorFile(QString::fromStdString(ErrorLog().string()));
    m_process.start(QString::fromStdString((m_folder / "ombrel").string()), {});
    return m_process.waitForStarted(10000);
}

std::optional<DesktopWindow> DesktopProgram::WaitForWindow(QSize size, int timeoutMs) const {
    std::optional<DesktopWindow> found;
    DesktopSession::WaitFor(
        [&] { return (found = m_session.WindowOfSize(m_process.processId(), size)).has_value(); },
        timeoutMs);
    return found;
}

}  // namespace TestSupport
