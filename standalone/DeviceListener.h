#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// An audio callback added to the device manager only to be told when its device
// starts, stops or fails: it adds nothing to the application's output (the manager
// sums every callback's output, so each clears its own).
//
// A derived class calls startListening() at the end of its constructor and
// stopListening() at the start of its destructor: the manager tells a callback about
// an open device while adding it, and waits for a running cycle while removing it,
// and both must find the derived object whole.
class DeviceListener : protected juce::AudioIODeviceCallback
{
public:
    DeviceListener (const DeviceListener&) = delete;
    DeviceListener& operator= (const DeviceListener&) = delete;

protected:
    explicit DeviceListener (juce::AudioDeviceManager& manager) : deviceManager (manager) {}
    ~DeviceListener() override = default;

    void startListening() { deviceManager.addAudioCallback (this); }
    void stopListening() { deviceManager.removeAudioCallback (this); }

    juce::AudioDeviceManager& deviceManager;

private:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                           int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) final
    {
        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (outputChannelData[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);
    }
};
