#include <PendingValues.h>

#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
using Taken = std::vector<std::pair<int, float>>;

template <int n> Taken takeAll (suite::PendingValues<n>& pending)
{
    Taken taken;
    pending.take ([&taken] (int slot, float value) { taken.emplace_back (slot, value); });
    return taken;
}
} // namespace

TEST (SuitePendingValues, HandsOnTheNewestValuePerSlotOnceInSlotOrder)
{
    suite::PendingValues<32> pending;
    EXPECT_TRUE (takeAll (pending).empty());

    pending.post (31, 1.0f);
    pending.post (3, 2.0f);
    pending.post (0, 3.0f);
    pending.post (3, 4.0f);  // the newest counts
    pending.post (-1, 5.0f); // outside the slots: dropped
    pending.post (32, 6.0f);

    EXPECT_EQ (takeAll (pending), (Taken { { 0, 3.0f }, { 3, 4.0f }, { 31, 1.0f } }));
    EXPECT_TRUE (takeAll (pending).empty()) << "each value is handed on once";

    pending.post (3, 7.0f);
    EXPECT_EQ (takeAll (pending), (Taken { { 3, 7.0f } }));
}

TEST (SuitePendingValues, AWriterOnAnotherThreadIsNeverLost)
{
    // One thread posts rising values to two slots while this one takes: every take
    // sees values no older than the last one, and the last values posted arrive.
    suite::PendingValues<2> pending;
    constexpr int count = 20000;
    std::thread writer (
        [&pending]
        {
            for (int i = 1; i <= count; ++i)
            {
                pending.post (0, (float) i);
                pending.post (1, (float) -i);
            }
        });

    float last[2] { 0.0f, 0.0f };
    auto takeAndCheck = [&]
    {
        pending.take (
            [&] (int slot, float value)
            {
                const auto magnitude = slot == 0 ? value : -value;
                EXPECT_GE (magnitude, last[slot]) << "slot " << slot;
                last[slot] = magnitude;
            });
    };
    // The last values posted set their bits after they are stored, so a take sees
    // them at last.
    while (last[0] < (float) count || last[1] < (float) count)
    {
        takeAndCheck();
        std::this_thread::yield();
    }
    writer.join();

    // A value stored just before a take may have its bit set again just after it:
    // it is handed on twice, which the setters it feeds take in their stride.
    for (const auto& [slot, value] : takeAll (pending))
        EXPECT_EQ (std::abs (value), (float) count) << "slot " << slot;
}
