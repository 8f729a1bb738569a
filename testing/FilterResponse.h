#pragma once

#include <cmath>
#include <complex>
#include <juce_core/juce_core.h>

namespace suite::testing
{
// The magnitude of the biquad (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2) at
// `frequency`: what a filter's design promises, to hold its output against.
inline double biquadMagnitude (double b0, double b1, double b2, double a0, double a1, double a2, double sampleRate,
                               double frequency)
{
    const auto w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    return std::abs ((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}
} // namespace suite::testing
