#pragma once

#include "MessageLoop.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <thread>

// The body of every application's cross-thread test: this thread plays the audio
// thread while another changes parameters, as a host's automation or a control
// surface would. Run under ThreadSanitizer, it shows any value that crosses without
// a safe hand-off.
namespace suite::testing
{
// Moves every parameter to a random place in its range, through the parameter.
inline void randomiseParameters (juce::AudioProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}

struct CrossThreadRun
{
    int numChannels = 2;
    int blockSize = 128;

    // Runs on the other thread. `keepGoing` turns false once the blocks are done; a
    // function that returns on its own ends the run early (after minBlocks).
    std::function<void (const std::atomic<bool>& keepGoing)> automate;

    // Adds the MIDI for a block, on the audio side.
    std::function<void (juce::MidiBuffer&, int blockSize, int block)> fillMidi;

    int blocks = 3000;  // at most, while the automation runs
    int minBlocks = 10; // at least
};

// Processes blocks of noise on this thread while `run.automate` runs on another, and
// fails at the first output sample that is not a number. The processor must be
// prepared for run.blockSize.
inline void processWhileAutomating (juce::AudioProcessor& processor, const CrossThreadRun& run)
{
    std::atomic<bool> keepGoing { true }, automationDone { false };
    std::thread automation (
        [&]
        {
            run.automate (keepGoing);
            automationDone = true;
        });

    juce::AudioBuffer<float> buffer (run.numChannels, run.blockSize);
    juce::MidiBuffer midi;
    juce::Random random (2024);
    bool allFinite = true;

    for (int block = 0; allFinite && block < run.blocks && (block < run.minBlocks || ! automationDone.load()); ++block)
    {
        for (int ch = 0; ch < run.numChannels; ++ch)
            for (int i = 0; i < run.blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        midi.clear();
        if (run.fillMidi)
            run.fillMidi (midi, run.blockSize, block);

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < run.numChannels && allFinite; ++ch)
            for (int i = 0; i < run.blockSize && allFinite; ++i)
                allFinite = std::isfinite (buffer.getSample (ch, i));
        EXPECT_TRUE (allFinite) << "block " << block;
    }

    keepGoing = false;
    automation.join();
}

// Automation that moves every parameter at random until the run ends.
inline std::function<void (const std::atomic<bool>&)> randomAutomation (juce::AudioProcessor& processor,
                                                                        juce::int64 seed)
{
    return [&processor, seed] (const std::atomic<bool>& keepGoing)
    {
        juce::Random random (seed);
        while (keepGoing.load())
            randomiseParameters (processor, random);
    };
}
// Works every control of an editor as a hand would: each slider to a random place in
// its range, each button clicked.
inline void touchEveryControl (juce::Component& component, juce::Random& random)
{
    for (auto* child : component.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            slider->setValue (slider->proportionOfLengthToValue (random.nextDouble()), juce::sendNotificationSync);
        else if (auto* button = dynamic_cast<juce::Button*> (child))
            button->triggerClick();
        touchEveryControl (*child, random);
    }
}

// Opens and closes the processor's editor `times` times on this thread, the message
// thread, while another thread plays blocks of noise through the processor as the
// audio thread does: each editor's controls are worked and its timers run before it
// closes, so its meters, listeners and attachments come and go beside live audio.
// The processor must be prepared for `blockSize`.
inline void openEditorsWhileAudioRuns (juce::AudioProcessor& processor, int times, int blockSize = 256)
{
    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (
                juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
            juce::MidiBuffer midi;
            juce::Random random (7);
            while (running.load())
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, 0.8f * (random.nextFloat() - 0.5f));
                processor.processBlock (buffer, midi);
            }
        });

    juce::Random random (11);
    for (int i = 0; i < times; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        touchEveryControl (*editor, random);
        runMessageLoop (5);
    }

    running.store (false);
    audio.join();
}
} // namespace suite::testing
