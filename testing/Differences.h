#pragma once

#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>
#include <limits>

// Comparisons of rendered audio. A NaN or infinite sample on either side is as far
// from anything as a sample can be: a plain |a - b| is NaN there, and NaN loses
// every comparison, so an output full of NaN would otherwise match everything.
namespace suite::testing
{
inline float sampleDifference (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return std::numeric_limits<float>::infinity();
    return std::abs (a - b);
}

inline float maxAbsDifference (const float* a, const float* b, int numSamples)
{
    float worst = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        worst = std::max (worst, sampleDifference (a[i], b[i]));
    return worst;
}

// One channel of each buffer, over the length they share.
inline float maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b,
                            int channelB)
{
    const auto n = juce::jmin (a.getNumSamples(), b.getNumSamples());
    return maxAbsDifference (a.getReadPointer (channelA), b.getReadPointer (channelB), n);
}

// Every channel the buffers share, `numSamples` from each start.
inline float maxDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b,
                            int bStart, int numSamples)
{
    jassert (aStart + numSamples <= a.getNumSamples() && bStart + numSamples <= b.getNumSamples());
    float worst = 0.0f;
    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        worst = std::max (worst,
                          maxAbsDifference (a.getReadPointer (ch, aStart), b.getReadPointer (ch, bStart), numSamples));
    return worst;
}

// Every channel the buffers share, from sample `from` to the end of the shorter.
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    const auto length = juce::jmin (a.getNumSamples(), b.getNumSamples());
    return from >= length ? 0.0f : maxDifference (a, from, b, from, length - from);
}

// The first frame at which any shared channel differs by more than `tolerance`
// (a non-finite sample always does), or -1.
inline int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance)
{
    const auto length = juce::jmin (a.getNumSamples(), b.getNumSamples());
    const auto channels = juce::jmin (a.getNumChannels(), b.getNumChannels());
    for (int n = 0; n < length; ++n)
        for (int ch = 0; ch < channels; ++ch)
            if (! (sampleDifference (a.getSample (ch, n), b.getSample (ch, n)) <= tolerance))
                return n;
    return -1;
}
} // namespace suite::testing
