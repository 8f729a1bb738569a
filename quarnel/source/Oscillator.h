#pragma once

#include "Filter.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

// The ring modulator's carrier: a sine, a rising sawtooth, a triangle or a square
// whose frequency glides multiplicatively over 50 ms to each new target, then
// smoothed by its low-pass Filter. It can be switched off (silent, phase and glide
// frozen) by MIDI.
class Oscillator : public juce::AudioProcessorValueTreeState::Listener
{
public:
    Oscillator() = default;
    ~Oscillator() override = default;

    // Any thread: "rate" (also passed to the filter), "waveform", "cutoff" (passed
    // to the filter) and "osc_active". A new rate is taken over at the start of the
    // next block.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The glide restarts from its target and the filter is cleared; phase, active
    // state and the last MIDI frequency carry on.
    void prepare (double newSampleRate) noexcept;

    // Audio thread, at the start of a block.
    void takePendingChanges() noexcept;

    // Audio thread, from MIDI: in force at once.
    void setActive (bool shouldBeActive) noexcept { active.store (shouldBeActive, std::memory_order_relaxed); }
    void setFrequencyTarget (float frequency) noexcept;

    // Audio thread. Renders numSamples of the carrier into channel 0, copies it to
    // the other channels (at most two) and filters each.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }
    int getWaveform() const noexcept { return waveform.load (std::memory_order_relaxed); }
    float getPhase() const noexcept { return phase; }
    float getCurrentFrequency() const noexcept { return frequency.getCurrentValue(); }
    float getTargetFrequency() const noexcept { return frequency.getTargetValue(); }
    const Filter& getFilter() const noexcept { return filter; }

    static constexpr float glideSeconds = 0.05f;

private:
    void renderPhases (float* out, int numSamples) noexcept;
    template <typename Wave> static void shape (float* samples, int numSamples, Wave&& wave) noexcept;

    double sampleRate = 44100.0;
    float phase = 0.0f; // in cycles, within [0, 1)
    std::atomic<int> waveform { 0 };
    std::atomic<bool> active { true };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequency { 500.0f };
    Filter filter;

    // A rate parked by parameterChanged; NaN means nothing waiting.
    std::atomic<float> pendingRate { std::numeric_limits<float>::quiet_NaN() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Oscillator)
};
