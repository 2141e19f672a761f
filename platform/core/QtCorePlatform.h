#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Platform.h"

class Keyring;

// The core platform services on Qt's core event loop: clock, timers, waiting
// for events, folders and environment, the keyring, the browser. The tray
// program's platform and the terminal command's both build on it.
class QtCorePlatform : public Platform {
public:
    QtCorePlatform();
    ~QtCorePlatform() override;

    double Now() override;
    std::int64_t TickCount() override;
    std::int64_t BootTimeMs() override;
    std::unique_ptr<PlatformTimer> CreateTimer() override;
    // Sleeps until an event comes, at most maxWaitMs; never spins.
    void ProcessEvents(int maxWaitMs) override;
    std::string ExecutableFolder() override;
    std::string ExecutablePath() override;
    std::string Environment(const std::string& name) override;
    // The Secret Service keyring, loaded and made at the first use; a keyring
    // that answers "no keyring service" when its module cannot be loaded.
    Keyring& PasswordKeyring() override;
    // Starts the browser of BrowserCommand, detached.
    bool OpenAddress(const std::string& address) override;

private:
    QElapsedTimer m_clock;
    std::unique_ptr<Keyring> m_keyring;
};
