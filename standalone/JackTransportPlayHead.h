#pragma once

#include "DeviceListener.h"
#include "JackCycle.h"

#include <atomic>
#include <jack/types.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The play head of a standalone application while its audio runs on the framework's
// JACK device and a JACK timebase master (a DAW, a sequencer, a transport tool) keeps
// bars and beats: rolling or stopped, tempo, metre, and the position in quarter notes
// and bars at the start of the processor's block. Without a master, or on another
// audio system, it gives no position, as the framework's own standalone wrapper does,
// so the processor keeps its fallbacks.
//
// JACK counts beats in the metre's unit (the eighth in 6/8); the play head gives the
// tempo and positions in quarter notes, as plug-in hosts do.
class JackTransportPlayHead final : public juce::AudioPlayHead, private DeviceListener
{
public:
    // Reads the block's place in the cycle from `cycle`, which the application's JACK
    // MIDI input advances (a block of a product without one counts from the cycle's
    // start).
    JackTransportPlayHead (juce::AudioDeviceManager& deviceManager, const JackCycle& cycle);
    ~JackTransportPlayHead() override;

    // Audio thread, from the processor's block: the real-time-safe transport query.
    juce::Optional<PositionInfo> getPosition() const override;

private:
    // Told when the device starts and stops.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    const JackCycle& cycle;
    std::atomic<jack_client_t*> client { nullptr };
    std::atomic<double> sampleRate { 0.0 };
};
