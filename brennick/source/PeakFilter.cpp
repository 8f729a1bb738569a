#include "PeakFilter.h"

void PeakFilter::updateCoefficients() noexcept
{
    filter.setCoefficients (juce::IIRCoefficients::makePeakFilter (sampleRate, frequency, q, gainFactor));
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
