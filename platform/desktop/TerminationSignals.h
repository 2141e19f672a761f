#pragma once

#include <QObject>
#include <functional>

class QEvent;
class QSocketNotifier;

// Turns SIGTERM, SIGHUP and SIGINT into a call on the user-interface thread, so
// that an ending session or a kill can save the program's files before it ends.
// One instance at a time; the previous signal handling comes back when it goes.
class TerminationSignals final : public QObject {
public:
    explicit TerminationSignals(std::function<void(int signalNumber)> onSignal,
                                QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool Installed() const { return m_installed; }

private:
    void Dispatch();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

// Turns a request to quit the application (a session manager ending the
// session, any quit()) into a call, in place of Qt's own quit. Qt would make
// every running event loop return, so a modal window or a check that is under
// way would go on running its code on a program that is shutting down. The
// request is consumed: the call is expected to end the process.
class QuitRequests final : public QObject {
public:
    explicit QuitRequests(std::function<void()> onQuit, QObject* parent = nullptr);
    ~QuitRequests() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onQuit;
};
