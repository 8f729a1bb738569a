#pragma once

#include "DeviceListener.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>
#include <mutex>

// Tells the musician when the audio device stops under the application: the JACK
// server quit or was killed, a sound card failed or was unplugged. The framework's
// device then closes itself and nothing says so; the window would sit there, silent.
// A device the musician changes or closes in the settings raises nothing.
class AudioDeviceWatch final : private DeviceListener, private juce::AsyncUpdater
{
public:
    AudioDeviceWatch (juce::AudioDeviceManager& deviceManager, const juce::String& applicationName);
    ~AudioDeviceWatch() override;

    // The title of the notice, for the window it opens.
    static juce::String noticeTitle (const juce::String& applicationName);

private:
    // Called from the device's own threads as well as the message thread; the notice
    // is decided on the message thread.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    void handleAsyncUpdate() override;

    const juce::String applicationName;

    std::mutex errorLock; // never taken on the audio thread
    juce::String lastError;
    bool noticeShown = false; // message thread
};
