#pragma once

#include <array>
#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>

// Where the voices meet: a fourth-order Butterworth high-pass at 10 Hz. A grain is a
// short windowed slice repeated at the note's pitch, so the slice's own mean becomes
// an offset, as loud as the sound for some slices, that drifts as the grains move
// through the sound; this takes it away, the drift of a few hertz with it (−42 dB at
// 3 Hz), and leaves the audible band alone (−0.017 dB at 20 Hz). Two sections in
// transposed direct form II, in double precision: their poles sit within 2e-3 of
// z = 1, where a float state would round the low end away.
class DcBlockingHighPass
{
public:
    static constexpr double cornerHz = 10.0;
    static constexpr int maxChannels = 2;

    void prepare (double sampleRate) noexcept
    {
        // The bilinear transform, its corner prewarped; the two sections' Qs are
        // Butterworth's for the fourth order, 1 ÷ (2 cos(π/8)) and 1 ÷ (2 cos(3π/8)).
        const auto k = std::tan (pi * cornerHz / sampleRate);
        for (int s = 0; s < numSections; ++s)
        {
            const auto q = 1.0 / (2.0 * std::cos (pi * (2 * s + 1) / 8.0));
            const auto norm = 1.0 / (1.0 + k / q + k * k);
            auto& c = coefficients[(size_t) s];
            c.b0 = norm;
            c.b1 = -2.0 * norm;
            c.b2 = norm;
            c.a1 = 2.0 * (k * k - 1.0) * norm;
            c.a2 = (1.0 - k / q + k * k) * norm;
        }
        reset();
    }

    void reset() noexcept
    {
        for (auto& channel : state)
            channel = {};
        settled = true;
    }

    // Whether its state is all zeros, where silence in gives silence out.
    bool isSettled() const noexcept { return settled; }

    // Filters the first `numChannels` channels in place. Silence in a settled filter
    // stays silence, at the cost of a look at the block.
    void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        const auto count = numChannels < maxChannels ? numChannels : maxChannels;
        if (settled && isSilent (channels, count, numSamples))
            return;

        settled = true;
        for (int ch = 0; ch < count; ++ch)
        {
            auto* samples = channels[ch];
            auto s = state[(size_t) ch];
            const auto& [p, r] = coefficients;
            bool silentInput = true;
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) samples[i];
                const auto u = p.b0 * x + s[0];
                s[0] = p.b1 * x - p.a1 * u + s[1];
                s[1] = p.b2 * x - p.a2 * u;
                const auto y = r.b0 * u + s[2];
                s[2] = r.b1 * u - r.a1 * y + s[3];
                s[3] = r.b2 * u - r.a2 * y;
                samples[i] = (float) y;
                silentInput = silentInput && x == 0.0;
            }

            // After the sound the tail of the offset it carried decays forever: below
            // −140 dB, about half a second after the last voice ends, it is silence.
            auto tiny = silentInput;
            for (const auto v : s)
                tiny = tiny && std::abs (v) < 1.0e-7;
            if (tiny)
                s = {};
            state[(size_t) ch] = s;
            for (const auto v : s)
                settled = settled && v == 0.0;
        }
    }

private:
    static constexpr double pi = 3.141592653589793;
    static constexpr int numSections = 2;

    static bool isSilent (float* const* channels, int numChannels, int numSamples) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (channels[ch], numSamples);
            if (range.getStart() != 0.0f || range.getEnd() != 0.0f)
                return false;
        }
        return true;
    }

    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    std::array<Section, numSections> coefficients {};
    std::array<std::array<double, 2 * numSections>, maxChannels> state {};
    bool settled = true;
};
