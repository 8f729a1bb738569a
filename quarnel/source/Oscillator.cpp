#include "Oscillator.h"

#include "QuarnelParameters.h"

#include <cmath>

void Oscillator::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    frequency.reset (newSampleRate, glideSeconds);
    filter.prepare (newSampleRate);
}

void Oscillator::setFrequencyTarget (float newFrequency) noexcept
{
    frequency.setTargetValue (newFrequency);
    filter.setRate (newFrequency);
}

namespace
{
// sin (2π · phase) for a phase in [0, 1), with straight-line arithmetic the compiler
// runs four samples at a time. With q = phase − ½, sin (2π · phase) = −sin (2π q),
// and sin (2π q) = sign (q) · cos (2π (|q| − ¼)): a cosine of an argument within
// ±π/2, whose even series to x^12 / 12! is within 1e-8 of it.
float sineOfPhase (float phase) noexcept
{
    const auto q = phase - 0.5f; // exact above ¼
    const auto v = std::abs (q) - 0.25f;
    const auto v2 = v * v;

    // −cos (2π v), in powers of v².
    auto p = -7.903536371e+00f;
    p = p * v2 + 2.642625678e+01f;
    p = p * v2 + -6.024464137e+01f;
    p = p * v2 + 8.545681721e+01f;
    p = p * v2 + -6.493939402e+01f;
    p = p * v2 + 1.973920880e+01f;
    p = p * v2 + -1.000000000e+00f;
    return std::copysign (1.0f, q) * p;
}
} // namespace

void Oscillator::renderPhases (float* out, int numSamples) noexcept
{
    // The phase step is worked out in double and used in single precision. Each
    // phase depends on the one before, so this loop stays one sample at a time; the
    // waves are then worked out from the stored phases, several at once. While no
    // step reaches a whole cycle (any frequency below the sample rate), the phase
    // passes 1 at most once per step, and taking 1 away is what dropping its whole
    // part does.
    const auto wraps = [] (float p) { return p - std::trunc (p); };
    const auto wrapsOnce = [] (float p) { return p >= 1.0f ? p - 1.0f : p; };

    if (! frequency.isSmoothing())
    {
        const auto step = (float) ((double) frequency.getTargetValue() / sampleRate);
        auto run = [&] (auto&& wrap)
        {
            auto p = phase;
            for (int i = 0; i < numSamples; ++i)
            {
                out[i] = p;
                p = wrap (p + step);
            }
            phase = p;
        };
        if (step < 1.0f)
            run (wrapsOnce);
        else
            run (wraps);
        return;
    }

    // A glide moves between its start and its target, so neither bounds its steps.
    const auto fastest = juce::jmax (frequency.getCurrentValue(), frequency.getTargetValue());
    // The glide is worked on in a local copy: the phases written out are floats, as
    // its values are, and the compiler would otherwise reload it after each one.
    auto run = [&] (auto&& wrap)
    {
        auto p = phase;
        auto glide = frequency;
        const auto rate = sampleRate;
        for (int i = 0; i < numSamples; ++i)
        {
            out[i] = p;
            p = wrap (p + (float) ((double) glide.getNextValue() / rate));
        }
        phase = p;
        frequency = glide;
    };
    if ((double) fastest < sampleRate)
        run (wrapsOnce);
    else
        run (wraps);
}

template <typename Wave> void Oscillator::shape (float* samples, int numSamples, Wave&& wave) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = wave (samples[i]);
}

void Oscillator::process (float* out, int numSamples) noexcept
{

    if (! isActive())
    {
        juce::FloatVectorOperations::clear (out, numSamples);
    }
    else
    {
        renderPhases (out, numSamples);

        switch (getWaveform())
        {
            case QuarnelParameters::sine: shape (out, numSamples, [] (float p) { return sineOfPhase (p); }); break;
            case QuarnelParameters::sawtooth: shape (out, numSamples, [] (float p) { return 2.0f * p - 1.0f; }); break;
            case QuarnelParameters::triangle:
                shape (out, numSamples, [] (float p) { return 4.0f * std::abs (p - 0.5f) - 1.0f; });
                break;
            case QuarnelParameters::square:
                shape (out, numSamples, [] (float p) { return p >= 0.5f ? 1.0f : -1.0f; });
                break;
            default: juce::FloatVectorOperations::clear (out, numSamples); break;
        }
    }

    filter.process (out, numSamples);
}
