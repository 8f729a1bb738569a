#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The dry signal of a bypassed amplifier, late by the amplifier's latency, so a host
// that compensates the reported latency keeps a bypassed track in time. It hears
// every block, bypassed or not, so switching bypass on plays the input of the moment
// before, not a stale stretch.
class BypassDelay
{
public:
    // Sizes the lines; message thread, before processing.
    void prepare (int numChannels, int delaySamples);
    void reset() noexcept;

    // Takes the block's first channels into the lines and leaves the block as it was.
    void listen (const juce::AudioBuffer<float>& block) noexcept;
    // Replaces the block's first channels by their input of delaySamples earlier;
    // channels beyond the prepared ones are silenced.
    void process (juce::AudioBuffer<float>& block) noexcept;

    int getDelay() const noexcept { return delay; }

private:
    // Writes the channel's input into its line; with an output, what the line held.
    void run (const float* input, float* output, int channel, int numSamples, int start) noexcept;

    juce::AudioBuffer<float> lines;
    int delay = 0;
    int writePosition = 0;
};
