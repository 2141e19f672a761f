#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

class DesktopPlatform;
class Keyring;

// A one-shot or repeating timer that fires on the user-interface thread while
// events are processed. Destroying it stops it; Start restarts it. It does not
// fire again while its own callback runs, also when that callback waits in a
// nested event loop: work that may wait belongs outside the callback.
class PlatformTimer {
public:
    PlatformTimer() = default;
    PlatformTimer(const PlatformTimer&) = delete;
    PlatformTimer& operator=(const PlatformTimer&) = delete;
    virtual ~PlatformTimer() = default;

    // Fires `callback` after `ms` milliseconds (again every `ms` when repeating).
    virtual void Start(int ms, bool repeating, std::function<void()> callback) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

// The services that the standard-C++ layers need from the system, in every
// program: the clock, timers, waiting for events, the executable and the
// environment, the keyring, opening an address. What only a desktop program
// needs (windows, message boxes, the shell, the registry) is DesktopPlatform's
// (core/DesktopPlatform.h). app/ installs the Qt implementation once; tests
// install a fake through PlatformGuard. Every method is called on the
// user-interface thread.
class Platform {
public:
    Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
    virtual ~Platform() = default;

    // Current local date-time: days since the zero date, time of day as fraction.
    virtual double Now() = 0;
    // A steady millisecond counter (only differences mean anything).
    virtual std::int64_t TickCount() = 0;
    // A millisecond counter that goes on counting while the machine is
    // suspended, and that a change of the wall clock or the time zone does not
    // move (only differences mean anything).
    virtual std::int64_t BootTimeMs() = 0;
    // A new timer, owned by the caller.
    virtual std::unique_ptr<PlatformTimer> CreateTimer() = 0;
    // Processes pending events once, waiting at most `maxWaitMs` for one to come.
    virtual void ProcessEvents(int maxWaitMs) = 0;

    // Folder that holds the running executable, without a trailing separator.
    virtual std::string ExecutableFolder() = 0;
    // Full path of the running executable.
    virtual std::string ExecutablePath() = 0;
    // Value of an environment variable; empty when unset.
    virtual std::string Environment(const std::string& name) = 0;

    // The desktop keyring for account passwords; owned by the platform.
    virtual Keyring& PasswordKeyring() = 0;

    // Opens a web address in the user's browser without waiting for it; false
    // when no browser could be started.
    virtual bool OpenAddress(const std::string& address) = 0;
};

// The installed platform. Installing is done once by app/, or by a PlatformGuard.
Platform& GetPlatform();
bool HasPlatform();

// The installed desktop services: those of the installed platform when it has
// them (core/DesktopPlatform.h).
DesktopPlatform& GetDesktopPlatform();
bool HasDesktopPlatform();

// Installs a platform for its lifetime and restores the previous one after:
// its desktop services too when it has them; a platform without them (the
// terminal checker's) leaves no desktop services installed meanwhile.
class PlatformGuard final {
public:
    template <class P>
        requires std::derived_from<P, Platform>
    explicit PlatformGuard(P& platform) : PlatformGuard(platform, DesktopOf(platform)) {}
    PlatformGuard(const PlatformGuard&) = delete;
    PlatformGuard& operator=(const PlatformGuard&) = delete;
    ~PlatformGuard();

private:
    PlatformGuard(Platform& platform, DesktopPlatform* desktop);
    template <class P>
    static DesktopPlatform* DesktopOf(P& platform) {
        if constexpr (std::is_base_of_v<DesktopPlatform, P>) {
            return &platform;
        } else {
            return nullptr;
        }
    }

    Platform* m_previous;
    DesktopPlatform* m_previousDesktop;
};
