/*
 * Runs one channel in place through a low shelf, a peak and a high shelf in series. A gain set
 * after prepare() becomes a target of the shared glide, which process() steps, redesigning filters
 * between slices of the block. Before prepare() a gain is designed at once.
 */
#include "ToneStack.h"

// updateBand() indexes this array unchecked, so every filter must exist before a gain is set.
ToneStack::ToneStack()
{
    for (int band = 0; band < numBands; ++band)
        filters.add (new juce::IIRFilter());
}

void ToneStack::updateBand (int band, float factor) noexcept
{
    const auto b = (size_t) band;
    const auto coefficients =
        band == 0   ? juce::IIRCoefficients::makeLowShelf (sampleRate, frequencies[b], qs[b], factor)
        : band == 1 ? juce::IIRCoefficients::makePeakFilter (sampleRate, frequencies[b], qs[b], factor)
                    : juce::IIRCoefficients::makeHighShelf (sampleRate, frequencies[b], qs[b], factor);
    filters[band]->setCoefficients (coefficients);
    designedFactors[b] = factor;
}

void ToneStack::updateGlidingBands() noexcept
{
    // At rest each band has the coefficients of its own gain.
    const auto resting = ! glide.isGliding();
    for (int band = 0; band < numBands; ++band)
    {
        const auto factor = resting ? gainFactors[(size_t) band] : glide[(size_t) band];
        // An exact comparison is enough, as the stored value is the very one last designed; bands
        // that did not move cost nothing.
        if (factor != designedFactors[(size_t) band])
            updateBand (band, factor);
    }
}

void ToneStack::setBandGain (float factor, int band) noexcept
{
    if (! juce::isPositiveAndBelow (band, numBands))
        return;

    gainFactors[(size_t) band] = factor;
    if (! prepared)
    {
        updateBand (band, factor);
        return;
    }

    glide.setTargets (gainFactors);
    if (! glide.isGliding())
        updateGlidingBands();
}

void ToneStack::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
    glide.prepare (sampleRate, glideSeconds, gainFactors);
    prepared = true;
    // Designs every band without that comparison: the gains may be unchanged while the rate is
    // new.
    for (int band = 0; band < numBands; ++band)
        updateBand (band, gainFactors[(size_t) band]);
}

void ToneStack::reset() noexcept
{
    for (int band = numBands; --band >= 0;)
        filters[band]->reset();
}

void ToneStack::process (float* samples, int numSamples) noexcept
{
    if (! glide.isGliding())
    {
        for (auto* filter : filters)
            filter->processSamples (samples, numSamples);
        return;
    }

    for (int done = 0; done < numSamples;)
    {
        // The step comes first, so the slice runs on fresh coefficients. From a step, 40 samples
        // go as 16, 16 and 8.
        if (glide.stepIfDue())
            updateGlidingBands();
        const auto length = juce::jmin (numSamples - done, glide.samplesUntilNextStep());
        for (auto* filter : filters)
            filter->processSamples (samples + done, length);
        glide.advance (length);
        done += length;
    }
}
