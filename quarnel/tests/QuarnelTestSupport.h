#pragma once

#include "QuarnelAudioProcessor.h"

#include <cmath>
#include <Differences.h>
#include <gtest/gtest.h>
#include <ProcessorTestHelpers.h>
#include <Signals.h>

namespace quarnel::testing
{
using suite::testing::parameterValue;
using suite::testing::setParameter;

inline juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        suite::testing::fillNoise (buffer, ch, seed + ch, amplitude);
    return buffer;
}

// Runs `input` through the processor in blocks of `blockSize`, each with the MIDI
// events of `midi` that fall in it (positions from the start of the whole signal).
inline juce::AudioBuffer<float> render (QuarnelAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        int blockSize, const juce::MidiBuffer& midi = {})
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer blockMidi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        blockMidi.clear();
        blockMidi.addEvents (midi, start, n, -start);
        processor.processBlock (block, blockMidi);
    }
    return output;
}

using suite::testing::maxDifference;

inline double noteToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}
} // namespace quarnel::testing
