#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>

// Drives modal windows from a test: each step waits until a new visible
// top-level window of the named class (its object name) is shown, then runs
// on it from the event loop that the modal window runs. A step may open a
// further modal window; the next steps then run inside that one's loop. A step that never
// finds its window fails the test after a bounded wait and leaves the rest.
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
    void Poll();

    std::deque<Pending> m_steps;
    QPointer<QWidget> m_lastWindow;
    int m_polls = 0;
    class Timer;
    Timer* m_timer;
};

// The visible top-level window with that object name, or null.
QWidget* VisibleWindow(const QString& name);
