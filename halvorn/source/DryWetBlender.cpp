#include "DryWetBlender.h"

#include <cmath>

void DryWetBlender::setMix (float newMix) noexcept
{
    mix = newMix;
    dryGain.setTargetValue (std::sqrt (1.0f - mix));
    wetGain.setTargetValue (std::sqrt (mix));
}

void DryWetBlender::prepare (double sampleRate, int maximumBlockSize)
{
    dryBuffer.setSize (maxChannels, maximumBlockSize);
    dryBuffer.clear();
    dryGain.reset (sampleRate, 0.02);
    wetGain.reset (sampleRate, 0.02);
    setMix (mix);
}

void DryWetBlender::release()
{
    dryBuffer.setSize (0, 0);
}

void DryWetBlender::storeDry (const juce::AudioBuffer<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();
    for (int ch = 0; ch < juce::jmin (block.getNumChannels(), dryBuffer.getNumChannels()); ++ch)
        dryBuffer.copyFrom (ch, 0, block, ch, 0, numSamples);
}

void DryWetBlender::blend (juce::AudioBuffer<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();
    const auto numChannels = juce::jmin (block.getNumChannels(), dryBuffer.getNumChannels());

    wetGain.applyGain (block, numSamples);

    // Only the channels in use are ramped, but the ramp advances the same
    // whatever their number.
    juce::AudioBuffer<float> dry (dryBuffer.getArrayOfWritePointers(), numChannels, numSamples);
    dryGain.applyGain (dry, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        block.addFrom (ch, 0, dry, ch, 0, numSamples);
}

void DryWetBlender::modulateAndBlend (juce::AudioBuffer<float>& block, const float* modulator,
                                      juce::SmoothedValue<float>& outputGain) noexcept
{
    const auto numSamples = block.getNumSamples();
    const auto numChannels = block.getNumChannels();
    const auto wet = wetGain.getTargetValue();
    const auto dry = dryGain.getTargetValue();
    const auto output = outputGain.getTargetValue();

    // Each product is the one the separate passes would form, in the same order; a
    // gain of exactly 1 multiplies exactly. A gain of exactly 0 clears in those
    // passes (also the sign of a zero), so it takes them.
    const bool steady = ! wetGain.isSmoothing() && ! dryGain.isSmoothing() && ! outputGain.isSmoothing() &&
                        wet != 0.0f && dry != 0.0f && output != 0.0f && numChannels <= dryBuffer.getNumChannels();

    if (steady)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = block.getWritePointer (ch);
            for (int n = 0; n < numSamples; ++n)
                samples[n] = ((samples[n] * modulator[n]) * wet + samples[n] * dry) * output;
        }
        return;
    }

    storeDry (block);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::multiply (block.getWritePointer (ch), modulator, numSamples);
    blend (block);
    outputGain.applyGain (block, numSamples);
}
