/*
 * Runs one channel in place through three filters in series, each taking the previous one's
 * output. Gains and sample rate are stored, and updateBand derives a band's coefficients from
 * them, so gains survive a change of rate.
 */
#include "ToneStack.h"

ToneStack::ToneStack()
{
    for (int band = 0; band < numBands; ++band)
        filters.add (new juce::IIRFilter());
}

void ToneStack::updateBand (int band) noexcept
{
    const auto b = (size_t) band;
    const auto coefficients =
        band == 0   ? juce::IIRCoefficients::makeLowShelf (sampleRate, frequencies[b], qs[b], gainFactors[b])
        : band == 1 ? juce::IIRCoefficients::makePeakFilter (sampleRate, frequencies[b], qs[b], gainFactors[b])
                    : juce::IIRCoefficients::makeHighShelf (sampleRate, frequencies[b], qs[b], gainFactors[b]);
    filters[band]->setCoefficients (coefficients);
}

void ToneStack::setBandGain (float factor, int band) noexcept
{
    // Only 0 to 2 pass; another index changes nothing instead of reaching past the arrays.
    if (! juce::isPositiveAndBelow (band, numBands))
        return;

    gainFactors[(size_t) band] = factor;
    updateBand (band);
}

void ToneStack::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
    // Coefficients depend on the rate, so every band is rebuilt.
    for (int band = 0; band < numBands; ++band)
        updateBand (band);
}

void ToneStack::reset() noexcept
{
    for (int band = numBands; --band >= 0;)
        filters[band]->reset();
}

void ToneStack::process (float* samples, int numSamples) noexcept
{
    for (auto* filter : filters)
        filter->processSamples (samples, numSamples);
}
