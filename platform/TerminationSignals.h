#pragma once

#include <QObject>
#include <functional>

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
