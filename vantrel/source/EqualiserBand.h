#pragma once

#include <array>
#include <CoefficientGlide.h>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// One peaking band. Every channel has its own filter state; all of them share one
// coefficient object. The filter is the transposed direct form II of
// juce::dsp::IIR::Filter, with its rounding and its snapping of tiny states to
// zero at the end of each block. A band switched off leaves the audio alone but keeps
// its state and keeps following its settings, so switching it on again resumes the
// filter with the latest coefficients.
//
// Moves never click: a new gain, frequency or quality glides there over 50 ms, the
// coefficients worked out again every 16 samples of the glide (gain, frequency and
// quality each in equal ratios), and the last step lands on the coefficients the new
// values give at rest. Switching the band on or off cross-fades between the signal
// and the filtered signal over 10 ms. A band that is off and not fading is unheard:
// its settings apply at once.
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

    // Aims the glides and the switch's fade at the settings; an unheard band takes
    // them at once. The coefficients follow as the band processes.
    void update() noexcept;

    // A glide or a fade under way: the band needs processChunk, not processChain.
    bool isMoving() const noexcept { return isGliding() || fadeLeft > 0; }

    // For a band that moves, block by block: startChunk takes a glide's step when one
    // is due and returns how many samples may follow before the next (at most
    // glideStep); processChunk then filters them, cross-fading if the switch fades,
    // with `scratch` (as many channels, glideStep samples each) for the unfiltered
    // signal. Tiny states snap to zero only when `lastOfBlock`.
    int startChunk() noexcept;
    void processChunk (float* const* channels, float* const* scratch, int numChannels, int numSamples,
                       bool lastOfBlock) noexcept;

    static constexpr int glideStep = suite::CoefficientGlide<3>::step;
    static constexpr double glideSeconds = 0.05;
    static constexpr double fadeSeconds = 0.01;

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
    bool isGliding() const noexcept { return glide.isGliding(); }
    // Heard: on, or fading either way.
    bool isHeard() const noexcept { return switchedOn || fadeLeft > 0; }
    void designCoefficients() noexcept;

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

    // The values the coefficients are designed from (gain, frequency, quality), a
    // step of the glide at a time.
    suite::CoefficientGlide<3> glide;

    // The switch's fade: its length, and the samples of it still to play (the
    // weight of the filtered signal goes from 0 to 1 on, from 1 to 0 off).
    int fadeLength = 1;
    int fadeLeft = 0;
    bool switchedOn = true; // where the switch's fade is heading
    bool snapStates = true;

    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
    std::vector<State> states; // one per channel, two at least, sized in prepare
};
