#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Equal-power dry/wet mix: keeps a copy of the dry block and blends it back in with
// gains √(1 − mix) and √mix, each ramped over 20 ms.
class DryWetBlender
{
public:
    static constexpr int maxChannels = 2;

    void setMix (float newMix) noexcept;
    void prepare (double sampleRate, int maximumBlockSize);
    void release();

    // Copies up to two channels of the block into the dry buffer.
    void storeDry (const juce::AudioBuffer<float>& block) noexcept;

    // block = wetGain · block + dryGain · dry copy.
    void blend (juce::AudioBuffer<float>& block) noexcept;

    // The whole output stage of a block: outputGain · (wetGain · modulator · block
    // + dryGain · block). While no gain ramps, one pass without the dry copy;
    // otherwise storeDry, the product, blend and the output gain in turn, with
    // the same result either way.
    void modulateAndBlend (juce::AudioBuffer<float>& block, const float* modulator,
                           juce::SmoothedValue<float>& outputGain) noexcept;

    float getMix() const noexcept { return mix; }
    float getDryGain() const noexcept { return dryGain.getCurrentValue(); }
    float getWetGain() const noexcept { return wetGain.getCurrentValue(); }

private:
    float mix = 0.5f;
    juce::SmoothedValue<float> dryGain { 0.0f };
    juce::SmoothedValue<float> wetGain { 0.0f };
    juce::AudioBuffer<float> dryBuffer;
};
