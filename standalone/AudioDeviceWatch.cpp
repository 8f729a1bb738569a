/*
 * Turns the audio device's start, stop and error callbacks into at most one warning for each loss
 * of the device. The callbacks only record or clear the error text under a lock and trigger an
 * asynchronous update; the decision is made later on the message thread, from the state the device
 * manager is in by then. Triggers that arrive close together merge into one check.
 */
#include "AudioDeviceWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

AudioDeviceWatch::AudioDeviceWatch (juce::AudioDeviceManager& manager, const juce::String& name)
    : DeviceListener (manager), applicationName (name)
{
    startListening();
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    stopListening();
    // Cancelled only after the callback is removed, since a callback could otherwise trigger a new
    // update behind the cancel.
    cancelPendingUpdate();
}

juce::String AudioDeviceWatch::noticeTitle (const juce::String& name)
{
    return name + ": audio stopped";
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
    juce::String error;
    {
        const std::lock_guard<std::mutex> lock (errorLock);
        error = lastError;
    }

    // A device the settings replaced or closed is no longer the current one, or is
    // open and playing again by now; a lost one is still current but closed.
    auto* device = deviceManager.getCurrentAudioDevice();
    // A recorded error counts as a loss even while the device still reports itself open.
    const auto lost = device != nullptr && (! device->isOpen() || error.isNotEmpty());
    if (! lost)
    {
        noticeShown = false;
        return;
    }
    if (noticeShown)
        return;
    // One failure can lead to several checks, for instance a stop and then an error; the flag
    // holds back further notices until a check finds no loss.
    noticeShown = true;

    const auto isJack = device->getTypeName() == "JACK";
    auto message = isJack ? "The JACK server stopped, so " + applicationName + " no longer plays.\n\n"
                                "Start the JACK server again, then choose JACK (or another audio system) under "
                                "Options > Audio/MIDI Settings."
                          : "The audio device \"" + device->getName() + "\" stopped"
                                + (error.isNotEmpty() ? " (" + error + ")" : juce::String()) + ", so "
                                + applicationName + " no longer plays.\n\n"
                                "Connect it again, or choose another device under Options > Audio/MIDI Settings.";

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (noticeTitle (applicationName))
                                      .withMessage (message)
                                      .withButton ("OK"),
                                  nullptr);
}
