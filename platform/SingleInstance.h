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

    // Takes the lock at `path`; false when another process holds it or it cannot
    // be made. Taking it again while held is true.
    bool TryAcquire(const QString& path);
    bool Held() const { return m_fd >= 0; }
    void Release();

    // The lock file of this user: ombrel.lock in $XDG_RUNTIME_DIR, or the runtime
    // folder that Qt makes for the user when that is unset.
    static QString DefaultPath();

private:
    int m_fd = -1;
};
