#include "EqualiserBand.h"

#include <algorithm>
#include <cmath>

namespace
{
// Highest design frequency as a fraction of the sample rate. Peaking filters with
// a centre above Nyquist get a negative bandwidth term and poles outside the unit
// circle; held just below it, the band stays stable and acts at the top of the
// spectrum. At 44.1 kHz and above no setting of the bands reaches this limit.
constexpr double maximumFrequencyRatio = 0.49;

// Four channels side by side. Every operation on it rounds each lane exactly as
// the same operation on one float would, so the lanes compute what one channel
// at a time would.
typedef float Lanes __attribute__ ((vector_size (16)));
constexpr int maxLanes = 4;

// The lane moves of the skewed chain, written as single instructions where the
// compiler does not find them by itself.
#if JUCE_USE_SSE_INTRINSICS
// { left, right, from[0], from[1] }
inline Lanes pairThenLowHalf (const float* left, const float* right, Lanes from) noexcept
{
    return _mm_movelh_ps (_mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right)), from);
}

// { from[2], from[3], from[2], from[3] }
inline Lanes highHalfTwice (Lanes from) noexcept
{
    return _mm_movehl_ps (from, from);
}
#else
inline Lanes pairThenLowHalf (const float* left, const float* right, Lanes from) noexcept
{
    return Lanes { *left, *right, from[0], from[1] };
}

inline Lanes highHalfTwice (Lanes from) noexcept
{
    return Lanes { from[2], from[3], from[2], from[3] };
}
#endif

} // namespace

// The coefficients start as a second-order pass-through, so later updates never
// reallocate anything.
EqualiserBand::EqualiserBand (float frequencyHz, float qualityValue, float gainFactorValue)
    : gainFactor (gainFactorValue), frequency (frequencyHz), quality (qualityValue),
      coefficients (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f)), states (2)
{
}

float EqualiserBand::designFrequency (float frequencyHz, double rate) noexcept
{
    return juce::jmin (frequencyHz, (float) (rate * maximumFrequencyRatio));
}

void EqualiserBand::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    states.assign ((size_t) juce::jmax (2, numChannels), State {});

    glide.prepare (sampleRate, glideSeconds, { gainFactor, frequency, quality });
    fadeLength = juce::jmax (1, juce::roundToInt (sampleRate * fadeSeconds));
    fadeLeft = 0;
    switchedOn = active;
    designCoefficients();
}

void EqualiserBand::update() noexcept
{
    const auto wasHeard = isHeard();

    // Switched: the fade starts, or, turned back mid-fade, runs back from where it is.
    if (active != switchedOn)
    {
        fadeLeft = fadeLeft > 0 ? fadeLength - fadeLeft : fadeLength;
        switchedOn = active;
    }

    // Settings made while unheard, or with the switch that makes the band heard
    // again, apply at once.
    glide.setTargets ({ gainFactor, frequency, quality });
    if (! wasHeard)
    {
        glide.jumpToTargets();
        designCoefficients();
    }
}

void EqualiserBand::designCoefficients() noexcept
{
    // Assigning in place keeps the one object every channel filters with; its
    // storage was sized at construction, so this neither allocates nor changes the order.
    *coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
        sampleRate, designFrequency (glide[1], sampleRate), glide[2], glide[0]);
}

int EqualiserBand::startChunk() noexcept
{
    if (glide.stepIfDue())
        designCoefficients();

    auto length = glide.samplesUntilNextStep();
    if (fadeLeft > 0)
        length = juce::jmin (length, fadeLeft);
    return length;
}

void EqualiserBand::processChunk (float* const* channels, float* const* scratch, int numChannels, int numSamples,
                                  bool lastOfBlock) noexcept
{
    jassert (numSamples <= glideStep);
    snapStates = lastOfBlock;
    glide.advance (numSamples);

    if (fadeLeft == 0)
    {
        if (switchedOn)
            process (channels, numChannels, numSamples);
        snapStates = true;
        return;
    }

    // The weights of the filtered signal, sample by sample through the fade.
    float weights[glideStep];
    for (int i = 0; i < numSamples; ++i)
    {
        const auto onWeight = (float) (fadeLength - (fadeLeft - i) + 1) / (float) fadeLength;
        weights[i] = switchedOn ? onWeight : 1.0f - onWeight;
    }

    const auto count = juce::jmin (numChannels, getNumChannels());
    for (int ch = 0; ch < count; ++ch)
        std::copy (channels[ch], channels[ch] + numSamples, scratch[ch]);
    process (channels, numChannels, numSamples);
    fadeLeft -= numSamples;
    for (int ch = 0; ch < count; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = scratch[ch][i] + (channels[ch][i] - scratch[ch][i]) * weights[i];
    snapStates = true;
}

bool EqualiserBand::passesThroughExactly() const noexcept
{
    // With b0 = 1, b1 = a1 and b2 = a2, a zero state gives out = in and the new state
    // in · b1 − out · a1 = 0 and in · b2 − out · a2 = 0, exactly.
    const auto* c = coefficients->getRawCoefficients();
    if (! (c[0] == 1.0f && c[1] == c[3] && c[2] == c[4]))
        return false;

    for (const auto& state : states)
        if (state.s1 != 0.0f || state.s2 != 0.0f)
            return false;

    return true;
}

// Second-order sections side by side, one per lane, each in the transposed direct
// form II of juce::dsp::IIR::Filter with its order of operations.
struct EqualiserBand::LaneFilters
{
    Lanes b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};

    // The lane takes the band's coefficients and the state of its filter for `channel`.
    void load (int lane, const EqualiserBand& band, int channel) noexcept
    {
        const auto* c = band.coefficients->getRawCoefficients();
        b0[lane] = c[0];
        b1[lane] = c[1];
        b2[lane] = c[2];
        a1[lane] = c[3];
        a2[lane] = c[4];
        s1[lane] = band.states[(size_t) channel].s1;
        s2[lane] = band.states[(size_t) channel].s2;
    }

    // Hands the lane's state back at the end of a block, snapped to zero as the
    // framework's filter does at the end of every call. An infinite input sample
    // leaves the history infinite or NaN, which would sound for good; when the
    // lane's last output is not finite, the history ends with the block.
    void store (int lane, EqualiserBand& band, int channel, float lastOutput) const noexcept
    {
        auto& state = band.states[(size_t) channel];
        state = {};

        if (std::isfinite (lastOutput))
        {
            state.s1 = s1[lane];
            state.s2 = s2[lane];
            if (band.snapStates)
            {
                juce::dsp::util::snapToZero (state.s1);
                juce::dsp::util::snapToZero (state.s2);
            }
        }
    }

    Lanes step (Lanes x) noexcept
    {
        const auto out = (x * b0) + s1;
        s1 = (x * b1) - (out * a1) + s2;
        s2 = (x * b2) - (out * a2);
        return out;
    }

    // One lane alone, while the others stand still.
    float stepLane (int lane, float x) noexcept
    {
        const auto out = (x * b0[lane]) + s1[lane];
        s1[lane] = (x * b1[lane]) - (out * a1[lane]) + s2[lane];
        s2[lane] = (x * b2[lane]) - (out * a2[lane]);
        return out;
    }
};

template <int numBands, int numLanes>
void EqualiserBand::processLanes (const std::array<EqualiserBand*, 3>& bands, float* const* channels, int firstChannel,
                                  int numSamples, float gain) noexcept
{
    // One spare, so that a chain of no bands still declares an array.
    LaneFilters filters[(size_t) numBands + 1];

    for (int k = 0; k < numBands; ++k)
        for (int lane = 0; lane < numLanes; ++lane)
            filters[k].load (lane, *bands[(size_t) k], firstChannel + lane);

    float* samples[(size_t) numLanes];
    for (int lane = 0; lane < numLanes; ++lane)
        samples[lane] = channels[firstChannel + lane];

    // Each band's output of the last sample decides whether its history is kept.
    Lanes lastOutputs[(size_t) numBands + 1];

    for (int n = 0; n < numSamples; ++n)
    {
        Lanes x {};
        for (int lane = 0; lane < numLanes; ++lane)
            x[lane] = samples[lane][n];

        for (int k = 0; k < numBands; ++k)
            lastOutputs[k] = x = filters[k].step (x);

        x = x * gain;

        for (int lane = 0; lane < numLanes; ++lane)
            samples[lane][n] = x[lane];
    }

    for (int k = 0; k < numBands; ++k)
        for (int lane = 0; lane < numLanes; ++lane)
            filters[k].store (lane, *bands[(size_t) k], firstChannel + lane, lastOutputs[k][lane]);
}

template <bool withGain>
void EqualiserBand::processSkewed (const std::array<EqualiserBand*, 3>& bands, float* const* channels, int numSamples,
                                   float gain) noexcept
{
    // In step t, band k filters sample t − k: the lanes of one step do not wait on
    // each other, and six filters run as two groups instead of three. `early` holds
    // bands 0 and 1 on both channels, `late` band 2 (its two upper lanes idle).
    LaneFilters early, late;
    for (int ch = 0; ch < 2; ++ch)
    {
        early.load (ch, *bands[0], ch);
        early.load (2 + ch, *bands[1], ch);
        late.load (ch, *bands[2], ch);
    }

    auto* left = channels[0];
    auto* right = channels[1];
    Lanes earlyOut {}, lateOut {};

    // The first and last two steps, where some bands have no sample to filter.
    auto partialStep = [&] (int t)
    {
        auto nextEarly = earlyOut, nextLate = lateOut;
        for (int ch = 0; ch < 2; ++ch)
        {
            if (t < numSamples)
                nextEarly[ch] = early.stepLane (ch, channels[ch][t]);
            if (t >= 1 && t - 1 < numSamples)
                nextEarly[2 + ch] = early.stepLane (2 + ch, earlyOut[ch]);
            if (t >= 2)
            {
                nextLate[ch] = late.stepLane (ch, earlyOut[2 + ch]);
                channels[ch][t - 2] = nextLate[ch] * gain;
            }
        }
        earlyOut = nextEarly;
        lateOut = nextLate;
    };

    partialStep (0);
    partialStep (1);

#pragma GCC unroll 2
    for (int t = 2; t < numSamples; ++t)
    {
        const auto lateIn = highHalfTwice (earlyOut);
        earlyOut = early.step (pairThenLowHalf (left + t, right + t, earlyOut));
        lateOut = late.step (lateIn);
        const auto out = withGain ? lateOut * gain : lateOut;
        left[t - 2] = out[0];
        right[t - 2] = out[1];
    }

    for (int t = juce::jmax (2, numSamples); t <= numSamples + 1; ++t)
        partialStep (t);

    // The lanes keep their last outputs once they have no sample left to filter.
    for (int ch = 0; ch < 2; ++ch)
    {
        early.store (ch, *bands[0], ch, earlyOut[ch]);
        early.store (2 + ch, *bands[1], ch, earlyOut[2 + ch]);
        late.store (ch, *bands[2], ch, lateOut[ch]);
    }
}

void EqualiserBand::processChain (const std::array<EqualiserBand*, 3>& bands, float* const* channels, int numChannels,
                                  int numSamples, float gain) noexcept
{
    if (numSamples <= 0)
        return;

    std::array<EqualiserBand*, 3> working {};
    int numBands = 0;
    for (auto* band : bands)
    {
        if (band == nullptr)
            continue;
        numChannels = juce::jmin (numChannels, band->getNumChannels());
        if (band->isHeard() && ! band->passesThroughExactly())
            working[(size_t) numBands++] = band;
    }

    if (numBands == 0 && gain == 1.0f)
        return;

    using Kernel = void (*) (const std::array<EqualiserBand*, 3>&, float* const*, int, int, float);
    static constexpr Kernel kernels[4][maxLanes] {
        { processLanes<0, 1>, processLanes<0, 2>, processLanes<0, 3>, processLanes<0, 4> },
        { processLanes<1, 1>, processLanes<1, 2>, processLanes<1, 3>, processLanes<1, 4> },
        { processLanes<2, 1>, processLanes<2, 2>, processLanes<2, 3>, processLanes<2, 4> },
        { processLanes<3, 1>, processLanes<3, 2>, processLanes<3, 3>, processLanes<3, 4> },
    };

    if (numBands == 3 && numChannels == 2)
    {
        if (gain == 1.0f)
            processSkewed<false> (working, channels, numSamples, gain);
        else
            processSkewed<true> (working, channels, numSamples, gain);
        return;
    }

    for (int first = 0; first < numChannels; first += maxLanes)
        kernels[numBands][juce::jmin (maxLanes, numChannels - first) - 1](working, channels, first, numSamples, gain);
}

void EqualiserBand::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    processChain ({ this, nullptr, nullptr }, channels, numChannels, numSamples, 1.0f);
}

void EqualiserBand::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
             juce::jmin (numSamples, buffer.getNumSamples()));
}
