#include "Oscillator.h"

#include "QuarnelParameters.h"

#include <cmath>

void Oscillator::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    namespace ids = QuarnelParameters;

    if (parameterID == ids::rate)
    {
        pendingRate.store (newValue, std::memory_order_release);
        filter.parameterChanged (parameterID, newValue);
    }

    if (parameterID == ids::waveform)
        waveform.store ((int) newValue, std::memory_order_relaxed);

    if (parameterID == ids::cutoff)
        filter.parameterChanged (parameterID, newValue);

    if (parameterID == ids::oscillatorActive)
        setActive (newValue > 0.5f);
}

void Oscillator::prepare (double newSampleRate) noexcept
{
    takePendingChanges();

    sampleRate = newSampleRate;
    frequency.reset (newSampleRate, glideSeconds);
    filter.prepare (newSampleRate);
}

void Oscillator::takePendingChanges() noexcept
{
    const auto newRate = pendingRate.exchange (std::numeric_limits<float>::quiet_NaN(), std::memory_order_acquire);
    if (! std::isnan (newRate))
        frequency.setTargetValue (newRate);

    filter.takePendingChanges();
}

void Oscillator::setFrequencyTarget (float newFrequency) noexcept
{
    frequency.setTargetValue (newFrequency);
    filter.setRate (newFrequency);
}

template <typename Wave> void Oscillator::render (float* out, int numSamples, Wave&& wave) noexcept
{
    // The phase step is worked out in double and used in single precision.
    if (! frequency.isSmoothing())
    {
        const auto step = (float) ((double) frequency.getTargetValue() / sampleRate);
        for (int i = 0; i < numSamples; ++i)
        {
            out[i] = wave (phase);
            phase += step;
            phase -= std::trunc (phase);
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        out[i] = wave (phase);
        phase += (float) ((double) frequency.getNextValue() / sampleRate);
        phase -= std::trunc (phase);
    }
}

void Oscillator::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0)
        return;

    auto* out = channels[0];

    if (! isActive())
    {
        juce::FloatVectorOperations::clear (out, numSamples);
    }
    else
    {
        switch (getWaveform())
        {
            case QuarnelParameters::sine:
                render (out, numSamples, [] (float p) { return std::sin (6.2831855f * p); });
                break;
            case QuarnelParameters::sawtooth: render (out, numSamples, [] (float p) { return 2.0f * p - 1.0f; }); break;
            case QuarnelParameters::triangle:
                render (out, numSamples, [] (float p) { return 4.0f * std::abs (p - 0.5f) - 1.0f; });
                break;
            case QuarnelParameters::square:
                render (out, numSamples, [] (float p) { return p >= 0.5f ? 1.0f : -1.0f; });
                break;
            default: render (out, numSamples, [] (float) { return 0.0f; }); break;
        }
    }

    // Both channels carry the same wave through filters with the same coefficients
    // and the same history, so the second filter's output is the first one's: it
    // is copied, and the filter keeps the two histories equal.
    filter.process (0, out, numSamples);
    if (numChannels > 1)
    {
        juce::FloatVectorOperations::copy (channels[1], out, numSamples);
        filter.copyState (0, 1);
    }
}
