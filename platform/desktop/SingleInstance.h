#pragma once

#include <QString>

// The per-user single-instance lock: a lock file in the user's runtime folder,
// locked for as long as the object lives. The operating system releases the
// lock when the process ends in any way, so a lock left by a crashed run never
// keeps the program from starting.
class SingleInstanceLock final {
public:
    SingleInstanceLock() = default;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

    enum class Result {
        Acquired,       // this process holds the lock (also when it held it already)
        HeldElsewhere,  // another process holds it: another instance runs
        Unavailable,    // the lock file cannot be made or locked (a folder we may not write)
    };
    Result Acquire(const QString& path);
    // Acquire, as a plain answer: true only when this process holds the lock.
    bool TryAcquire(const QString& path) { return Acquire(path) == Result::Acquired; }
    bool Held() const { return m_fd >= 0; }
    void Release();

    // The lock file of this user: ombrel.lock in $XDG_RUNTIME_DIR, or the runtime
    // folder that Qt makes for the user when that is unset.
    static QString DefaultPath();

private:
    int m_fd = -1;
};
