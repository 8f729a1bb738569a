#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

// Integrated loudness of one channel in LUFS, as ITU-R BS.1770-4 measures it: the
// K-weighting (a high shelf and a high-pass), mean squares over 400 ms blocks that
// overlap by three quarters, the blocks below −70 LUFS and then those more than
// 10 LU below the mean of the rest left out. The K-weighting is the standard's,
// designed for the given rate as its 48 kHz coefficients are.
namespace suite::testing
{
inline double integratedLoudness (const float* samples, int numSamples, double sampleRate)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        double process (double x) noexcept
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    // The standard's two stages by their analogue prototypes, through the bilinear
    // transform (at 48 kHz they give its published coefficients).
    const auto pi = juce::MathConstants<double>::pi;
    Biquad shelf {}, highPass {};
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const auto k = std::tan (pi * f0 / sampleRate);
        const auto vh = std::pow (10.0, gainDb / 20.0), vb = std::pow (vh, 0.4996667741545416);
        const auto a0 = 1.0 + k / q + k * k;
        shelf = { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                  2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const auto k = std::tan (pi * f0 / sampleRate);
        const auto a0 = 1.0 + k / q + k * k;
        highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }

    std::vector<double> weighted ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        weighted[(size_t) i] = highPass.process (shelf.process ((double) samples[i]));

    const auto block = (int) std::lround (0.4 * sampleRate), hop = block / 4;
    std::vector<double> powers;
    for (int start = 0; start + block <= numSamples; start += hop)
    {
        double sum = 0.0;
        for (int i = start; i < start + block; ++i)
            sum += weighted[(size_t) i] * weighted[(size_t) i];
        powers.push_back (sum / block);
    }

    const auto loudnessOf = [] (double power) { return -0.691 + 10.0 * std::log10 (power); };
    const auto gatedMean = [&] (double threshold)
    {
        double sum = 0.0;
        int count = 0;
        for (auto p : powers)
            if (p > 0.0 && loudnessOf (p) > threshold)
            {
                sum += p;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };

    const auto absolute = gatedMean (-70.0);
    if (absolute <= 0.0)
        return -HUGE_VAL;
    const auto relative = gatedMean (loudnessOf (absolute) - 10.0);
    return relative > 0.0 ? loudnessOf (relative) : -HUGE_VAL;
}
} // namespace suite::testing
