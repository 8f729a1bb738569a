#pragma once

#include "HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>
#include <vector>

// A static nonlinearity run at about 192 kHz whatever the device rate, through
// cascaded half-band FIR stages. Two curves: "Solid", a symmetric tanh whose
// level rises with the drive, and "Valve", an asymmetric biased curve. The drive
// glides to each new target over 10 ms at the oversampled rate.
class Waveshaper
{
public:
    enum Type
    {
        solid = 0,
        valve = 1
    };

    void setDrive (float value) noexcept { drive.setTargetValue (value); }
    // Truncated toward zero when used: 0 "Solid", 1 "Valve", anything else passes.
    // Once prepared, a new curve cross-fades in from the one heard over 10 ms at the
    // oversampled rate.
    void setType (float value) noexcept;

    // Rebuilds the oversampler for the given rate, block size and channels, and
    // lets the drive jump to its target.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears the oversampler's filters.
    void reset() noexcept;

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    // The curves for one sample x and drive a, before the ±0.9999 limit.
    static float solidCurve (float x, float a) noexcept;
    static float valveCurve (float x, float a) noexcept;

    // Bias of the "Valve" curve.
    static constexpr float valveBias = -0.025f;

    float getDriveTarget() const noexcept { return drive.getTargetValue(); }
    float getCurrentDrive() const noexcept { return drive.getCurrentValue(); }
    int getDriveRampSteps() const noexcept;
    float getType() const noexcept { return type; }
    int getFactor() const noexcept { return factor; }
    double getOversampledRate() const noexcept { return oversampledRate; }
    // The real ratio: the power of two at or below the factor.
    int getOversamplingRatio() const noexcept;
    float getLatencyInSamples() const noexcept;
    bool isPrepared() const noexcept { return oversampler.isPrepared(); }

private:
    static int curveOf (float value) noexcept { return std::abs (value) < 1.0e9f ? (int) value : -1; }

    // The curve on oversampled samples while the drive glides, one step a sample.
    void applyGliding (int curveType, float* samples, size_t numSamples) noexcept;

    double oversampledRate = 0.0;
    double sampleRate = 0.0;
    juce::uint32 maximumBlockSize = 0;
    juce::uint32 channels = 0;
    HalfBandOversampler oversampler;
    int factor = 1;
    juce::SmoothedValue<float> drive { 0.01f };
    float type = 0.0f;

    // The curve fading out while a new one fades in, the fade's length and what is
    // left of it (oversampled samples), and room for the fading curve's output.
    int fadingType = 0;
    int typeFadeLength = 1, typeFadeLeft = 0;
    std::vector<float> fadeScratch;
};
