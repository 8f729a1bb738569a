#pragma once

#include <array>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// One peaking band. Every channel has its own filter state; all of them share one
// coefficient object. The filter is the transposed direct form II of
// juce::dsp::IIR::Filter, with its rounding and its snapping of tiny states to
// zero at the end of each call. A band switched off leaves the audio alone but keeps its
// state and keeps following its settings, so switching it on again resumes the
// filter with the latest coefficients.
//
// Not thread-safe: setters, update and process belong to the audio thread (the
// processor hands parameter changes over at the start of each block).
class EqualiserBand
{
public:
    EqualiserBand (float frequencyHz, float quality, float gainFactor);

    // Stores the rate, sizes the filters for `numChannels` channels (two at least),
    // recomputes the coefficients and clears the filter state. May allocate.
    void prepare (double sampleRate, int numChannels = 2);

    void setGainFactor (float newGainFactor) noexcept { gainFactor = newGainFactor; }
    void setFrequency (float newFrequency) noexcept { frequency = newFrequency; }
    void setQuality (float newQuality) noexcept { quality = newQuality; }
    void setActive (bool shouldBeActive) noexcept { active = shouldBeActive; }

    // Recomputes the shared coefficients in place, whether the band is on or off.
    void update() noexcept;

    // Filters the first numSamples samples of each channel in place, channel c with
    // filter c; channels the band was not prepared for are left untouched.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // The bands in turn, then a gain, in one pass: sample by sample, with the
    // channels side by side in SIMD lanes and every state in a register. The same
    // result, to the bit, as each band's process and then the gain. Bands that are
    // off are left alone; a band that passes the signal through exactly (numerator
    // equal to denominator, as a 0 dB setting usually rounds, and a zero state) is
    // skipped, since filtering would change neither the signal nor the state.
    // Only the channels every band was prepared for are processed.
    static void processChain (const std::array<EqualiserBand*, 3>& bands, float* const* channels, int numChannels,
                              int numSamples, float gain) noexcept;

    float getGainFactor() const noexcept { return gainFactor; }
    float getFrequency() const noexcept { return frequency; }
    float getQuality() const noexcept { return quality; }
    bool isActive() const noexcept { return active; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return (int) states.size(); }

    // The coefficients every channel filters with (b0, b1, b2, a1, a2; a0 is 1).
    const juce::dsp::IIR::Coefficients<float>& getCoefficients() const noexcept { return *coefficients; }

    // The frequency the filter is designed at: the band's frequency, held below
    // the Nyquist frequency (above it the peaking design turns unstable).
    static float designFrequency (float frequencyHz, double sampleRate) noexcept;

private:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    bool passesThroughExactly() const noexcept;

    struct LaneFilters;

    // processChain for numBands bands and channels [firstChannel, firstChannel + numLanes).
    template <int numBands, int numLanes>
    static void processLanes (const std::array<EqualiserBand*, 3>& bands, float* const* channels, int firstChannel,
                              int numSamples, float gain) noexcept;

    // processChain for three bands on two channels; a gain of exactly 1 changes
    // nothing, so it is left out.
    template <bool withGain>
    static void processSkewed (const std::array<EqualiserBand*, 3>& bands, float* const* channels, int numSamples,
                               float gain) noexcept;

    float gainFactor;
    float frequency;
    float quality;
    bool active = true;
    double sampleRate = 44100.0;

    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
    std::vector<State> states; // one per channel, two at least, sized in prepare
};
