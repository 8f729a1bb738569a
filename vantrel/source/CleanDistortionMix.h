#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Constant-power cross-fade between the clean copy and the distorted signal:
// the clean copy is weighted by √(1 − mix), the distorted one by √mix, so the
// loudness of two unrelated signals stays put across the knob's travel.
struct CleanDistortionMix
{
    float mix = 0.5f; // 0: clean only, 1: distorted only
    juce::SmoothedValue<float> dryGain;
    juce::SmoothedValue<float> wetGain;

    // Sets the ramp length (which also ends any ramp) and aims at the current mix.
    void prepare (double sampleRate, float rampSeconds) noexcept;

    // Aims both gains at the current mix; they glide there once prepared.
    void update() noexcept;
};
