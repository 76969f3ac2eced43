#pragma once

#include "FileSystem.h"

#include <functional>
#include <utility>

namespace store
{

// How long a write waits for another program's lock before it gives up.
inline constexpr int DefaultLockTimeoutMs = 10000;

// Tries `attempt` until it succeeds or timeoutMs have passed; false then.
bool waitFor(const std::function<bool()>& attempt, int timeoutMs);

// An advisory lock on an open file, held until the guard ends, whatever ends it.
class LockGuard
{
public:
    enum class Kind {
        Shared,    // the folder's lock, as readers take it
        Exclusive, // the folder's lock, as a writer takes it
        Records,   // a POSIX write lock over a whole table, as other dBASE programs take
    };
    LockGuard() = default;
    ~LockGuard() { release(); }
    LockGuard(LockGuard&& other) noexcept
        : m_file(std::exchange(other.m_file, nullptr)), m_kind(other.m_kind)
    {
    }
    LockGuard& operator=(LockGuard&& other) noexcept
    {
        if (this != &other) {
            release();
            m_file = std::exchange(other.m_file, nullptr);
            m_kind = other.m_kind;
        }
        return *this;
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    // Waits up to timeoutMs; false, holding nothing, when another program still holds a lock
    // that conflicts. Errors of the file layer raise StoreError.
    bool take(File& file, Kind kind, int timeoutMs);
    void release() noexcept;
    bool held() const { return m_file != nullptr; }
    Kind kind() const { return m_kind; }

private:
    File* m_file = nullptr;
    Kind m_kind = Kind::Shared;
};

} // namespace store
