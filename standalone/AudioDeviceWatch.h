#pragma once

#include "DeviceListener.h"

#include <functional>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>
#include <mutex>

// Tells the musician when the audio device stops under the application: the JACK
// server quit or was killed, a sound card failed or was unplugged. The framework's
// device then closes itself and nothing says so; the window would sit there, silent.
// A device the musician changes or closes in the settings raises nothing. And an
// application that starts with no device at all (no sound card, no JACK server) says
// so too, a moment after it starts: the settings would only show "<< none >>".
class AudioDeviceWatch final : private DeviceListener, private juce::AsyncUpdater, private juce::Timer
{
public:
    // Shows the notice: a title and a message. The default opens a warning window.
    using ShowNotice = std::function<void (const juce::String& title, const juce::String& message)>;

    AudioDeviceWatch (juce::AudioDeviceManager& deviceManager, const juce::String& applicationName,
                      ShowNotice showNotice = showWarningWindow);
    ~AudioDeviceWatch() override;

    static void showWarningWindow (const juce::String& title, const juce::String& message);

    // The titles of the notices, for the windows they open.
    static juce::String noticeTitle (const juce::String& applicationName);
    static juce::String noDeviceTitle (const juce::String& applicationName);

    // How long after the start a missing device is reported.
    static constexpr int startCheckDelay = 1000; // ms

private:
    // Called from the device's own threads as well as the message thread; the notice
    // is decided on the message thread.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    void handleAsyncUpdate() override;
    void timerCallback() override;

    const juce::String applicationName;
    const ShowNotice showNotice;

    std::mutex errorLock; // never taken on the audio thread
    juce::String lastError;
    bool noticeShown = false;  // message thread
    bool startChecked = false; // message thread
    // A device that has stopped but still reads as open is looked at again a few
    // times: the framework's device says it stopped before it marks itself closed.
    int looksLeft = 0; // message thread
};
