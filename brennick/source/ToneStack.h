#pragma once

#include <array>
#include <CoefficientGlide.h>
#include <juce_audio_basics/juce_audio_basics.h>

// Bass, middle and treble on one channel: a low shelf at 160 Hz, a peak at 1.5 kHz
// and a high shelf at 3 kHz, each with Q 0.707 and its own linear gain. Once
// prepared, a new gain glides there over 50 ms (the coefficients worked out again
// every 16 samples, landing on those the gain gives at rest); preparing takes the
// gains at once.
class ToneStack
{
public:
    static constexpr int numBands = 3;
    static constexpr std::array<float, numBands> frequencies { 160.0f, 1500.0f, 3000.0f };
    static constexpr std::array<double, numBands> qs { 0.707, 0.707, 0.707 };
    static constexpr double glideSeconds = 0.05;

    ToneStack();

    // band 0 bass, 1 middle, 2 treble.
    void setBandGain (float factor, int band) noexcept;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    void process (float* samples, int numSamples) noexcept;

    float getBandGain (int band) const noexcept { return gainFactors[(size_t) band]; }
    bool isGliding() const noexcept { return glide.isGliding(); }
    juce::IIRCoefficients getCoefficients (int band) const noexcept { return filters[band]->getCoefficients(); }

private:
    void updateBand (int band, float factor) noexcept;
    void updateGlidingBands() noexcept;

    std::array<float, numBands> gainFactors {};
    std::array<float, numBands> designedFactors {};
    suite::CoefficientGlide<numBands> glide;
    bool prepared = false;
    juce::OwnedArray<juce::IIRFilter> filters;
    double sampleRate = 44100.0;
};
