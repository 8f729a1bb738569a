#pragma once

#include <CoefficientGlide.h>
#include <juce_audio_basics/juce_audio_basics.h>

// A peaking biquad on one channel, with its own centre, Q and linear peak gain.
// Once prepared, a new setting glides there over 50 ms (the coefficients worked
// out again every 16 samples, landing on those the setting gives at rest), so a
// knob turned in a jump does not click; preparing takes the settings at once. The
// framework's filter sets its coefficients under its own lock.
class PeakFilter
{
public:
    static constexpr double glideSeconds = 0.05;

    void setGain (float factor) noexcept;
    void setQ (double q) noexcept;
    // Limited to 0.499 × the sample rate.
    void setFrequency (float hz) noexcept;

    // Clears the filter state, takes the settings at once and works out the
    // coefficients for the new rate.
    void prepare (double newSampleRate) noexcept;
    void reset() noexcept { filter.reset(); }

    void process (float* samples, int numSamples) noexcept;

    float getFrequency() const noexcept { return frequency; }
    double getQ() const noexcept { return q; }
    float getGain() const noexcept { return gainFactor; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isGliding() const noexcept { return glide.isGliding(); }
    juce::IIRCoefficients getCoefficients() const noexcept { return filter.getCoefficients(); }

private:
    void aimGlide() noexcept;
    void updateCoefficients() noexcept;

    float frequency = 100.0f;
    double q = 0.707;
    float gainFactor = 0.0f;
    suite::CoefficientGlide<3> glide; // gain, centre, Q
    bool prepared = false;
    juce::IIRFilter filter;
    double sampleRate = 44100.0;
};
