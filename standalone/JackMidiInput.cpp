#include "JackMidiInput.h"

#include "JackDeviceClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>

JackMidiInput::JackMidiInput (juce::AudioDeviceManager& manager, JackCycle& jackCycle)
    : DeviceListener (manager), cycle (jackCycle)
{
    reserve.ensureSize (reservedBytes);
    suite::standalone_midi::installed.store (this, std::memory_order_release);
    startListening();
}

JackMidiInput::~JackMidiInput()
{
    // Taken out of the processor's path first; removing the callback then waits for a
    // cycle that may still be reading the port.
    suite::standalone_midi::installed.store (nullptr, std::memory_order_release);
    stopListening();
}

void JackMidiInput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    auto* jackClient = device != nullptr ? suite::jack_device::clientOf (*device) : nullptr;
    if (jackClient == nullptr)
        return;

    // The device stops and starts again whenever the connections of its audio ports
    // change; the port (and what is connected to it) stays for as long as the client.
    const auto fullName = juce::String (jack_get_client_name (jackClient)) + ":" + portName;
    auto* existing = jack_port_by_name (jackClient, fullName.toRawUTF8());
    auto* ours = existing != nullptr && jack_port_is_mine (jackClient, existing) != 0
                     ? existing
                     : jack_port_register (jackClient, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    port.store (ours, std::memory_order_release);
    client.store (jackClient, std::memory_order_release);
}

void JackMidiInput::audioDeviceStopped()
{
    // The client may close next; no cycle runs between here and the next start.
    port.store (nullptr, std::memory_order_release);
    client.store (nullptr, std::memory_order_release);
}

void JackMidiInput::addNextBlock (juce::MidiBuffer& midi, int numSamples) noexcept
{
    auto* jackClient = client.load (std::memory_order_acquire);
    auto* midiPort = port.load (std::memory_order_acquire);
    if (jackClient == nullptr || midiPort == nullptr || numSamples <= 0)
        return;

    const auto [chunkStart, cycleFrames] = cycle.beginBlock (jackClient, numSamples);
    const auto chunkEnd = chunkStart + (jack_nframes_t) numSamples;

    auto* buffer = jack_port_get_buffer (midiPort, cycleFrames);
    const auto count = buffer != nullptr ? jack_midi_get_event_count (buffer) : 0;
    if (count == 0)
        return;

    // A MidiBuffer stores each event with a six-byte header.
    constexpr int headerBytes = 6;
    if (reservedStorage == nullptr || midi.data.begin() != reservedStorage)
    {
        if (midi.data.size() > reservedBytes / 2)
            return;
        reserve.clear();
        reserve.addEvents (midi, 0, -1, 0);
        midi.swapWith (reserve);
        reservedStorage = midi.data.begin();
    }

    // The port's events are in time order; the last chunk also takes any event the
    // server stamped past the cycle's end.
    const auto lastChunk = chunkEnd >= cycleFrames;
    for (jack_nframes_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event;
        if (jack_midi_event_get (&event, buffer, i) != 0 || event.size == 0 || event.time < chunkStart)
            continue;
        if (event.time >= chunkEnd && ! lastChunk)
            break;
        if (midi.data.size() + headerBytes + (int) event.size > reservedBytes)
            break;
        midi.addEvent (event.buffer, (int) event.size, juce::jmin ((int) (event.time - chunkStart), numSamples - 1));
    }
}
