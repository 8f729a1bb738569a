#include "PeakFilter.h"

void PeakFilter::updateCoefficients() noexcept
{
    // A centre set at a higher rate can lie above this rate's Nyquist frequency
    // after prepare(); the coefficients use the highest centre this rate allows.
    const auto centre = frequency <= 0.5 * sampleRate ? (double) frequency : 0.499 * sampleRate;
    filter.setCoefficients (juce::IIRCoefficients::makePeakFilter (sampleRate, centre, q, gainFactor));
}

void PeakFilter::setGain (float factor) noexcept
{
    gainFactor = factor;
    updateCoefficients();
}

void PeakFilter::setQ (double newQ) noexcept
{
    q = newQ;
    updateCoefficients();
}

void PeakFilter::setFrequency (float hz) noexcept
{
    frequency = juce::jmin (hz, (float) (0.499 * sampleRate));
    updateCoefficients();
}

void PeakFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    filter.reset();
    updateCoefficients();
}
