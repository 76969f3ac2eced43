/*
 * Polls for a file lock until a deadline, and records it in the guard only once it is taken.
 */
#include "Locks.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace store
{

// Tries once even when timeoutMs is zero or negative, as the deadline is looked at only after a
// failed attempt.
bool waitFor(const std::function<bool()>& attempt, int timeoutMs)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (!attempt()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool LockGuard::take(File& file, Kind kind, int timeoutMs)
{
    // Let go first, since the guard remembers one file and kind and could not release a second.
    release();
    const bool got = waitFor(
        [&] {
            return kind == Kind::Records ? file.tryLockRecords()
                                         : file.tryLock(kind == Kind::Exclusive);
        },
        timeoutMs);
    if (got) {
        m_file = &file;
        m_kind = kind;
    }
    return got;
}

void LockGuard::release() noexcept
{
    if (!m_file)
        return;
    try {
        if (m_kind == Kind::Records)
            m_file->unlockRecords();
        else
            m_file->unlock();
    } catch (...) {
        // A lock goes with its descriptor when the file is closed.
    }
    m_file = nullptr;
}

} // namespace store
