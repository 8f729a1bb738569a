#pragma once

#include "VantrelAudioProcessor.h"

#include <complex>
#include <Differences.h>
#include <FilterResponse.h>
#include <gtest/gtest.h>
#include <memory>
#include <ParameterSetting.h>
#include <Signals.h>

namespace vantrel::testing
{
// Sets a parameter to a real (denormalised) value the way a host or control would:
// through the parameter, which notifies the processor's listener.
using suite::testing::setParameter;

inline float rawValue (VantrelAudioProcessor& processor, const char* id)
{
    return processor.getParameterTree().getRawParameterValue (id)->load();
}

inline void process (VantrelAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// A copy of `input` run through the processor.
inline juce::AudioBuffer<float> processCopy (VantrelAudioProcessor& processor, const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> buffer (input);
    process (processor, buffer);
    return buffer;
}

inline juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        suite::testing::fillNoise (buffer, ch, seed + ch, amplitude);
    return buffer;
}

using suite::testing::maxDifference;

// Peaking filter magnitude at `frequency`, in double precision from the design
// formula: A = √gain, ω0 = 2π f0 / fs, α = sin ω0 / 2Q,
// H(z) = (1 + αA − 2cos ω0 z⁻¹ + (1 − αA) z⁻²) / (1 + α/A − 2cos ω0 z⁻¹ + (1 − α/A) z⁻²).
inline double peakingMagnitude (double sampleRate, double centre, double q, double gainFactor, double frequency)
{
    const auto a = std::sqrt (gainFactor);
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * centre / sampleRate;
    const auto alpha = std::sin (w0) / (2.0 * q);
    const auto c = -2.0 * std::cos (w0);

    return suite::testing::biquadMagnitude (1.0 + alpha * a, c, 1.0 - alpha * a, 1.0 + alpha / a, c, 1.0 - alpha / a,
                                            sampleRate, frequency);
}

// Output RMS over input RMS of a sine at `frequency`, measured on the last quarter
// of one second, once the filters have settled. `run` processes a mono buffer.
template <typename Run> double measureSineGain (double sampleRate, double frequency, Run&& run)
{
    const auto length = (int) sampleRate;
    juce::AudioBuffer<float> input (1, length);
    suite::testing::fillSine (input, 0, frequency, sampleRate, 0.25f);

    juce::AudioBuffer<float> output (input);
    run (output);

    const auto start = length * 3 / 4;
    const auto count = length - start;
    return (double) output.getRMSLevel (0, start, count) / (double) input.getRMSLevel (0, start, count);
}
} // namespace vantrel::testing
