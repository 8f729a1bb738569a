#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Constant-power mix of the processed signal with the clean copy taken before it:
// wet √m, dry √(1 − m). A new mix ramps both gains linearly across the next block,
// from the gains the last block ended with.
class DryWet
{
public:
    DryWet() = default;

    // Sizes the clean copy; its contents are not cleared.
    void prepare (int numChannels, int numSamples);
    void release();

    // Audio thread, between blocks ("drywet", clamped to [0, 1]): the mix the next
    // block ramps to from the gains in force (before the first block: the
    // constructed ones). Only the newest counts: however many moves come before a
    // block, it ramps from the gains in force to the last one.
    void setMix (float mix) noexcept;

    // The clean copy, numChannels × the prepared block size.
    float* const* getDryChannels() noexcept { return dryBuffer.getArrayOfWritePointers(); }
    int getNumDryChannels() const noexcept { return dryBuffer.getNumChannels(); }
    int getPreparedSamples() const noexcept { return dryBuffer.getNumSamples(); }

    // A block may be mixed in slices: beginBlock with the whole block's length, then
    // process for each slice in order (the clean copy holding that slice from
    // sample 0), then endBlock. The gains ramp across the whole block, exactly as
    // one pass over it would.
    void beginBlock (int blockLength) noexcept
    {
        currentBlockLength = blockLength;
        if (! gainsChanged || blockLength <= 0)
            return;

        wetRampGain = previousWetGain;
        dryRampGain = previousDryGain;
        wetRampStep = (wetGain - previousWetGain) / (float) blockLength;
        dryRampStep = (dryGain - previousDryGain) / (float) blockLength;
    }
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    void endBlock() noexcept
    {
        // An empty block keeps the ramp for the next one instead of jumping.
        if (currentBlockLength > 0)
        {
            gainsChanged = false;
            dryGainInForce = dryGain;
            wetGainInForce = wetGain;
        }
    }

    float getDryGain() const noexcept { return dryGain; }
    float getWetGain() const noexcept { return wetGain; }
    float getPreviousDryGain() const noexcept { return previousDryGain; }
    float getPreviousWetGain() const noexcept { return previousWetGain; }
    bool haveGainsChanged() const noexcept { return gainsChanged; }

private:
    juce::AudioBuffer<float> dryBuffer;
    float dryGain = 0.70710677f;
    float wetGain = 0.70710677f;
    float previousDryGain = 0.0f;
    float previousWetGain = 0.0f;
    bool gainsChanged = true;

    // The gains the last samples mixed ended with; until a block has played, the
    // constructed ones.
    float dryGainInForce = 0.70710677f;
    float wetGainInForce = 0.70710677f;

    // Ramp of the block being mixed: the gains at the start of the next slice, and
    // their step per sample.
    float wetRampGain = 0.0f, wetRampStep = 0.0f;
    float dryRampGain = 0.0f, dryRampStep = 0.0f;
    int currentBlockLength = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DryWet)
};
