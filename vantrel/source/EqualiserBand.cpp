#include "EqualiserBand.h"

#include <cmath>

namespace
{
// Highest design frequency as a fraction of the sample rate. Peaking filters with
// a centre above Nyquist get a negative bandwidth term and poles outside the unit
// circle; held just below it, the band stays stable and acts at the top of the
// spectrum. At 44.1 kHz and above no setting of the bands reaches this limit.
constexpr double maximumFrequencyRatio = 0.49;
} // namespace

// The coefficients start as a second-order pass-through, so the filters' state
// already has its final size and later updates never reallocate anything.
EqualiserBand::EqualiserBand (float frequencyHz, float qualityValue, float gainFactorValue)
    : gainFactor (gainFactorValue), frequency (frequencyHz), quality (qualityValue),
      coefficients (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f))
{
    for (auto& filter : filters)
    {
        filter.coefficients = coefficients;
        filter.reset();
    }
}

float EqualiserBand::designFrequency (float frequencyHz, double rate) noexcept
{
    return juce::jmin (frequencyHz, (float) (rate * maximumFrequencyRatio));
}

void EqualiserBand::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;

    const auto numExtra = (size_t) juce::jmax (0, numChannels - (int) filters.size());
    if (extraFilters.size() != numExtra)
    {
        extraFilters.clear();
        extraFilters.reserve (numExtra);
        for (size_t i = 0; i < numExtra; ++i)
            extraFilters.emplace_back (coefficients);
    }

    update();

    for (auto& filter : filters)
        filter.reset();
    for (auto& filter : extraFilters)
        filter.reset();
}

void EqualiserBand::update() noexcept
{
    // Assigning in place keeps the one object every filter points at; its storage
    // was sized at construction, so this neither allocates nor changes the order.
    *coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
        sampleRate, designFrequency (frequency, sampleRate), quality, gainFactor);
}

EqualiserBand::Filter* EqualiserBand::filterFor (int channel) noexcept
{
    if (channel < (int) filters.size())
        return &filters[(size_t) channel];

    const auto extra = (size_t) (channel - (int) filters.size());
    return extra < extraFilters.size() ? &extraFilters[extra] : nullptr;
}

void EqualiserBand::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! active || numSamples <= 0)
        return;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* filter = filterFor (channel);
        if (filter == nullptr)
            break;

        juce::dsp::AudioBlock<float> block (channels + channel, 1, (size_t) numSamples);
        filter->process (juce::dsp::ProcessContextReplacing<float> (block));

        // An infinite input sample leaves the filter's history infinite or NaN,
        // which would sound for good; it ends with the block that brought it.
        if (! std::isfinite (channels[channel][numSamples - 1]))
            filter->reset();
    }
}

void EqualiserBand::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
             juce::jmin (numSamples, buffer.getNumSamples()));
}
