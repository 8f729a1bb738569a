#include "BitCrusher.h"

#include "QuarnelParameters.h"
#include "SoftClipCurve.h"

#include <cmath>
#include <limits>

void BitCrusher::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    namespace ids = QuarnelParameters;

    if (parameterID == ids::degradationType)
        degradationType.store ((int) newValue, std::memory_order_relaxed);

    if (parameterID == ids::inputGain)
        inputGain.store (newValue, std::memory_order_relaxed);

    if (parameterID == ids::bitDepth)
        quantisationLevels.store (std::pow (2.0, (double) newValue - 1.0), std::memory_order_relaxed);

    // A factor of 0 would divide by zero; the parameter never goes below 1.
    if (parameterID == ids::subsamplingFactor)
        subsamplingFactor.store ((unsigned int) juce::jlimit (1.0f, 100.0f, newValue), std::memory_order_relaxed);
}

void BitCrusher::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    switch (degradationType.load (std::memory_order_relaxed))
    {
        case QuarnelParameters::softClipping: softClip (channels, numChannels, numSamples); break;
        case QuarnelParameters::quantisation: quantise (channels, numChannels, numSamples); break;
        case QuarnelParameters::aliasing: subsample (channels, numChannels, numSamples); break;
        default:
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (channels[ch], numSamples);
            break;
    }
}

void BitCrusher::softClip (float* const* channels, int numChannels, int numSamples) const noexcept
{
    const auto gain = inputGain.load (std::memory_order_relaxed);
    const auto compensation = std::sqrt (gain);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = channels[ch];
        for (int i = 0; i < numSamples; ++i)
            samples[i] = SoftClipCurve::tanh (gain * samples[i]) / compensation;
    }
}

void BitCrusher::quantise (float* const* channels, int numChannels, int numSamples) const noexcept
{
    const auto levels = quantisationLevels.load (std::memory_order_relaxed);

    // Rounded to the nearest whole step, ties to even, and held within the 32-bit
    // integer range, so a loud sample saturates instead of wrapping.
    constexpr auto lowest = (double) std::numeric_limits<int>::min();
    constexpr auto highest = (double) std::numeric_limits<int>::max();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = channels[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            auto steps = std::nearbyint ((double) samples[i] * levels);
            steps = steps < lowest ? lowest : steps > highest ? highest : steps;
            samples[i] = (float) (steps / levels);
        }
    }
}

void BitCrusher::subsample (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto factor = subsamplingFactor.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = numChannels; --ch >= 0;)
        {
            ++sampleCounter;
            if (sampleCounter % factor == 0)
                heldSample = channels[ch][i];
            channels[ch][i] = heldSample;
        }
    }

    // A held sample that is not a number would be repeated into the next block.
    if (! std::isfinite (heldSample))
        heldSample = 0.0f;
}
