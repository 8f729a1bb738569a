#pragma once

#include <cstddef>
#include <initializer_list>

namespace suite::testing
{
// Counts heap allocations made by the current thread while an instance is alive.
// The test executable replaces the global operator new, so every allocation,
// including those inside the standard library and JUCE, is seen.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    std::size_t getCount() const noexcept;

private:
    std::size_t countAtStart;
    bool wasCounting;
};

// Counts the mutexes the current thread locks (pthread_mutex_lock: std::mutex,
// juce::CriticalSection, the framework's waits) while an instance is alive, but for
// those `allowed` names, the locks a processor is known to take. The test executable
// replaces pthread_mutex_lock as it replaces malloc; in the ThreadSanitizer build,
// whose own replacement must see every lock, nothing is counted (see `isActive`).
class ScopedLockCounter
{
public:
    explicit ScopedLockCounter (std::initializer_list<const void*> allowed = {}) noexcept;
    ~ScopedLockCounter();

    ScopedLockCounter (const ScopedLockCounter&) = delete;
    ScopedLockCounter& operator= (const ScopedLockCounter&) = delete;

    // Leaves one more lock out of the count, while this counter lives.
    void allow (const void* mutex) noexcept;

    std::size_t getCount() const noexcept;

    // Up to this many allowed locks at a time.
    static constexpr int maxAllowed = 8;

    static constexpr bool isActive() noexcept
    {
#if defined(__SANITIZE_THREAD__)
        return false;
#else
        return true;
#endif
    }

private:
    std::size_t countAtStart;
    bool wasCounting;
    int allowedBefore;
};
} // namespace suite::testing
