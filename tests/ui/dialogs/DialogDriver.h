#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

// Drives modal windows from a test: each step waits until a new visible
// top-level window of the named class (its object name) is shown, then runs
// on it from the event loop that the modal window runs. A step may open a
// further modal window; the next steps then run inside that one's loop, at any
// depth. A step that never finds its window fails the test after a bounded
// wait and leaves the rest.
//
// Steps are started by the windows' show events and run as posted calls, never
// from inside a timer's handler: a timer does not fire again while its own
// handler waits in a nested loop, and Qt can skip a timer made anew in a
// nested loop, so a driver built on one can starve a dialog opened from a step.
class DialogDriver final {
public:
    using Step = std::function<void(QWidget& window)>;

    DialogDriver();
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Queues a step for the next window with that object name.
    DialogDriver& Then(const QString& windowName, Step step);
    // True once every queued step has run.
    bool Done() const { return m_steps.empty(); }

private:
    struct Pending {
        QString name;
        Step step;
    };
    class Watcher;
    // Posts one look for the next step's window, unless one is on its way.
    void PostLook();
    void Look();
    void GiveUp();

    std::deque<Pending> m_steps;
    QPointer<QWidget> m_lastWindow;
    bool m_lookPosted = false;
    int m_idleSeconds = 0;
    std::unique_ptr<Watcher> m_watcher;
};

// The visible top-level window with that object name, or null.
QWidget* VisibleWindow(const QString& name);
