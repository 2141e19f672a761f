#include "app/QtPlatform.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "core/MTime.h"
#include "core/RegistryBackend.h"
#include "platform/DesktopMessageBox.h"

namespace {

// A QTimer behind the core's timer. The callback may restart, stop or destroy
// its own timer; a timer destroyed from inside its callback lets its QTimer go
// only once the signal has returned.
class QtTimer final : public PlatformTimer {
public:
    QtTimer() : m_timer(new QTimer), m_alive(std::make_shared<bool>(true)) {
        m_timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { Fire(); });
    }
    ~QtTimer() override {
        *m_alive = false;
        m_timer->stop();
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        if (m_firing) {
            m_timer->deleteLater();
        } else {
            delete m_timer;
        }
    }
    void Start(int ms, bool repeating, std::function<void()> callback) override {
        m_callback = std::move(callback);
        m_timer->setSingleShot(!repeating);
        m_timer->start(std::max(ms, 0));
    }
    void Stop() override { m_timer->stop(); }
    bool Active() const override { return m_timer->isActive(); }

private:
    void Fire() {
        auto callback = m_callback;  // the callback may replace itself
        auto alive = m_alive;
        m_firing = true;
        if (callback) callback();
        if (*alive) m_firing = false;
    }

    QTimer* m_timer;
    std::shared_ptr<bool> m_alive;
    std::function<void()> m_callback;
    bool m_firing = false;
};

std::string FromPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

QtPlatform::QtPlatform()
    : m_host(MakePlaceholderMainWindowHost()),
      m_registry(std::make_unique<NullRegistryBackend>()),
      m_lockPath(SingleInstanceLock::DefaultPath()) {
    m_clock.start();
}

QtPlatform::~QtPlatform() = default;

void QtPlatform::SetMainWindowHost(std::unique_ptr<MainWindowHost> host) {
    m_host = host ? std::move(host) : MakePlaceholderMainWindowHost();
}

void QtPlatform::SetBugReportWindow(std::function<void(const std::string&)> reportBug) {
    m_reportBug = std::move(reportBug);
}

void QtPlatform::SetRegistryBackend(std::unique_ptr<RegistryBackend> backend) {
    m_registry = backend ? std::move(backend) : std::make_unique<NullRegistryBackend>();
}

double QtPlatform::Now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return MTime::ToDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

std::int64_t QtPlatform::TickCount() { return m_clock.elapsed(); }

std::unique_ptr<PlatformTimer> QtPlatform::CreateTimer() { return std::make_unique<QtTimer>(); }

void QtPlatform::ProcessEvents(int maxWaitMs) {
    if (maxWaitMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // Sleeps until an event comes; the timer's own event ends the wait at the latest.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::string QtPlatform::ExecutableFolder() {
    return FromPath(QCoreApplication::applicationDirPath());
}

std::string QtPlatform::ExecutablePath() {
    return FromPath(QCoreApplication::applicationFilePath());
}

std::string QtPlatform::Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}

bool QtPlatform::AcquireSingleInstance() {
    switch (m_lock.Acquire(m_lockPath)) {
        case SingleInstanceLock::Result::Acquired:
            return true;
        case SingleInstanceLock::Result::HeldElsewhere:
            return false;
        case SingleInstanceLock::Result::Unavailable:
            break;
    }
    // A lock that cannot be made must not keep the program from ever starting:
    // try the temp folder, and failing that, run without the guard.
    const QString fallback =
        QDir(QDir::tempPath()).filePath(QStringLiteral("ombrel-%1.lock").arg(::getuid()));
    switch (m_lock.Acquire(fallback)) {
        case SingleInstanceLock::Result::Acquired:
            return true;
        case SingleInstanceLock::Result::HeldElsewhere:
            return false;
        case SingleInstanceLock::Result::Unavailable:
            break;
    }
    std::fprintf(stderr, "ombrel: cannot make the single-instance lock %s; starting anyway\n",
                 QFile::encodeName(m_lockPath).constData());
    return true;
}

long QtPlatform::ShellOpen(const std::string& target, const std::string& verb) {
    return m_shell.Open(target, verb);
}

MsgResult QtPlatform::MessageBox(const MessageBoxRequest& request) {
    return ShowDesktopMessageBox(request);
}

RegistryBackend& QtPlatform::Registry() { return *m_registry; }

void QtPlatform::ReportBug(const std::string& report) {
    if (m_reportBug) {
        m_reportBug(report);
        return;
    }
    MessageBoxRequest box;
    box.title = "Bug Report";
    box.text = report;
    ShowDesktopMessageBox(box);
}

void QtPlatform::LoadMainWindow() { m_host->LoadMainWindow(); }

void QtPlatform::ShowMainWindow() { m_host->ShowMainWindow(); }

void QtPlatform::CloseAllWindows() {
    m_host->CloseAllWindows();
    // Whatever else is still open (a modal dialog the exit was called from) goes too.
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (widget->isVisible()) widget->hide();
    }
}

void QtPlatform::EndProcess() {
    std::fflush(nullptr);
    if (m_endProcess) {
        m_endProcess();
        return;
    }
    // Straight out: returning through the nested event loops of a running check
    // or a modal window would run their code on a program that has shut down.
    std::_Exit(0);
}

// --- NullRegistryBackend ---------------------------------------------------------

bool NullRegistryBackend::KeyExists(RegRoot, const std::string&) { return false; }
std::vector<std::string> NullRegistryBackend::SubKeys(RegRoot, const std::string&) { return {}; }
std::optional<RegValue> NullRegistryBackend::GetValue(RegRoot, const std::string&,
                                                      const std::string&) {
    return std::nullopt;
}
std::vector<RegValue> NullRegistryBackend::Values(RegRoot, const std::string&) { return {}; }
long NullRegistryBackend::SetValue(RegRoot, const std::string&, const RegValue&) {
    return kRegFileNotFound;
}
long NullRegistryBackend::DeleteValue(RegRoot, const std::string&, const std::string&) {
    return kRegFileNotFound;
}
long NullRegistryBackend::DeleteKey(RegRoot, const std::string&) { return kRegFileNotFound; }
