#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class Oscillator;

// Turns incoming MIDI into oscillator changes: a note-on (or a pitch-wheel message,
// its low byte read as a note number) switches the oscillator on and retunes it;
// any other message switches it off unless hold is on. Every event of a block is
// applied before the block is rendered.
class MidiHandler
{
public:
    MidiHandler() = default;

    // Audio thread: "midi_hold".
    void setHold (bool shouldHold) noexcept { hold = shouldHold; }

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    // Audio thread.
    void process (const juce::MidiBuffer& midiMessages, Oscillator& oscillator) const noexcept;

    bool isHolding() const noexcept { return hold; }

private:
    double sampleRate = 44100.0;
    bool hold = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiHandler)
};
