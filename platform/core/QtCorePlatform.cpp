#include "platform/core/QtCorePlatform.h"

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/Keyring.h"
#include "core/MTime.h"
#include "platform/core/BrowserCommand.h"
#include "platform/core/ModuleFile.h"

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

std::int64_t QtCorePlatform::BootTimeMs() {
    timespec now{};
#ifdef CLOCK_BOOTTIME
    if (::clock_gettime(CLOCK_BOOTTIME, &now) == 0)
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
#endif
    // Where the system has no boot-time clock: the steady one.
    return m_clock.elapsed();
}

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

namespace {

// Stands in when the keyring module cannot be loaded: every request answers
// "no keyring service", later, as a real keyring would.
class UnavailableKeyring final : public Keyring {
public:
    void Store(const KeyringAttributes&, const std::string&, const std::string&,
               Done done) override {
        Answer(std::move(done));
    }
    void Read(const KeyringAttributes&, ReadDone done) override {
        QMetaObject::invokeMethod(
            &m_context, [done = std::move(done)] { done(KeyringStatus::NoService, std::string()); },
            Qt::QueuedConnection);
    }
    void Remove(const KeyringAttributes&, Done done) override { Answer(std::move(done)); }

private:
    void Answer(Done done) {
        QMetaObject::invokeMethod(
            &m_context, [done = std::move(done)] { done(KeyringStatus::NoService); },
            Qt::QueuedConnection);
    }
    QObject m_context;  // answers still queued go with the keyring
};

// The keyring module (libsecret and what it needs), loaded once and kept: the
// one beside the executable (a copy of the programs takes it along), else the
// build folder's for a program run from the build folder, else the installed
// one (<libdir>/ombrel, reached from the executable's folder).
std::unique_ptr<Keyring> LoadSecretKeyring() {
    const QString here = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    const QString build = QDir(QStringLiteral(OMBREL_BUILD_FOLDER)).canonicalPath();
    std::vector<std::string> candidates{FromPath(here) + "/" + OMBREL_KEYRING_MODULE_NAME};
    if (!build.isEmpty() && (here + QLatin1Char('/')).startsWith(build + QLatin1Char('/')))
        candidates.emplace_back(OMBREL_KEYRING_MODULE_BUILT);
    candidates.push_back(FromPath(here) + "/" + OMBREL_KEYRING_MODULE_FROM_BINDIR + "/" +
                         OMBREL_KEYRING_MODULE_NAME);
    bool told = false;
    for (const std::string& path : candidates) {
        // The file is opened once and loaded through that descriptor, so the
        // file that was checked is the file that is loaded.
        std::string why;
        const int fd = ModuleFile::OpenTrusted(path, why);
        if (fd < 0) {
            if (!why.empty()) {
                std::fprintf(stderr, "ombrel: the keyring module %s is not loaded: %s\n",
                             path.c_str(), why.c_str());
                told = true;
            }
            continue;
        }
        const std::string loadPath = ModuleFile::LoadPath(fd, why);
        void* module = loadPath.empty() ? nullptr : ::dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ::close(fd);
        if (loadPath.empty()) {
            // Without /proc the file could only be loaded by its name again.
            std::fprintf(stderr, "ombrel: the keyring module %s is not loaded: %s\n",
                         path.c_str(), why.c_str());
            told = true;
            break;
        }
        if (module == nullptr) {
            std::fprintf(stderr, "ombrel: the keyring module %s cannot be loaded: %s\n",
                         path.c_str(), ::dlerror());
            told = true;
            continue;
        }
        using Create = Keyring* (*)();
        if (auto create = reinterpret_cast<Create>(::dlsym(module, "OmbrelCreateSecretKeyring")))
            return std::unique_ptr<Keyring>(create());
    }
    if (!told) {
        std::fprintf(stderr, "ombrel: no keyring module (%s) found\n", OMBREL_KEYRING_MODULE_NAME);
    }
    return std::make_unique<UnavailableKeyring>();
}

}  // namespace

Keyring& QtCorePlatform::PasswordKeyring() {
    if (!m_keyring) m_keyring = LoadSecretKeyring();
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

bool QtCorePlatform::OpenAddress(const std::string& address) {
    const auto [program, arguments] = BrowserCommand(Environment("BROWSER"), address);
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    return QProcess::startDetached(QString::fromStdString(program), list);
}
