#include "DialogDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

class DialogDriver::Timer final : public QTimer {};

namespace {
constexpr int kPollMs = 5;
constexpr int kMaxPolls = 2000;  // ten seconds for one window to appear
}  // namespace

DialogDriver::DialogDriver() : m_timer(new Timer) {
    m_timer->setInterval(kPollMs);
    QObject::connect(m_timer, &QTimer::timeout, [this] { Poll(); });
}

DialogDriver::~DialogDriver() { delete m_timer; }

DialogDriver& DialogDriver::Then(const QString& windowName, Step step) {
    m_steps.push_back({windowName, std::move(step)});
    m_timer->start();
    return *this;
}

void DialogDriver::Poll() {
    if (m_steps.empty()) return;
    QWidget* window = VisibleWindow(m_steps.front().name);
    // A window that an earlier step already handled is not the next one.
    if (window == nullptr || window == m_lastWindow) {
        if (++m_polls > kMaxPolls) {
            ADD_FAILURE() << "no window " << m_steps.front().name.toStdString() << " appeared";
            m_steps.clear();
            m_timer->stop();
            // Let the waiting modal windows end, so the test can finish.
            for (QWidget* open : QApplication::topLevelWidgets()) {
                if (open->isVisible()) open->close();
            }
        }
        return;
    }
    m_polls = 0;
    Pending pending = std::move(m_steps.front());
    m_steps.pop_front();
    m_lastWindow = window;
    if (m_steps.empty()) m_timer->stop();
    pending.step(*window);  // may itself open a modal window and wait
}

QWidget* VisibleWindow(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == name) return widget;
    }
    return nullptr;
}
