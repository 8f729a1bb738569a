#pragma once

#include "BrennickAudioProcessor.h"

#include <chrono>
#include <complex>
#include <Differences.h>
#include <FilterResponse.h>
#include <gtest/gtest.h>
#include <ProcessorTestHelpers.h>
#include <Signals.h>
#include <thread>

namespace brennick::testing
{
namespace ids = BrennickParameters;

using suite::testing::isFinite;

// Sets a parameter to a real (denormalised) value the way a host or control would.
inline void setParameter (BrennickAudioProcessor& processor, ids::Index index, float realValue)
{
    suite::testing::setParameter (processor, ids::paramIDs[index], realValue);
}

inline float rawValue (BrennickAudioProcessor& processor, ids::Index index)
{
    return suite::testing::parameterValue (processor, ids::paramIDs[index]);
}

inline void process (BrennickAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// A copy of `input` run through the processor in blocks of `blockSize`.
inline juce::AudioBuffer<float> processCopy (BrennickAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                             int blockSize)
{
    juce::AudioBuffer<float> output (input);
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        process (processor, block);
    }
    return output;
}

inline juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        suite::testing::fillNoise (buffer, ch, seed + ch, amplitude);
    return buffer;
}

using suite::testing::maxDifference;

// Magnitude of a biquad at `frequency`.
inline double magnitudeAt (const juce::IIRCoefficients& c, double sampleRate, double frequency)
{
    const auto* k = c.coefficients; // b0 b1 b2 a1 a2, normalised
    return suite::testing::biquadMagnitude (k[0], k[1], k[2], 1.0, k[3], k[4], sampleRate, frequency);
}

// Checks that the cabinet holds the embedded response: the processor brings it
// to the device rate while it prepares, so it is in place before the first
// block. The loop is a guard that processes one-sample silent blocks, as a host
// would, should it ever arrive later.
inline void waitForCabinet (BrennickAudioProcessor& processor)
{
    juce::AudioBuffer<float> silence (
        juce::jmax (1, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (processor.getCabinetResponseLength() <= 1)
    {
        ASSERT_LT (std::chrono::steady_clock::now(), deadline) << "the cabinet response never loaded";
        silence.clear();
        process (processor, silence);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Prepares the processor, checks its cabinet, and plays 0.1 s of silence to start
// from a settled chain.
inline void prepareWithCabinet (BrennickAudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.prepareToPlay (sampleRate, blockSize);
    waitForCabinet (processor);

    juce::AudioBuffer<float> silence (
        juce::jmax (1, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
    for (int done = 0; done < (int) (0.1 * sampleRate); done += blockSize)
    {
        silence.clear();
        process (processor, silence);
    }
}
} // namespace brennick::testing
