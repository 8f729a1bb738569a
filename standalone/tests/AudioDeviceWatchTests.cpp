// The lost-device notice against a stand-in audio device that goes away as the
// framework's JACK device does when its server dies: on the server's thread it tells
// its listeners it stopped, and only afterwards marks itself closed. Here the gap
// between the two is held open, so the notice cannot depend on winning that race.

#include "AudioDeviceWatch.h"

#include <atomic>
#include <gtest/gtest.h>
#include <MessageLoop.h>
#include <thread>

namespace
{
using suite::testing::runMessageLoop;
using suite::testing::runMessageLoopUntil;

class StandInDevice final : public juce::AudioIODevice
{
public:
    StandInDevice() : juce::AudioIODevice ("Stand-in", "Stand-in") {}
    ~StandInDevice() override
    {
        if (loser.joinable())
            loser.join();
    }

    // Goes away from another thread: stops, then after `gap` reads as closed.
    void lose (std::chrono::milliseconds gap)
    {
        loser = std::thread (
            [this, gap]
            {
                stop();
                std::this_thread::sleep_for (gap);
                opened = false;
            });
    }

    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == callback.load())
            return;
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        if (auto* old = callback.exchange (newCallback))
            old->audioDeviceStopped();
    }
    void stop() override { start (nullptr); }
    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    std::atomic<bool> opened { false };
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::thread loser;
};

class StandInDeviceType final : public juce::AudioIODeviceType
{
public:
    StandInDeviceType() : juce::AudioIODeviceType ("Stand-in") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Stand-in" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return new StandInDevice();
    }
};

struct Watched
{
    Watched()
    {
        manager.addAudioDeviceType (std::make_unique<StandInDeviceType>());
        manager.setCurrentAudioDeviceType ("Stand-in", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Stand-in";
        EXPECT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
        watch = std::make_unique<AudioDeviceWatch> (
            manager, "Tester", [this] (const juce::String& title, const juce::String&) { titles.add (title); });
    }

    ~Watched() { watch.reset(); }

    StandInDevice& device() { return *dynamic_cast<StandInDevice*> (manager.getCurrentAudioDevice()); }

    juce::AudioDeviceManager manager;
    juce::StringArray titles;
    std::unique_ptr<AudioDeviceWatch> watch;
};
} // namespace

TEST (SuiteAudioDeviceWatch, ADeviceThatSaysItStoppedBeforeItClosesIsReportedOnce)
{
    // The gap as the framework leaves it (none to speak of), and one far longer than
    // the message thread needs to look at the device after hearing it stopped.
    for (const auto gap : { std::chrono::milliseconds (0), std::chrono::milliseconds (300) })
    {
        SCOPED_TRACE (std::to_string (gap.count()) + " ms between stopping and closing");
        Watched watched;
        ASSERT_TRUE (watched.device().isPlaying());

        watched.device().lose (gap);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return watched.titles.size() > 0; })) << "no notice";
        EXPECT_EQ (watched.titles[0], "Tester: audio stopped");

        runMessageLoop (1500);
        EXPECT_EQ (watched.titles.size(), 1) << "one notice for one loss";
    }
}

TEST (SuiteAudioDeviceWatch, SettingsThatReopenOrCloseTheDeviceRaiseNothing)
{
    Watched watched;

    // The device closed and opened again, as a change of its settings does.
    watched.manager.closeAudioDevice();
    watched.manager.restartLastAudioDevice();
    ASSERT_NE (watched.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (watched.device().isPlaying());
    runMessageLoop (1500);
    EXPECT_TRUE (watched.titles.isEmpty());

    // Closed in the settings: no device is current any more.
    watched.manager.closeAudioDevice();
    runMessageLoop (1500);
    EXPECT_TRUE (watched.titles.isEmpty());
}

// An application that starts with no device (no sound card, no JACK server) says so
// once, a moment after it starts; one that starts with a device says nothing.
TEST (SuiteAudioDeviceWatch, StartingWithoutADeviceIsReportedOnce)
{
    juce::AudioDeviceManager manager;
    juce::StringArray titles, messages;
    AudioDeviceWatch watch (manager, "Tester",
                            [&] (const juce::String& title, const juce::String& message)
                            {
                                titles.add (title);
                                messages.add (message);
                            });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return titles.size() > 0; })) << "no notice";
    EXPECT_EQ (titles[0], "Tester: no audio device");
    EXPECT_TRUE (messages[0].contains ("pw-jack tester")) << messages[0];
    EXPECT_TRUE (messages[0].contains ("Options > Audio/MIDI Settings")) << messages[0];
    runMessageLoop (1500);
    EXPECT_EQ (titles.size(), 1);

    Watched watched;
    runMessageLoop (AudioDeviceWatch::startCheckDelay + 500);
    EXPECT_TRUE (watched.titles.isEmpty());
}
