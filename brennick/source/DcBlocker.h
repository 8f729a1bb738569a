#pragma once

#include <cmath>

// The output coupling of the line path: a first-order high-pass at a few hertz,
// y[n] = x[n] − x[n−1] + r·y[n−1]. The "Valve" curve's asymmetry leaves an offset that
// an amplifier's coupling capacitor removes, as the cabinet does on "Mic"; nothing
// audible changes (−0.07 dB at 40 Hz).
class DcBlocker
{
public:
    static constexpr double cornerHz = 5.0;

    void prepare (double sampleRate) noexcept
    {
        pole = (float) std::exp (-2.0 * 3.141592653589793 * cornerHz / sampleRate);
        reset();
    }

    // The next block's first sample is taken as the level that has always been there:
    // a chain that idles at an offset (the "Valve" curve on silence) starts settled, and
    // its output does not depend on how long it idled.
    void reset() noexcept
    {
        previousInput = previousOutput = 0.0f;
        primed = false;
    }

    void process (float* samples, int numSamples) noexcept
    {
        prime (numSamples > 0 ? samples[0] : 0.0f);
        auto x1 = previousInput, y1 = previousOutput;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            y1 = x - x1 + pole * y1;
            x1 = x;
            samples[i] = y1;
        }
        keep (x1, y1);
    }

    // Moves the state on as `process` would for gain × input, writing nothing: the
    // coupling keeps up with the signal while its output is not heard, so hearing it
    // again is seamless.
    void track (const float* input, float gain, int numSamples) noexcept
    {
        prime (numSamples > 0 ? gain * input[0] : 0.0f);
        auto x1 = previousInput, y1 = previousOutput;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = gain * input[i];
            y1 = x - x1 + pole * y1;
            x1 = x;
        }
        keep (x1, y1);
    }

private:
    void prime (float first) noexcept
    {
        if (! primed)
            previousInput = first;
        primed = true;
    }

    // On silence the output decays forever: below −240 dB it is silence.
    void keep (float x1, float y1) noexcept
    {
        previousInput = x1;
        previousOutput = x1 == 0.0f && std::abs (y1) < 1.0e-12f ? 0.0f : y1;
    }

    float pole = 0.0f, previousInput = 0.0f, previousOutput = 0.0f;
    bool primed = false;
};
