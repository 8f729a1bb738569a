#pragma once

#include "DegraderCurve.h"

#include <cmath>
#include <juce_audio_processors/juce_audio_processors.h>
#include <limits>

// The degrader: soft clipping (tanh with an input gain, level-compensated by √g),
// quantisation to 2^(bits − 1) levels, or sample-and-hold subsampling.
//
// Subsampling keeps one counter and one held sample for all channels, advanced once
// per channel-sample (channels from the last to the first at each index): with two
// channels and a factor of 2 the right channel plays the left one's previous
// sample. That cross-talk is part of the sound and is kept.
class BitCrusher
{
public:
    BitCrusher() = default;

    // Audio thread, as every call here. "degradation_type" (truncated), "input_gain",
    // "bit_depth" (2^(bits − 1) levels) and "subsamp_factor" (truncated, 1 to 100).
    void setDegradationType (float value) noexcept
    {
        degradationType = (int) value;
        updateCurve();
    }
    void setInputGain (float value) noexcept
    {
        inputGain = value;
        updateCurve();
    }
    void setBitDepth (float bits) noexcept
    {
        quantisationLevels = std::pow (2.0, std::round ((double) bits) - 1.0);
        updateCurve();
    }
    void setSubsamplingFactor (float value) noexcept;

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    // Takes another's settings and where its hold stands: the degrader a switch
    // fades out from carries on from there beside the new one.
    void copyFrom (const BitCrusher& other) noexcept
    {
        degradationType = other.degradationType;
        inputGain = other.inputGain;
        quantisationLevels = other.quantisationLevels;
        subsamplingFactor = other.subsamplingFactor;
        sampleRate = other.sampleRate;
        sampleCounter = other.sampleCounter;
        heldSample = other.heldSample;
        curve = other.curve;
    }

    // Audio thread. Degrades numSamples samples of each channel in place.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // The settings of one block, read once, for the curves that treat each sample on
    // its own (soft clipping and quantisation) and so can run inside another loop.
    using Curve = DegraderCurve::Settings;
    const Curve& getCurve() const noexcept { return curve; }

    // Subsampling from `source` (times `carrier` when there is one) into `held`,
    // which may be `source` itself.
    void subsample (const float* const* source, const float* carrier, float* const* held, int numChannels,
                    int numSamples) noexcept;

    int getDegradationType() const noexcept { return degradationType; }
    float getInputGain() const noexcept { return inputGain; }
    double getQuantisationLevels() const noexcept { return quantisationLevels; }
    unsigned int getSubsamplingFactor() const noexcept { return subsamplingFactor; }
    double getSampleRate() const noexcept { return sampleRate; }
    unsigned int getSampleCounter() const noexcept { return sampleCounter; }
    float getHeldSample() const noexcept { return heldSample; }

private:
    // The curve's settings, worked out again whenever one of them changes.
    void updateCurve() noexcept
    {
        curve = { degradationType, inputGain, std::sqrt (inputGain), (float) quantisationLevels,
                  (float) (1.0 / quantisationLevels) };
    }

    int degradationType = 0;
    float inputGain = 1.0f;
    double quantisationLevels = 8388608.0; // 2^23: 24 bits
    unsigned int subsamplingFactor = 1;

    double sampleRate = 44100.0; // kept for completeness; no curve depends on it

    // Audio thread only. Never reset: the hold carries on across blocks, preparations
    // and factor changes.
    unsigned int sampleCounter = 0;
    float heldSample = 0.0f;

    Curve curve { degradationType, inputGain, std::sqrt (inputGain), (float) quantisationLevels,
                  (float) (1.0 / quantisationLevels) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusher)
};
