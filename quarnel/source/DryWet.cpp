#include "DryWet.h"

#include "QuarnelParameters.h"

#include <cmath>
#include <cstring>

namespace
{
float dryGainFor (float mix) noexcept
{
    return std::sqrt (1.0f - mix);
}

float wetGainFor (float mix) noexcept
{
    return std::sqrt (mix);
}

// out = out · gain, as the framework's buffer gain does it: nothing for 1, a clear
// for 0.
void applyGain (float* samples, int numSamples, float gain) noexcept
{
    if (gain == 1.0f)
        return;
    if (gain == 0.0f)
        juce::FloatVectorOperations::clear (samples, numSamples);
    else
        juce::FloatVectorOperations::multiply (samples, gain, numSamples);
}

// out += source · gain; nothing for 0.
void addWithGain (float* samples, const float* source, int numSamples, float gain) noexcept
{
    if (gain == 0.0f)
        return;
    if (gain == 1.0f)
        juce::FloatVectorOperations::add (samples, source, numSamples);
    else
        juce::FloatVectorOperations::addWithMultiply (samples, source, gain, numSamples);
}
} // namespace

std::uint64_t DryWet::pack (float previousMix, float mix) noexcept
{
    std::uint32_t a, b;
    std::memcpy (&a, &previousMix, sizeof (a));
    std::memcpy (&b, &mix, sizeof (b));
    return (std::uint64_t { a } << 32) | b;
}

void DryWet::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (parameterID == QuarnelParameters::dryWet)
    {
        const auto mix = juce::jlimit (0.0f, 1.0f, newValue);
        const auto previous = latestMix.exchange (mix, std::memory_order_relaxed);
        pendingMixes.store (pack (previous, mix), std::memory_order_release);
    }
}

void DryWet::takePendingChanges() noexcept
{
    const auto pending = pendingMixes.exchange (noPendingMix, std::memory_order_acquire);
    if (pending == noPendingMix)
        return;

    const auto a = (std::uint32_t) (pending >> 32), b = (std::uint32_t) pending;
    float previousMix, mix;
    std::memcpy (&previousMix, &a, sizeof (a));
    std::memcpy (&mix, &b, sizeof (b));

    // Unless the block before already ran with the mix this one replaces, the ramp
    // starts from that mix's gains, as a change made between blocks would.
    previousDryGain = dryGainFor (previousMix);
    previousWetGain = wetGainFor (previousMix);
    dryGain = dryGainFor (mix);
    wetGain = wetGainFor (mix);
    gainsChanged = true;
}

void DryWet::prepare (int numChannels, int numSamples)
{
    if (dryBuffer.getNumChannels() != numChannels || dryBuffer.getNumSamples() != numSamples)
        dryBuffer.setSize (numChannels, numSamples);
}

void DryWet::release()
{
    if (dryBuffer.getNumChannels() > 0 || dryBuffer.getNumSamples() > 0)
        dryBuffer.setSize (0, 0);
}

void DryWet::beginBlock (int blockLength) noexcept
{
    currentBlockLength = blockLength;
    if (! gainsChanged || blockLength <= 0)
        return;

    wetRampGain = previousWetGain;
    dryRampGain = previousDryGain;
    wetRampStep = (wetGain - previousWetGain) / (float) blockLength;
    dryRampStep = (dryGain - previousDryGain) / (float) blockLength;
}

void DryWet::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    auto* const* dry = dryBuffer.getArrayOfWritePointers();

    if (! gainsChanged)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            applyGain (channels[ch], numSamples, wetGain);
        for (int ch = numChannels; --ch >= 0;)
            addWithGain (channels[ch], dry[ch], numSamples, dryGain);
        return;
    }

    // Linear ramps, the gain stepping after each sample; a ramp between equal gains
    // is a plain gain.
    auto wetEnd = wetRampGain;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (previousWetGain == wetGain)
        {
            applyGain (channels[ch], numSamples, wetGain);
            continue;
        }

        auto gain = wetRampGain;
        for (int i = 0; i < numSamples; ++i)
        {
            channels[ch][i] *= gain;
            gain += wetRampStep;
        }
        wetEnd = gain;
    }

    auto dryEnd = dryRampGain;
    for (int ch = numChannels; --ch >= 0;)
    {
        if (previousDryGain == dryGain)
        {
            addWithGain (channels[ch], dry[ch], numSamples, dryGain);
            continue;
        }

        auto gain = dryRampGain;
        for (int i = 0; i < numSamples; ++i)
        {
            channels[ch][i] += gain * dry[ch][i];
            gain += dryRampStep;
        }
        dryEnd = gain;
    }

    // With no channel the ramp still moves on, so the next slice starts where it
    // should.
    if (numChannels == 0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            wetEnd += wetRampStep;
            dryEnd += dryRampStep;
        }
    }

    wetRampGain = wetEnd;
    dryRampGain = dryEnd;
}

void DryWet::endBlock() noexcept
{
    // An empty block keeps the ramp for the next one instead of jumping.
    if (currentBlockLength > 0)
        gainsChanged = false;
}
