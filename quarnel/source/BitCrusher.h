#pragma once

#include "SoftClipCurve.h"

#include <atomic>
#include <limits>
#include <juce_audio_processors/juce_audio_processors.h>

// The degrader: soft clipping (tanh with an input gain, level-compensated by √g),
// quantisation to 2^(bits − 1) levels, or sample-and-hold subsampling.
//
// Subsampling keeps one counter and one held sample for all channels, advanced once
// per channel-sample (channels from the last to the first at each index): with two
// channels and a factor of 2 the right channel plays the left one's previous
// sample. That cross-talk is part of the sound and is kept.
class BitCrusher : public juce::AudioProcessorValueTreeState::Listener
{
public:
    BitCrusher() = default;
    ~BitCrusher() override = default;

    // Any thread: "degradation_type", "input_gain", "bit_depth", "subsamp_factor".
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    // Audio thread. Degrades numSamples samples of each channel in place.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // The settings of one block, read once, for the curves that treat each sample on
    // its own (soft clipping and quantisation) and so can run inside another loop.
    struct Curve
    {
        int type;
        float gain, compensation;
        // 2^(bits − 1) and its inverse, both exact.
        float levelsFloat, stepFloat;
    };
    Curve getCurve() const noexcept;

    // Subsampling from `source` (times `carrier` when there is one) into `held`,
    // which may be `source` itself.
    void subsample (const float* const* source, const float* carrier, float* const* held, int numChannels,
                    int numSamples) noexcept;
    static float softClip (float x, const Curve& curve) noexcept;
    static float quantise (float x, const Curve& curve) noexcept;

    int getDegradationType() const noexcept { return degradationType.load (std::memory_order_relaxed); }
    float getInputGain() const noexcept { return inputGain.load (std::memory_order_relaxed); }
    double getQuantisationLevels() const noexcept { return quantisationLevels.load (std::memory_order_relaxed); }
    unsigned int getSubsamplingFactor() const noexcept { return subsamplingFactor.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }
    unsigned int getSampleCounter() const noexcept { return sampleCounter; }
    float getHeldSample() const noexcept { return heldSample; }

private:

    // Set from any thread, read once per block.
    std::atomic<int> degradationType { 0 };
    std::atomic<float> inputGain { 1.0f };
    std::atomic<double> quantisationLevels { 8388608.0 }; // 2^23: 24 bits
    std::atomic<unsigned int> subsamplingFactor { 1 };

    double sampleRate = 44100.0; // kept for completeness; no curve depends on it

    // Audio thread only. Never reset: the hold carries on across blocks, preparations
    // and factor changes.
    unsigned int sampleCounter = 0;
    float heldSample = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusher)
};

inline float BitCrusher::softClip (float x, const Curve& curve) noexcept
{
    return SoftClipCurve::tanh (curve.gain * x) / curve.compensation;
}

inline float BitCrusher::quantise (float x, const Curve& curve) noexcept
{
    // Rounded to the nearest whole step, ties to even, and held within the 32-bit
    // integer range, so a loud sample saturates instead of wrapping.
    //
    // The levels are a power of two, so scaling by them and back is exact in single
    // precision, and the whole step is found there: below 2^23 adding and taking
    // away 2^23 rounds as the FPU does (ties to even), above it every float is whole
    // already. The same steps as in double precision, four lanes at a time.
    constexpr auto twoTo23 = 8388608.0f;
    constexpr auto twoTo31 = 2147483648.0f;

    const auto scaled = x * curve.levelsFloat;
    const auto size = std::abs (scaled);
    const auto whole = size < twoTo23 ? (size + twoTo23) - twoTo23 : size;
    auto steps = std::copysign (whole, scaled);
    steps = steps < -twoTo31 ? -twoTo31 : steps > twoTo31 ? twoTo31 : steps;
    return steps * curve.stepFloat;
}
