#include "Filter.h"

#include <cmath>

void Filter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    state = {};
    update();
}

void Filter::setCutoff (float newCutoff) noexcept
{
    cutoff = newCutoff;
    update();
}

void Filter::setRate (float newRate) noexcept
{
    rate = newRate;
    update();
}

float Filter::getCornerFrequency() const noexcept
{
    const auto corner = (1.0f - cutoff) * (highestCorner - rate) + rate;

    // Below 40 kHz the corner could reach half the sample rate, where the design
    // has its poles on the unit circle or beyond; it is held just below.
    return juce::jmin (corner, (float) (sampleRate * 0.49));
}

Filter::Coefficients Filter::makeLowPass (double sampleRate, double frequency, double q) noexcept
{
    const auto k = 1.0 / std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const auto c = 1.0 / (1.0 + k / q + k * k);
    return { c, 2.0 * c, c, 2.0 * c * (1.0 - k * k), c * (1.0 - k / q + k * k) };
}

void Filter::update() noexcept
{
    coefficients = makeLowPass (sampleRate, getCornerFrequency(), quality);
}

void Filter::process (float* samples, int numSamples) noexcept
{
    // One sample after another (each depends on the last), unrolled by two: the loop's
    // own counting then costs half as much.
    const auto section = getLowPass();
    auto v1 = section.v1, v2 = section.v2;
    const auto filter = [&] (float x) noexcept
    {
        const auto w = section.b0 * (double) x;
        return (float) CarrierWave::lowPassStep (w, w + w, v1, v2, section.minusA1, section.minusA2);
    };

    int i = 0;
    for (; i + 1 < numSamples; i += 2)
    {
        samples[i] = filter (samples[i]);
        samples[i + 1] = filter (samples[i + 1]);
    }
    if (i < numSamples)
        samples[i] = filter (samples[i]);

    setState (v1, v2);
}
