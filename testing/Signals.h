/*
 * Fills one channel of a caller-sized buffer with a repeatable test signal, overwriting its
 * samples and leaving other channels alone.
 */
#pragma once

#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>

namespace suite::testing
{
// Phase follows startIndex + i, so a tone runs on across blocks: after a first block of 256
// samples, pass 256.
inline void fillSine (juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
                      float amplitude = 0.5f, int startIndex = 0)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (channel, i,
                          amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency *
                                                        (startIndex + i) / sampleRate));
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, int channel, juce::int64 seed, float amplitude = 0.5f)
{
    // Equal seeds give equal noise; channels that must differ need different seeds.
    juce::Random random (seed);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (channel, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}

inline void fillConstant (juce::AudioBuffer<float>& buffer, int channel, float value)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (channel, i, value);
}

inline void fillImpulse (juce::AudioBuffer<float>& buffer, int channel, int position = 0, float amplitude = 1.0f)
{
    // Zeroed first, as setSample writes a single sample; position must lie inside the buffer, so
    // it cannot be empty.
    buffer.clear (channel, 0, buffer.getNumSamples());
    buffer.setSample (channel, position, amplitude);
}

} // namespace suite::testing
