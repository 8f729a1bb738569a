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
    // A low-pass has b1 = 2 · b0 and b2 = b0, so w = b0 · in serves all three
    // products (doubling is exact). Two samples per step: the second output and
    // the state after both are written out from the state before them, which
    // halves the bookkeeping of this one-sample-at-a-time loop.
    const auto b0 = coefficients[0], a1 = coefficients[3], a2 = coefficients[4];
    auto [v1, v2] = state;

    int i = 0;
    for (; i + 1 < numSamples; i += 2)
    {
        const auto w0 = b0 * (double) samples[i];
        const auto w1 = b0 * (double) samples[i + 1];
        const auto y0 = w0 + v1;
        const auto y1 = w1 + ((w0 + w0) - a1 * y0 + v2);
        v1 = (w1 + w1) - a1 * y1 + (w0 - a2 * y0);
        v2 = w1 - a2 * y1;
        samples[i] = (float) y0;
        samples[i + 1] = (float) y1;
    }

    if (i < numSamples)
    {
        const auto w = b0 * (double) samples[i];
        const auto y = w + v1;
        v1 = (w + w) - a1 * y + v2;
        v2 = w - a2 * y;
        samples[i] = (float) y;
    }

    // A state too small to hear is cleared, which also keeps denormals out; one
    // that is not a number (it cannot be, the input is the oscillator) is too.
    auto snap = [] (double v) { return v > -1.0e-8 && v < 1.0e-8 ? 0.0 : std::isfinite (v) ? v : 0.0; };
    state = { snap (v1), snap (v2) };
}
