#include "DialogDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>

namespace {
constexpr int kMaxWaitSeconds = 10;  // for one window to appear
}  // namespace

// Watches every show event of the application, and once a second how long
// the next step has waited.
class DialogDriver::Watcher final : public QObject {
public:
    explicit Watcher(DialogDriver& driver) : m_driver(driver) {
        qApp->installEventFilter(this);
        // Only for the bounded wait: should it ever be held up in a nested
        // loop, the test's watchdog still ends the test.
        m_clock.setInterval(1000);
        QObject::connect(&m_clock, &QTimer::timeout, this, [this] {
            if (m_driver.m_steps.empty()) {
                m_driver.m_idleSeconds = 0;
                return;
            }
            m_driver.PostLook();  // a window that showed before its step was queued
            if (++m_driver.m_idleSeconds > kMaxWaitSeconds) m_driver.GiveUp();
        });
        m_clock.start();
    }
    ~Watcher() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            m_driver.PostLook();
        return false;
    }

private:
    DialogDriver& m_driver;
    QTimer m_clock;
};

DialogDriver::DialogDriver() : m_watcher(std::make_unique<Watcher>(*this)) {}

DialogDriver::~DialogDriver() = default;

DialogDriver& DialogDriver::Then(const QString& windowName, Step step) {
    m_steps.push_back({windowName, std::move(step)});
    PostLook();  // the window may be up already
    return *this;
}

void DialogDriver::PostLook() {
    if (m_lookPosted || m_steps.empty()) return;
    m_lookPosted = true;
    QMetaObject::invokeMethod(
        m_watcher.get(), [this] { Look(); }, Qt::QueuedConnection);
}

void DialogDriver::Look() {
    m_lookPosted = false;
    if (m_steps.empty()) return;
    QWidget* window = VisibleWindow(m_steps.front().name);
    // A window that an earlier step already handled is not the next one.
    if (window == nullptr || window == m_lastWindow) return;
    m_idleSeconds = 0;
    Pending pending = std::move(m_steps.front());
    m_steps.pop_front();
    m_lastWindow = window;
    pending.step(*window);  // may itself open a modal window and wait
}

void DialogDriver::GiveUp() {
    ADD_FAILURE() << "no window " << m_steps.front().name.toStdString() << " appeared within "
                  << kMaxWaitSeconds << " s";
    m_steps.clear();
    m_idleSeconds = 0;
    // Let the waiting modal windows end, so the test can finish.
    for (QWidget* open : QApplication::topLevelWidgets()) {
        if (open->isVisible()) open->close();
    }
}

QWidget* VisibleWindow(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == name) return widget;
    }
    return nullptr;
}
