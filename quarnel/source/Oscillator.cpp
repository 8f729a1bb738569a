#include "Oscillator.h"

#include "QuarnelParameters.h"

#include <cmath>

static_assert ((int) CarrierWave::sine == (int) QuarnelParameters::sine &&
               (int) CarrierWave::sawtooth == (int) QuarnelParameters::sawtooth &&
               (int) CarrierWave::triangle == (int) QuarnelParameters::triangle &&
               (int) CarrierWave::square == (int) QuarnelParameters::square);

void Oscillator::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    frequency.reset (newSampleRate, glideSeconds);
    filter.prepare (newSampleRate);
    steadyStep = stepFor (frequency.getTargetValue());
}

void Oscillator::setFrequencyTarget (float newFrequency) noexcept
{
    frequency.setTargetValue (newFrequency);
    filter.setRate (newFrequency);
    steadyStep = stepFor (frequency.getTargetValue());
}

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
        const auto step = steadyStep;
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

namespace
{
// The wave of each phase, in place, several samples at a time.
template <int wave> void shape (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = CarrierWave::waveAt<wave> (samples[i]);
}
} // namespace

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
            case QuarnelParameters::sine: shape<CarrierWave::sine> (out, numSamples); break;
            case QuarnelParameters::sawtooth: shape<CarrierWave::sawtooth> (out, numSamples); break;
            case QuarnelParameters::triangle: shape<CarrierWave::triangle> (out, numSamples); break;
            case QuarnelParameters::square: shape<CarrierWave::square> (out, numSamples); break;
            default: juce::FloatVectorOperations::clear (out, numSamples); break;
        }
    }

    filter.process (out, numSamples);
}
