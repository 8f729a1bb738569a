#include "WaveOscillator.h"

#include <cmath>

namespace
{
// 2π rounded to single precision, then used in double arithmetic.
constexpr double twoPi = (double) juce::MathConstants<float>::twoPi;

// The largest single-precision value below 1, so a held value never reaches +1.
constexpr float largestBelowOne = 1.0f - 1.0f / 8388608.0f;
} // namespace

void WaveOscillator::prepare (double sampleRate) noexcept
{
    samplePeriod = 1.0 / sampleRate;
    rate.reset (sampleRate, 0.01);
}

void WaveOscillator::updateSync (double bpm, double ppqPosition, bool isPlaying) noexcept
{
    if (! synced)
        return;

    // A tempo or position that is not a number, or a tempo that is not positive,
    // would stall the phase or drive it out of its range; such values are ignored
    // and the last good tempo stays in force.
    if (std::isfinite (bpm) && bpm > 0.0)
        syncedIncrement = (float) (bpm / 60.0 / (double) syncLength * samplePeriod);

    if (isPlaying && std::isfinite (ppqPosition))
    {
        // Count-in positions are negative; wrap them into the cycle so the waveform
        // never leaves its range.
        const auto position = std::fmod (ppqPosition, (double) syncLength) / (double) syncLength;
        phase = position - std::floor (position);
    }
}

double WaveOscillator::currentWaveValue() noexcept
{
    switch (waveform)
    {
        case sinusoid: return std::sin (twoPi * phase);
        case triangular: return 4.0 * std::abs (phase - 0.5) - 1.0;
        case sawUp: return 2.0 * phase - 1.0;
        case sawDown: return 1.0 - 2.0 * phase;
        case square: return phase > 0.5 ? 1.0 : (phase < 0.5 ? -1.0 : 0.0);
        case sampleAndHold:
            if (lastPhase > phase)
                heldValue = 2.0f * std::min (random.nextFloat(), largestBelowOne) - 1.0f;
            return heldValue;
        default: return 0.0;
    }
}

void WaveOscillator::renderLfo (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int n = 0; n < numSamples; ++n)
    {
        const auto value = (double) (float) currentWaveValue();
        lastPhase = phase;

        // The glide advances every sample, synced or not, so it never stalls.
        const auto currentRate = rate.getNextValue();
        const auto step = synced ? (double) syncedIncrement : currentRate * samplePeriod;
        phase = wrap (phase + step);

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][n] = value;
    }
}

void WaveOscillator::renderCarrier (const double* frequencies, juce::AudioBuffer<float>& buffer,
                                    int numSamples) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int n = 0; n < numSamples; ++n)
    {
        const auto value = (float) std::sin (twoPi * phase);
        phase = wrap (phase + frequencies[n] * samplePeriod);

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][n] = value;
    }
}
