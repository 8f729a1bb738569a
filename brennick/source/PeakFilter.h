#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A peaking biquad on one channel, with its own centre, Q and linear peak gain.
// Every setter recomputes the coefficients; the framework's filter sets them under
// its own lock.
class PeakFilter
{
public:
    void setGain (float factor) noexcept;
    void setQ (double q) noexcept;
    // Limited to 0.499 × the sample rate.
    void setFrequency (float hz) noexcept;

    // Clears the filter state and recomputes the coefficients for the new rate.
    void prepare (double newSampleRate) noexcept;
    void reset() noexcept { filter.reset(); }

    void process (float* samples, int numSamples) noexcept { filter.processSamples (samples, numSamples); }

    float getFrequency() const noexcept { return frequency; }
    double getQ() const noexcept { return q; }
    float getGain() const noexcept { return gainFactor; }
    double getSampleRate() const noexcept { return sampleRate; }
    juce::IIRCoefficients getCoefficients() const noexcept { return filter.getCoefficients(); }

private:
    void updateCoefficients() noexcept;

    float frequency = 100.0f;
    double q = 0.707;
    float gainFactor = 0.0f;
    juce::IIRFilter filter;
    double sampleRate = 44100.0;
};
