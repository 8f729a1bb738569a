#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>

// MIDI that reaches a standalone application by a way the framework's standalone
// wrapper does not read: its JACK MIDI port (JackMidiInput.h). The wrapper hands the
// processor only the MIDI it collected itself, so a processor that takes MIDI calls
// addTo() at the start of its processBlock; in a plug-in nothing is installed and the
// call does nothing.
namespace suite::standalone_midi
{
class Source
{
public:
    // Audio thread: adds this block's events to `midi`, at their frames.
    virtual void addNextBlock (juce::MidiBuffer& midi, int numSamples) noexcept = 0;

protected:
    ~Source() = default;
};

inline std::atomic<Source*> installed { nullptr };

inline void addTo (juce::MidiBuffer& midi, int numSamples) noexcept
{
    if (auto* source = installed.load (std::memory_order_acquire))
        source->addNextBlock (midi, numSamples);
}
} // namespace suite::standalone_midi
