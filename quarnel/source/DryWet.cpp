#include "DryWet.h"

#include <cmath>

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

void DryWet::setMix (float mix) noexcept
{
    mix = juce::jlimit (0.0f, 1.0f, mix);

    // The ramp starts where the sound is: the gains the last block ended with. A
    // mix passed over between two blocks is never heard.
    previousDryGain = dryGainInForce;
    previousWetGain = wetGainInForce;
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
