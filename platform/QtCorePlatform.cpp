#include "platform/QtCorePlatform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "core/MTime.h"
#include "platform/SecretKeyring.h"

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

QtCorePlatform::QtCorePlatform() { m_clock.start(); }

QtCorePlatform::~QtCorePlatform() = default;

double QtCorePlatform::Now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return MTime::ToDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

std::int64_t QtCorePlatform::TickCount() { return m_clock.elapsed(); }

std::unique_ptr<PlatformTimer> QtCorePlatform::CreateTimer() { return std::make_unique<QtTimer>(); }

void QtCorePlatform::ProcessEvents(int maxWaitMs) {
    if (maxWaitMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // Sleeps until an event comes; the timer's own event ends the wait at the latest.
    // Precise: a coarse timer may end the wait a little early, and a caller
    // waiting for a deadline would then wake once more for the rest.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(maxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

Keyring& QtCorePlatform::PasswordKeyring() {
    if (!m_keyring) m_keyring = std::make_unique<SecretKeyring>();
    return *m_keyring;
}

std::string QtCorePlatform::ExecutableFolder() {
    return FromPath(QCoreApplication::applicationDirPath());
}

std::string QtCorePlatform::ExecutablePath() {
    return FromPath(QCoreApplication::applicationFilePath());
}

std::string QtCorePlatform::Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}
