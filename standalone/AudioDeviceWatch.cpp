#include "AudioDeviceWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

AudioDeviceWatch::AudioDeviceWatch (juce::AudioDeviceManager& manager, const juce::String& name, ShowNotice show)
    : DeviceListener (manager), applicationName (name), showNotice (std::move (show))
{
    startListening();
    startTimer (startCheckDelay);
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    stopListening();
    cancelPendingUpdate();
    stopTimer();
}

juce::String AudioDeviceWatch::noticeTitle (const juce::String& name)
{
    return name + ": audio stopped";
}

juce::String AudioDeviceWatch::noDeviceTitle (const juce::String& name)
{
    return name + ": no audio device";
}

// A start forgets the earlier error, so the check that follows finds an open device without one
// and arms the notice again.
void AudioDeviceWatch::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    {
        const std::lock_guard<std::mutex> lock (errorLock);
        lastError.clear();
    }
    triggerAsyncUpdate();
}

// A stop alone proves nothing, as changing the settings stops the device too; the deferred check
// sees how it ended.
void AudioDeviceWatch::audioDeviceStopped()
{
    triggerAsyncUpdate();
}

void AudioDeviceWatch::audioDeviceError (const juce::String& errorMessage)
{
    {
        const std::lock_guard<std::mutex> lock (errorLock);
        // An empty message still has to count as a failure, because the check reads an empty
        // lastError as no error.
        lastError = errorMessage.isNotEmpty() ? errorMessage : juce::String ("unknown error");
    }
    triggerAsyncUpdate();
}

void AudioDeviceWatch::handleAsyncUpdate()
{
    startChecked = true; // a device came and went: the lost-device notice speaks now
    looksLeft = 10;
    timerCallback();
}

void AudioDeviceWatch::timerCallback()
{
    stopTimer();

    if (! std::exchange (startChecked, true) && deviceManager.getCurrentAudioDevice() == nullptr)
    {
        const auto program = applicationName.toLowerCase();
        showNotice (noDeviceTitle (applicationName),
                    applicationName +
                        " found no audio device to play through, so it plays nothing.\n\n"
                        "Start the JACK server (on PipeWire, start " +
                        program + " with \"pw-jack " + program +
                        "\"), then choose JACK under Options > Audio/MIDI Settings; or choose a sound card "
                        "there.");
        return;
    }

    juce::String error;
    {
        const std::lock_guard<std::mutex> lock (errorLock);
        error = lastError;
    }

    // A device the settings replaced or closed is no longer the current one, or is
    // open and playing again by now; a lost one is still current but closed. The JACK
    // device tells its listeners it stopped while it still reads as open, so one that
    // is current, open and not playing is looked at again, every 100 ms for a second:
    // by then a settings change has it playing again and a lost one reads as closed.
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto lost = device != nullptr && (! device->isOpen() || error.isNotEmpty());
    if (! lost)
    {
        noticeShown = false;
        if (device != nullptr && ! device->isPlaying() && --looksLeft > 0)
            startTimer (100);
        return;
    }

    if (noticeShown)
        return;
    noticeShown = true;

    const auto isJack = device->getTypeName() == "JACK";
    auto message = isJack ? "The JACK server stopped, so " + applicationName +
                                " no longer plays.\n\n"
                                "Start the JACK server again, then choose JACK (or another audio system) under "
                                "Options > Audio/MIDI Settings."
                          : "The audio device \"" + device->getName() + "\" stopped" +
                                (error.isNotEmpty() ? " (" + error + ")" : juce::String()) + ", so " + applicationName +
                                " no longer plays.\n\n"
                                "Connect it again, or choose another device under Options > Audio/MIDI Settings.";

    showNotice (noticeTitle (applicationName), message);
}

void AudioDeviceWatch::showWarningWindow (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK"),
                                  nullptr);
}
