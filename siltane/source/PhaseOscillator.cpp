#include "PhaseOscillator.h"

#include <cmath>
#include <limits>

void PhaseOscillator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    phaseOffset.reset (newSampleRate, 0.04);
    modulationDepth.reset (newSampleRate, 0.04);

    // Until the LFO runs fast enough for its own cutoff the filter smooths at the
    // lowest one, which keeps the waveform of a slow LFO and only softens its jumps.
    updateSmoothingFilter (lowestSmoothingCutoff);
    smoothingFilter.reset();

    updateStep();
}

void PhaseOscillator::setFrequency (double newFrequency)
{
    frequency = newFrequency;

    const auto cutoff = 10.0 * newFrequency;
    if (cutoff > lowestSmoothingCutoff && cutoff <= sampleRate * 0.5)
        updateSmoothingFilter (cutoff);

    updateStep();
}

void PhaseOscillator::updateSmoothingFilter (double cutoff)
{
    if (cutoff > sampleRate * 0.5)
        return;

    coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, cutoff, (double) 0.707f);
    smoothingFilter.setCoefficients (coefficients);
}

void PhaseOscillator::updateStep() noexcept
{
    phaseStep = frequency / sampleRate;

    // A whole number of samples between two held values, at least one; an LFO slow
    // enough to need more than an int can count holds for as long as one can.
    const auto samplesPerCycle = std::round (sampleRate / frequency);
    if (! (samplesPerCycle >= 1.0))
        holdLength = samplesPerCycle < 1.0 ? 1 : std::numeric_limits<int>::max();
    else
        holdLength = samplesPerCycle >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                                 : (int) samplesPerCycle;
}

double PhaseOscillator::nextSample (bool useInput, double input) noexcept
{
    const auto offset = phaseOffset.getNextValue();
    const auto depth = modulationDepth.getNextValue();

    const auto x = phase + offset + (useInput ? (input + 1.0) * depth * 0.5 : 0.0);
    const auto p = x - std::trunc (x);

    double output = 0.0;
    switch (waveform)
    {
        case 0: output = amplitude * std::sin (juce::MathConstants<double>::twoPi * p); break;
        case 1: output = amplitude * (4.0 * std::abs (p - 0.5) - 1.0); break;
        case 2: output = amplitude * (2.0 * p - 1.0); break;
        case 3: output = amplitude * (1.0 - 2.0 * p); break;
        case 4: output = p > 0.5 ? 1.0 : (p < 0.5 ? -1.0 : 0.0); break;
        case 5:
            if (holdCounter + 1 >= holdLength)
                heldValue = random.nextDouble() * 2.0 - 1.0;
            output = heldValue;
            break;
        case 6: output = amplitude * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * p)); break;
        default: break;
    }

    // The counter runs whatever the waveform, so switching to sample and hold picks
    // up the count where it stands.
    holdCounter = holdCounter + 1 < holdLength ? holdCounter + 1 : (holdCounter + 1) % holdLength;

    const auto y = phase + phaseStep;
    phase = y - std::trunc (y);

    return output;
}

void PhaseOscillator::process (juce::AudioBuffer<double>& buffer, int numSamples, const double* modulation) noexcept
{
    auto* out = buffer.getWritePointer (outputChannel);
    if (modulation != nullptr)
        for (int i = 0; i < numSamples; ++i)
            out[i] = nextSample (true, modulation[i]);
    else
        for (int i = 0; i < numSamples; ++i)
            out[i] = nextSample (false, 0.0);
}

void PhaseOscillator::advance (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Sample and hold draws a value at every step; its draws must stay in order.
    if (waveform == 5)
    {
        for (int i = 0; i < numSamples; ++i)
            nextSample (false, 0.0);
        return;
    }

    // The glides advance one step at a time, as their rounding would.
    if (phaseOffset.isSmoothing())
        for (int i = 0; i < numSamples; ++i)
            phaseOffset.getNextValue();
    if (modulationDepth.isSmoothing())
        for (int i = 0; i < numSamples; ++i)
            modulationDepth.getNextValue();

    holdCounter = holdCounter + 1 < holdLength ? holdCounter + 1 : (holdCounter + 1) % holdLength;
    holdCounter = (int) (((juce::int64) holdCounter + numSamples - 1) % holdLength);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto y = phase + phaseStep;
        phase = y - std::trunc (y);
    }
}

void PhaseOscillator::smooth (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    if (frequency == 0.0)
        return;

    auto* samples = buffer.getWritePointer (0);
    for (int i = 0; i < numSamples; ++i)
        samples[i] = (double) smoothingFilter.processSingleSampleRaw ((float) samples[i]);
}
