#pragma once

#include "CarrierWave.h"

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

// The low-pass that smooths the oscillator: a second-order bilinear low-pass (Q 0.86)
// whose corner sits at the oscillator frequency for a cutoff of 1 and at 20 kHz for
// 0, (1 − cutoff) · (20000 − rate) + rate in between. One filter: every channel is
// modulated by the same filtered wave.
//
// Coefficients and state are kept in double precision: the rate goes down to
// 0.1 Hz, where a single-precision biquad's feedback coefficients round so far that
// its gain at the corner is off by a factor of thirty.
class Filter
{
public:
    Filter() = default;

    // Clears the filter and designs the corner for the new rate.
    void prepare (double newSampleRate) noexcept;

    // Audio thread: "cutoff", and the oscillator's frequency ("rate" or a note);
    // each redesigns the corner at once.
    void setCutoff (float newCutoff) noexcept;
    void setRate (float newRate) noexcept;

    // Recomputes and installs the coefficients.
    void update() noexcept;

    // Audio thread: filters the carrier in place.
    void process (float* samples, int numSamples) noexcept;

    // The coefficients and the state as a kernel that filters in its own loop takes
    // them (OnePass), and the state it leaves, cleared where too small to hear, as
    // process() leaves it.
    CarrierWave::LowPass getLowPass() const noexcept
    {
        return { coefficients[0], -coefficients[3], -coefficients[4], state.v1, state.v2 };
    }
    void setState (double v1, double v2) noexcept
    {
        state = { CarrierWave::snapState (v1), CarrierWave::snapState (v2) };
    }

    float getCutoff() const noexcept { return cutoff; }
    float getRate() const noexcept { return rate; }
    float getCornerFrequency() const noexcept;

    // b0, b1, b2, a1, a2 (a0 = 1).
    using Coefficients = std::array<double, 5>;
    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    static Coefficients makeLowPass (double sampleRate, double frequency, double q) noexcept;

    static constexpr float quality = 0.86f;
    static constexpr float highestCorner = 20000.0f;

private:
    double sampleRate = 44100.0;
    float cutoff = 1.0f;
    float rate = 500.0f;
    // Transposed direct form II, as the framework's IIR filter.
    struct State
    {
        double v1 = 0.0, v2 = 0.0;
    };

    Coefficients coefficients {};
    State state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Filter)
};
