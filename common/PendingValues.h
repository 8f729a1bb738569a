#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace suite
{
// Hands parameter values from any thread to the audio thread without a lock: the
// newest value per slot and one bit per slot with a value waiting. post() may be
// called from any thread, the audio thread included (a host's automation arrives
// there); take() runs on the audio thread, at the start of a block, and hands each
// waiting value on once, in slot order. Values posted between two takes collapse
// into the newest.
template <int numSlots> class PendingValues
{
public:
    static_assert (numSlots > 0 && numSlots <= 32, "one bit per slot in a 32-bit mask");

    void post (int slot, float value) noexcept
    {
        if (slot < 0 || slot >= numSlots)
            return;
        values[(size_t) slot].store (value, std::memory_order_relaxed);
        waiting.fetch_or (std::uint32_t { 1 } << slot, std::memory_order_release);
    }

    // apply (slot, value) for every slot with a value waiting.
    template <typename Apply> void take (Apply&& apply) noexcept
    {
        // Most blocks have nothing waiting: a plain look costs less than the exchange.
        // A value posted meanwhile is taken at the next block, as it would be anyway.
        if (waiting.load (std::memory_order_relaxed) == 0)
            return;
        const auto mask = waiting.exchange (0, std::memory_order_acquire);
        for (int slot = 0; mask != 0 && slot < numSlots; ++slot)
            if ((mask & (std::uint32_t { 1 } << slot)) != 0)
                apply (slot, values[(size_t) slot].load (std::memory_order_relaxed));
    }

private:
    std::array<std::atomic<float>, (size_t) numSlots> values {};
    std::atomic<std::uint32_t> waiting { 0 };
};
} // namespace suite
