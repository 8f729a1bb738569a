#pragma once

#include "DeviceListener.h"
#include "JackCycle.h"
#include "StandaloneMidi.h"

#include <atomic>
#include <jack/types.h>
#include <juce_audio_devices/juce_audio_devices.h>

// The JACK MIDI input of a standalone application that takes MIDI. While its audio
// runs on the framework's JACK device, that device's client (named after the
// application) also has a MIDI input port "midi_in". The port belongs to the client
// that processes the audio, so JACK runs whatever feeds it first in each cycle, and
// the processor reads it in the same cycle: an event reaches the processor in the
// block it arrives in, at its frame. When the server's cycle has grown past the length
// the device started with (PipeWire changes its quantum while clients run), the
// framework's standalone wrapper calls the processor once per chunk of the cycle; each
// chunk then takes only the events at its own frames, so a note arrives once. The port goes with the client: when the
// device closes, or the application moves to another audio system, it disappears.
//
// The MIDI the framework collects from ALSA devices reaches the processor as before.
class JackMidiInput final : private DeviceListener, private suite::standalone_midi::Source
{
public:
    static constexpr const char* portName = "midi_in";

    // `cycle` is the application's, which this input advances at every block.
    JackMidiInput (juce::AudioDeviceManager& deviceManager, JackCycle& cycle);
    ~JackMidiInput() override;

private:
    // Told when the device starts and stops.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void addNextBlock (juce::MidiBuffer& midi, int numSamples) noexcept override;

    std::atomic<jack_client_t*> client { nullptr };
    std::atomic<jack_port_t*> port { nullptr };

    JackCycle& cycle;

    // The wrapper's MIDI buffer starts with no room; the first block with events from
    // the port gives it this one's, reserved beforehand, so adding never allocates.
    static constexpr int reservedBytes = 16384;
    juce::MidiBuffer reserve;
    const juce::uint8* reservedStorage = nullptr;
};
