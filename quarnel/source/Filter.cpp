#include "Filter.h"

#include "QuarnelParameters.h"

#include <cmath>

void Filter::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (parameterID == QuarnelParameters::cutoff)
        pendingCutoff.store (newValue, std::memory_order_release);

    if (parameterID == QuarnelParameters::rate)
        pendingRate.store (newValue, std::memory_order_release);
}

void Filter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    states = {};
    takePendingChanges();
    update();
}

void Filter::takePendingChanges() noexcept
{
    constexpr auto none = std::numeric_limits<float>::quiet_NaN();
    const auto newCutoff = pendingCutoff.exchange (none, std::memory_order_acquire);
    const auto newRate = pendingRate.exchange (none, std::memory_order_acquire);

    if (std::isnan (newCutoff) && std::isnan (newRate))
        return;

    if (! std::isnan (newCutoff))
        cutoff = newCutoff;
    if (! std::isnan (newRate))
        rate = newRate;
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

void Filter::process (int channel, float* samples, int numSamples) noexcept
{
    const auto [b0, b1, b2, a1, a2] = coefficients;
    auto [v1, v2] = states[(size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = (double) samples[i];
        const auto out = b0 * in + v1;
        v1 = b1 * in - a1 * out + v2;
        v2 = b2 * in - a2 * out;
        samples[i] = (float) out;
    }

    // A state too small to hear is cleared, which also keeps denormals out; one
    // that is not a number (it cannot be, the input is the oscillator) is too.
    auto snap = [] (double v) { return v > -1.0e-8 && v < 1.0e-8 ? 0.0 : std::isfinite (v) ? v : 0.0; };
    states[(size_t) channel] = { snap (v1), snap (v2) };
}
