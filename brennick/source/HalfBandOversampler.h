#pragma once

#include <array>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// Oversampling by 1, 2, 4, 8 or 16 in cascaded 2× stages of equiripple half-band
// FIR filters, with the framework's filter design and stage settings (maximum
// quality, integer latency), so the sound and the reported latency are those of
// juce::dsp::Oversampling with filterHalfBandFIREquiripple.
//
// Each stage runs polyphase at the lower of its two rates: a half-band filter has
// every other tap zero, so one output phase is a short symmetric FIR on the input
// and the other is the centre tap alone, a scaled delay. Downsampling works out
// only the samples it keeps.
class HalfBandOversampler
{
public:
    // order: the number of 2× stages, 0 to 4. Sizes every buffer for blocks of up
    // to maximumBlockSize samples at the base rate, and clears them.
    void prepare (int numChannels, int order, int maximumBlockSize);

    void reset() noexcept;

    // Upsamples numSamples (at most the prepared block size) of one channel and
    // returns its numSamples · getFactor() oversampled samples, which may be
    // changed in place before processDown.
    float* processUp (int channel, const float* input, int numSamples) noexcept;

    // Brings that channel's oversampled samples back down into output.
    void processDown (int channel, float* output, int numSamples) noexcept;

    int getFactor() const noexcept { return 1 << (int) stages.size(); }
    // Delay of the whole round trip at the base rate: whole samples, the
    // fractional part made up by a Thiran allpass at the end.
    float getLatencyInSamples() const noexcept { return latency; }
    bool isPrepared() const noexcept { return prepared; }

private:
    // A symmetric half-band FIR: taps[j] is the coefficient at 2j, paired with the
    // one mirrored about the centre, half the order away.
    struct HalfBand
    {
        std::vector<float> taps;
        float centre = 0.0f;
        int halfOrder = 0; // M: the centre tap's index, odd
        int order = 0;

        void design (float transitionWidth, float stopbandDecibels);
    };

    struct Stage
    {
        HalfBand up, down;

        // Per channel: the input history for upsampling (M samples before the
        // block, then the block), the even and odd phases of the downsampler's
        // input with their histories, and the 2× samples this stage produced.
        std::vector<std::vector<float>> upHistory, evenHistory, oddHistory, oversampled;

        void prepare (int numChannels, int index, int maximumInputBlock);
        void reset() noexcept;
        void upsample (int channel, const float* input, int numSamples) noexcept;
        void downsample (int channel, const float* input, float* output, int numSamples) noexcept;
    };

    // The delay that makes the latency whole: a first-order Thiran allpass after
    // a delay of a whole number of samples, as the framework's Thiran delay line
    // works it out, sample for sample.
    struct ThiranDelay
    {
        int wholeSamples = 0; // 0 or 1
        float alpha = 0.0f;
        bool allpass = false;
        // Per channel: the last two inputs (newest first) and the last output.
        std::vector<std::array<float, 3>> state;

        void prepare (int numChannels, float delay);
        void reset() noexcept;
        void process (int channel, float* samples, int numSamples) noexcept;
    };

    std::vector<Stage> stages;
    std::vector<std::vector<float>> passThrough;
    ThiranDelay thiran;
    float fractionalDelay = 0.0f;
    float latency = 0.0f;
    bool prepared = false;
};
