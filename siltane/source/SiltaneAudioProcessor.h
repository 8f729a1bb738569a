#pragma once

#include "DcBlockingHighPass.h"
#include "ParameterInbox.h"
#include "SampleExchange.h"
#include "SampleLoader.h"
#include "SiltaneParameters.h"
#include "SiltaneSynthesiser.h"
#include "SingleProgramProcessor.h"
#include "SynthVoice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>

// Granular sampler instrument: one sound file, played for every held MIDI note as a
// set of Hann-windowed grains repeating at the note's pitch (see SynthVoice). Ten
// voices; there is no audio input.
//
// Threads: parameter changes, sample loads, key sync and phase resets arrive on any
// thread and are parked in atomics or the sample exchange; the audio thread hands
// them to the voices at the start of the next block, so the voices are only ever
// touched by the audio thread.
class SiltaneAudioProcessor : public suite::SingleProgramProcessor
{
public:
    static constexpr int numVoices = 10;
    static constexpr int maxGrains = SynthVoice::maxGrains;

    SiltaneAudioProcessor();
    ~SiltaneAudioProcessor() override;

    const juce::String getName() const override { return "Siltane"; }

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    juce::AudioProcessorEditor* createEditor() override;

    // Mono or stereo out; there is no input.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue)
    {
        inbox.parameterChanged (parameterID, newValue);
    }

    // The one lock processBlock takes: the synthesiser's own, held while it renders.
    const juce::CriticalSection& getSynthesiserLock() const noexcept { return synthesiser.getLock(); }

    //==============================================================================
    // The sample. Message thread (or whichever thread restores state).
    void setSamplePath (const juce::File& file);
    juce::String getSamplePath() const;
    // Loads the file named by the sample path; false, and silence, when it cannot.
    bool loadSample();
    void unloadSample();
    // Length in samples at the device rate of the sample that plays; 0 when none.
    int getSampleLength() const noexcept { return sampleLength.load (std::memory_order_relaxed); }
    bool isSampleReady() const noexcept { return rendering.load (std::memory_order_relaxed); }
    // The formats the instrument reads, for the editor's file chooser and waveform.
    juce::AudioFormatManager& getFormatManager() noexcept { return sampleLoader.getFormatManager(); }

    void setLastSampleDir (const juce::File& folder);
    juce::String getLastSampleDir() const;
    void setLastPresetDir (const juce::File& folder);
    juce::String getLastPresetDir() const;

    // On, every note-on restarts the voice's two movement LFOs.
    void setKeySync (bool on);
    bool getKeySync() const noexcept { return keySync.load (std::memory_order_relaxed); }

    // Restarts the grains and LFOs of every voice at the next block.
    void resetPhases() noexcept { phaseResetRequested.store (true, std::memory_order_release); }

    // Presets hold the state blob. Saving writes a file beside the target and moves it
    // into place only once complete, so a failed save leaves an existing preset whole;
    // on success the preset folder becomes the file's folder. Loading restores the
    // state (a file that is not a state is ignored) and remembers the folder either way.
    bool savePreset (const juce::File& file);
    bool loadPreset (const juce::File& file);

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    // Per voice and grain, where the grain read in the last block (0 to 1 of the
    // sample), or −1 for no grain. Written by the audio thread after every block.
    std::atomic<float> grainPositions[numVoices][maxGrains];

    // For tests: the voices, which only the audio thread may touch while blocks run.
    SynthVoice& getVoice (int index) noexcept { return *voices[(size_t) index]; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }

private:
    bool restoreState (const void* data, int sizeInBytes);
    void publishSample();
    void updateRendering();
    void takePendingChanges() noexcept;
    void applyParameter (SiltaneParameters::Index index, float value) noexcept;
    void renderVoices (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages);
    void updateGrainPositions (bool sampleIsReady) noexcept;
    // Per voice, whether its last positions were those of a heard voice; whether any
    // voice's were.
    std::array<bool, numVoices> positionsShown = []
    {
        std::array<bool, numVoices> shown {};
        shown.fill (true);
        return shown;
    }();
    bool anyPositionShown = true;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    // Parameter values waiting for the next block.
    suite::ParameterInbox<(int) SiltaneParameters::allIds.size()> inbox { parameters, SiltaneParameters::allIds };

    std::atomic<bool> keySync { false };

    juce::CriticalSection pathLock; // the three strings below
    juce::String samplePath;
    juce::String lastSampleDir;
    juce::String lastPresetDir;

    SiltaneSynthesiser synthesiser;
    static_assert (numVoices <= SiltaneSynthesiser::maxVoices);
    std::array<SynthVoice*, numVoices> voices {};
    DcBlockingHighPass dcBlocker;

    juce::CriticalSection loaderLock; // loading, from the message thread and from preparation
    SampleLoader sampleLoader;
    bool sampleReady = false;
    SampleExchange sampleExchange;
    const juce::AudioBuffer<float>* voicesSample = nullptr; // audio thread
    std::atomic<bool> rendering { false };
    std::atomic<int> sampleLength { 0 };

    std::atomic<bool> keySyncChanged { false };
    std::atomic<bool> phaseResetRequested { false };

    int preparedBlockSize = 0;
    juce::MidiBuffer sliceMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SiltaneAudioProcessor)
};
