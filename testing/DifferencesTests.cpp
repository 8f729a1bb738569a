/*
 * Checks the comparison helpers for rendered audio against small stereo buffers with known
 * differences. Each table row goes first through the single-sample comparison, then as the last
 * right-channel sample through the pointer, channel, range and whole-buffer forms. A second test
 * fixes which frame is reported at several tolerances.
 */
#include "Differences.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
using namespace suite::testing;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The length comes from `left` alone, so `right` must have as many samples: a longer one would
// write past the end, a shorter one leave samples unset.
juce::AudioBuffer<float> buffer (std::initializer_list<float> left, std::initializer_list<float> right)
{
    juce::AudioBuffer<float> b (2, (int) left.size());
    int i = 0;
    for (auto x : left)
        b.setSample (0, i++, x);
    i = 0;
    for (auto x : right)
        b.setSample (1, i++, x);
    return b;
}
} // namespace

// A non-finite sample on either side, in any channel, is an infinite difference and
// the first difference, whatever the tolerance; finite samples compare plainly.
TEST (Differences, NonFiniteSamplesNeverMatch)
{
    struct Case
    {
        const char* name;
        float a, b;
        float expected;
    };
    const Case cases[] {
        { "equal", 0.25f, 0.25f, 0.0f },
        { "finite", 0.25f, -0.5f, 0.75f },
        { "NaN on the left", notANumber, 0.0f, infinity },
        { "NaN on the right", 0.0f, notANumber, infinity },
        { "NaN on both", notANumber, notANumber, infinity },
        { "+inf on the left", infinity, 0.0f, infinity },
        { "-inf on the right", 0.0f, -infinity, infinity },
        { "the same infinity", infinity, infinity, infinity },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Exact equality holds because 0.25, -0.5 and 0.75 have exact binary forms and infinity
        // equals itself.
        EXPECT_EQ (sampleDifference (c.a, c.b), c.expected);

        // The odd sample in the right channel, late in the block, behind matching ones.
        const auto a = buffer ({ 0.1f, 0.2f, 0.3f, 0.4f }, { 0.1f, 0.2f, 0.3f, c.a });
        const auto b = buffer ({ 0.1f, 0.2f, 0.3f, 0.4f }, { 0.1f, 0.2f, 0.3f, c.b });
        EXPECT_EQ (maxAbsDifference (a.getReadPointer (1), b.getReadPointer (1), 4), c.expected);
        // With four arguments the numbers are channels; with five, as below, they are start frames
        // and a length.
        EXPECT_EQ (maxDifference (a, 1, b, 1), c.expected);
        EXPECT_EQ (maxDifference (a, 0, b, 0, 4), c.expected);
        EXPECT_EQ (maxDifference (a, b), c.expected);
        EXPECT_EQ (maxDifference (a, 0, b, 0), 0.0f) << "the left channels match";
        // The finite row differs by 0.75, under 1000, so it gives -1; an infinite difference gives
        // frame 3.
        EXPECT_EQ (firstDifference (a, b, 1000.0f), c.expected > 1000.0f ? 3 : -1);
    }
}

TEST (Differences, FirstDifferenceIsTheEarliestFrameOverTheTolerance)
{
    const auto a = buffer ({ 0.0f, 0.0f, 0.5f, 0.0f }, { 0.0f, 0.1f, 0.0f, 0.0f });
    const auto b = buffer ({ 0.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (firstDifference (a, b, 0.05f), 1);
    EXPECT_EQ (firstDifference (a, b, 0.2f), 2);
    // A difference equal to the tolerance still matches: 0.5 is not over 0.5.
    EXPECT_EQ (firstDifference (a, b, 0.5f), -1);
    EXPECT_FLOAT_EQ (maxDifference (a, b, 3), 0.0f);
    EXPECT_FLOAT_EQ (maxDifference (a, b, 2), 0.5f);
}
