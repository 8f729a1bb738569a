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
