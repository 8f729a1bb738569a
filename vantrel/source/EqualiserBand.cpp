#include "EqualiserBand.h"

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

inline Lanes broadcast (float value) noexcept
{
    return Lanes { value, value, value, value };
}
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
    update();
}

void EqualiserBand::update() noexcept
{
    // Assigning in place keeps the one object every channel filters with; its
    // storage was sized at construction, so this neither allocates nor changes the order.
    *coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
        sampleRate, designFrequency (frequency, sampleRate), quality, gainFactor);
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

template <int numBands, int numLanes>
void EqualiserBand::processLanes (const std::array<EqualiserBand*, 3>& bands, float* const* channels, int firstChannel,
                                  int numSamples, float gain) noexcept
{
    // One spare slot, so that a chain of no bands still declares arrays.
    constexpr auto slots = (size_t) numBands + 1;
    Lanes b0[slots], b1[slots], b2[slots], a1[slots], a2[slots], s1[slots], s2[slots];

    for (int k = 0; k < numBands; ++k)
    {
        const auto* c = bands[(size_t) k]->coefficients->getRawCoefficients();
        b0[k] = broadcast (c[0]);
        b1[k] = broadcast (c[1]);
        b2[k] = broadcast (c[2]);
        a1[k] = broadcast (c[3]);
        a2[k] = broadcast (c[4]);
        s1[k] = s2[k] = Lanes {};
        for (int lane = 0; lane < numLanes; ++lane)
        {
            const auto& state = bands[(size_t) k]->states[(size_t) (firstChannel + lane)];
            s1[k][lane] = state.s1;
            s2[k][lane] = state.s2;
        }
    }

    float* samples[(size_t) numLanes];
    for (int lane = 0; lane < numLanes; ++lane)
        samples[lane] = channels[firstChannel + lane];

    for (int n = 0; n < numSamples; ++n)
    {
        Lanes x {};
        for (int lane = 0; lane < numLanes; ++lane)
            x[lane] = samples[lane][n];

        for (int k = 0; k < numBands; ++k)
        {
            const auto out = (x * b0[k]) + s1[k];
            s1[k] = (x * b1[k]) - (out * a1[k]) + s2[k];
            s2[k] = (x * b2[k]) - (out * a2[k]);
            x = out;
        }

        x = x * gain;

        for (int lane = 0; lane < numLanes; ++lane)
            samples[lane][n] = x[lane];
    }

    for (int k = 0; k < numBands; ++k)
    {
        for (int lane = 0; lane < numLanes; ++lane)
        {
            auto& state = bands[(size_t) k]->states[(size_t) (firstChannel + lane)];
            state.s1 = s1[k][lane];
            state.s2 = s2[k][lane];
            juce::dsp::util::snapToZero (state.s1);
            juce::dsp::util::snapToZero (state.s2);
        }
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
        if (band->active && ! band->passesThroughExactly())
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
