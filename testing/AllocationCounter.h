#pragma once

#include <cstddef>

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
} // namespace suite::testing
