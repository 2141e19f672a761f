#include "app/check/CheckPlatform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

class QtCheckTimer final : public PlatformTimer {
public:
    QtCheckTimer() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto callback = m_callback;  // the callback may restart or destroy the timer
            if (callback) callback();
        });
    }
    void Start(int ms, bool repeating, std::function<void()> callback) override {
        m_callback = std::move(callback);
        m_timer.setSingleShot(!repeating);
        m_timer.start(ms < 0 ? 0 : ms);
    }
    void Stop() override { m_timer.stop(); }
    bool Active() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_callback;
};

QElapsedTimer& SteadyClock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

}  // namespace

CheckPlatform::CheckPlatform()
    : m_executableFolder(QCoreApplication::applicationDirPath().toStdString()) {}

CheckPlatform::~CheckPlatform() = default;

double CheckPlatform::Now() {
    // Days since 30 December 1899, local time, the time of day as the fraction.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 days = QDate(1899, 12, 30).daysTo(now.date());
    return static_cast<double>(days) + now.time().msecsSinceStartOfDay() / 86'400'000.0;
}

std::int64_t CheckPlatform::TickCount() { return SteadyClock().elapsed(); }

std::unique_ptr<PlatformTimer> CheckPlatform::CreateTimer() {
    return std::make_unique<QtCheckTimer>();
}

void CheckPlatform::ProcessEvents(int maxWaitMs) {
    // Waits for the next event (socket, timer) instead of spinning, at most maxWaitMs.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxWaitMs < 0 ? 0 : maxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::string CheckPlatform::ExecutableFolder() { return m_executableFolder; }

std::string CheckPlatform::ExecutablePath() {
    return QCoreApplication::applicationFilePath().toStdString();
}

std::string CheckPlatform::Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::string() : std::string(value);
}

bool CheckPlatform::AcquireSingleInstance() { return true; }  // never locks: see the class comment

long CheckPlatform::ShellOpen(const std::string&, const std::string&) { return 0; }

MsgResult CheckPlatform::MessageBox(const MessageBoxRequest& request) {
    std::fprintf(stderr, "%s\n", request.text.c_str());
    return request.defaultButton;
}

RegistryBackend& CheckPlatform::Registry() { return m_registry; }

void CheckPlatform::ReportBug(const std::string& report) {
    std::fprintf(stderr, "%s\n", report.c_str());
}

void CheckPlatform::LoadMainWindow() {}
void CheckPlatform::ShowMainWindow() {}
void CheckPlatform::CloseAllWindows() {}
void CheckPlatform::EndProcess() { std::exit(1); }
