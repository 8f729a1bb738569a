#include "PeakFilter.h"

namespace
{
// A centre set at a higher rate can lie above this rate's Nyquist frequency after
// prepare(); the coefficients use the highest centre this rate allows.
double centreFor (double frequency, double sampleRate) noexcept
{
    return frequency <= 0.5 * sampleRate ? frequency : 0.499 * sampleRate;
}
} // namespace

void PeakFilter::updateCoefficients() noexcept
{
    // At rest, the settings themselves; on the way, where the glide has got to.
    const auto resting = ! glide.isGliding();
    const auto centre = centreFor (resting ? (double) frequency : (double) glide[1], sampleRate);
    filter.setCoefficients (juce::IIRCoefficients::makePeakFilter (sampleRate, centre, resting ? q : (double) glide[2],
                                                                   resting ? gainFactor : glide[0]));
}

void PeakFilter::aimGlide() noexcept
{
    if (! prepared)
    {
        updateCoefficients();
        return;
    }

    glide.setTargets ({ gainFactor, frequency, (float) q });
    if (! glide.isGliding())
        updateCoefficients();
}

void PeakFilter::setGain (float factor) noexcept
{
    gainFactor = factor;
    aimGlide();
}

void PeakFilter::setQ (double newQ) noexcept
{
    q = newQ;
    aimGlide();
}

void PeakFilter::setFrequency (float hz) noexcept
{
    frequency = juce::jmin (hz, (float) (0.499 * sampleRate));
    aimGlide();
}

void PeakFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    filter.reset();
    glide.prepare (sampleRate, glideSeconds, { gainFactor, frequency, (float) q });
    prepared = true;
    updateCoefficients();
}

void PeakFilter::process (float* samples, int numSamples) noexcept
{
    if (! glide.isGliding())
    {
        filter.processSamples (samples, numSamples);
        return;
    }

    for (int done = 0; done < numSamples;)
    {
        if (glide.stepIfDue())
            updateCoefficients();
        const auto length = juce::jmin (numSamples - done, glide.samplesUntilNextStep());
        filter.processSamples (samples + done, length);
        glide.advance (length);
        done += length;
    }
}
