#pragma once

#include "Filter.h"
#include "OnePass.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The ring modulator's carrier: a sine, a rising sawtooth, a triangle or a square
// whose frequency glides multiplicatively over 50 ms to each new target, then
// smoothed by its low-pass Filter. It can be switched off (silent, phase and glide
// frozen) by MIDI.
class Oscillator
{
public:
    Oscillator() = default;

    // The glide restarts from its target and the filter is cleared; phase, active
    // state and the last MIDI frequency carry on.
    void prepare (double newSampleRate) noexcept;

    // Audio thread, as every call here; each is in force at once. A new frequency
    // ("rate", or a note) is glided to and moves the filter's corner with it.
    void setActive (bool shouldBeActive) noexcept { active = shouldBeActive; }
    void setFrequencyTarget (float frequency) noexcept;
    // "waveform" (truncated) and "cutoff".
    void setWaveform (float value) noexcept { waveform = (int) value; }
    void setCutoff (float value) noexcept { filter.setCutoff (value); }

    // Audio thread. Renders numSamples of the filtered carrier into `out`; every
    // channel the processor modulates takes this one wave.
    void process (float* out, int numSamples) noexcept;

    // The carrier while it is steady (sounding, not gliding, one of the four waves, a
    // step below a whole cycle) as a kernel that renders it in its own loop takes it
    // (OnePass::Carrier): it then renders exactly what process() would. False, and
    // nothing filled in, otherwise. setSteadyCarrier() takes back where the kernel
    // left the phase and the filter.
    bool getSteadyCarrier (OnePass::Carrier& carrier) const noexcept
    {
        if (! active || frequency.isSmoothing() || waveform < CarrierWave::sine || waveform > CarrierWave::square ||
            ! (steadyStep < 1.0f))
            return false;

        carrier.phase = phase;
        carrier.step = steadyStep;
        carrier.waveform = waveform;
        carrier.filter = filter.getLowPass();
        return true;
    }
    void setSteadyCarrier (const OnePass::Carrier& carrier) noexcept
    {
        phase = carrier.phase;
        filter.setState (carrier.filter.v1, carrier.filter.v2);
    }

    bool isActive() const noexcept { return active; }
    int getWaveform() const noexcept { return waveform; }
    float getPhase() const noexcept { return phase; }
    float getCurrentFrequency() const noexcept { return frequency.getCurrentValue(); }
    float getTargetFrequency() const noexcept { return frequency.getTargetValue(); }
    const Filter& getFilter() const noexcept { return filter; }

    static constexpr float glideSeconds = 0.05f;

private:
    void renderPhases (float* out, int numSamples) noexcept;

    // The phase step while no glide runs: worked out in double, used in single
    // precision.
    float stepFor (float frequencyNow) const noexcept { return (float) ((double) frequencyNow / sampleRate); }

    double sampleRate = 44100.0;
    float phase = 0.0f; // in cycles, within [0, 1)
    float steadyStep = stepFor (500.0f);
    int waveform = 0;
    bool active = true;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequency { 500.0f };
    Filter filter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Oscillator)
};
