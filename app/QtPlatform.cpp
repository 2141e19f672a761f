#include "app/QtPlatform.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>

#include "core/RegistryBackend.h"
#include "platform/desktop/DesktopMessageBox.h"

QtPlatform::QtPlatform()
    : m_registry(std::make_unique<NullRegistryBackend>()),
      m_lockPath(SingleInstanceLock::DefaultPath()) {}

QtPlatform::~QtPlatform() = default;

void QtPlatform::SetBugReportWindow(std::function<void(const std::string&)> reportBug) {
    m_reportBug = std::move(reportBug);
}

void QtPlatform::SetRegistryBackend(std::unique_ptr<RegistryBackend> backend) {
    m_registry = backend ? std::move(backend) : std::make_unique<NullRegistryBackend>();
}

bool QtPlatform::AcquireSingleInstance() {
    // A second start rings the running instance, which brings its window
    // forward (also from the tray), and then ends: never a silent nothing.
    auto take = [this](const QString& path) -> std::optional<bool> {
        switch (m_lock.Acquire(path)) {
            case SingleInstanceLock::Result::Acquired:
                m_activation.Listen(ActivationSocketPath(path), [this] {
                    if (m_host) m_host->ActivateMainWindow();
                });
                return true;
            case SingleInstanceLock::Result::HeldElsewhere:
                RequestInstanceActivation(ActivationSocketPath(path));
                return false;
            case SingleInstanceLock::Result::Unavailable:
                break;
        }
        return std::nullopt;
    };
    if (const auto taken = take(m_lockPath)) return *taken;
    // A lock that cannot be made must not keep the program from ever starting:
    // try the temp folder, and failing that, run without the guard.
    const QString fallback =
        QDir(QDir::tempPath()).filePath(QStringLiteral("ombrel-%1.lock").arg(::getuid()));
    if (const auto taken = take(fallback)) return *taken;
    std::fprintf(stderr, "ombrel: cannot make the single-instance lock %s; starting anyway\n",
                 QFile::encodeName(m_lockPath).constData());
    return true;
}

long QtPlatform::ShellOpen(const std::string& target, const std::string& verb) {
    return m_shell.Open(target, verb);
}

MessageBoxResult QtPlatform::MessageBox(const MessageBoxRequest& request) {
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

void QtPlatform::LoadMainWindow() {
    if (m_host) m_host->LoadMainWindow();
}

void QtPlatform::ShowMainWindow() {
    if (m_host) m_host->ShowMainWindow();
}

void QtPlatform::CloseAllWindows() {
    if (m_host) m_host->CloseAllWindows();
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
