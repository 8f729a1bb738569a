#pragma once

#include "BrennickParameters.h"
#include "BypassDelay.h"
#include "CabinetResponse.h"
#include "DcBlocker.h"
#include "ParameterInbox.h"
#include "PartitionedConvolver.h"
#include "PeakFilter.h"
#include "SingleProgramProcessor.h"
#include "ToneStack.h"
#include "Waveshaper.h"

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <memory>

// Guitar amplifier: the input folded to one channel, a presence peak with its
// make-up gain, a pre-emphasis peak that follows the gain knob, an oversampled
// waveshaper ("Solid" or "Valve"), a bass/middle/treble tone stack, a speaker
// cabinet convolution ("Mic") or a line-level attenuation ("Line"), and a master
// volume; every output channel carries the result, and a held peak level feeds the
// editor's LED.
class BrennickAudioProcessor : public suite::SingleProgramProcessor
{
public:
    BrennickAudioProcessor();
    ~BrennickAudioProcessor() override;

    const juce::String getName() const override { return "Brennick"; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // While "Mic" is on the cabinet rings on after the input stops: the length of
    // its response. Any thread.
    double getTailLengthSeconds() const override;

    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    // The dry input, late by the reported latency, so a bypassed amplifier stays in
    // time with the tracks a host compensates.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Any thread. Parks the value; the audio thread takes it over at the start of
    // the next block (or the next preparation). What the parameter tree reports of a
    // change, also one no control can make (a NaN).
    void parameterChanged (const juce::String& parameterID, float newValue)
    {
        inbox->parameterChanged (parameterID, newValue);
    }

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return *parameters; }

    // Held output peak for the LED; any thread.
    float getMeterLevel() const noexcept { return meterLevel.load (std::memory_order_relaxed); }

    // Views for tests; read them only while no block runs.
    const PeakFilter& getDriveFilter() const noexcept { return driveFilter; }
    const PeakFilter& getPresenceFilter() const noexcept { return presenceFilter; }
    const ToneStack& getToneStack() const noexcept { return toneStack; }
    const Waveshaper& getWaveshaper() const noexcept { return waveshaper; }
    bool isCabinetOn() const noexcept { return cabinetOn; }
    float getPresenceCompensation() const noexcept { return presenceCompensation; }
    float getMasterGain() const noexcept { return masterGain.getGainLinear(); }
    // The level's fall over one block of the prepared size; a block of another
    // length falls by its own number of samples.
    float getMeterDecay() const noexcept { return meterDecay; }
    // Length of the cabinet response in use, at the prepared rate; 0 before the
    // first preparation.
    int getCabinetResponseLength() const noexcept { return cabinet.getResponseLength(); }

    static constexpr float lineLevel = 0.35f;
    static constexpr float meterHalfLife = 1.0f;
    // Length of the glide between "Line" and "Mic".
    static constexpr double cabinetFadeSeconds = 0.01;

private:
    static constexpr int numSlots = BrennickParameters::numParameters;
    static_assert (suite::idsAreUnique (BrennickParameters::ids));

    void applyPendingParameters() noexcept;
    void applyParameter (int slot, float value) noexcept;
    void processSlice (float* samples, int numSamples) noexcept;
    void processCabinetOrLine (float* samples, int numSamples) noexcept;
    void resetChain() noexcept;

    BypassDelay bypassDelay;
    PeakFilter driveFilter;
    Waveshaper waveshaper;
    // The embedded response, read once; each preparation brings it to the device
    // rate and hands it to the convolution.
    CabinetResponse cabinetResponse;
    PartitionedConvolver cabinet;
    bool cabinetOn = true;
    // The line path's coupling; it follows the signal while "Mic" is heard too.
    DcBlocker lineCoupling;
    ToneStack toneStack;
    juce::dsp::Gain<float> masterGain;
    std::unique_ptr<juce::AudioProcessorValueTreeState> parameters;
    PeakFilter presenceFilter;
    float meterDecay = 0.0f;
    std::atomic<float> meterLevel { 0.0f };
    float presenceCompensation = 1.0f;
    // The level that makes up for the presence, gliding with the presence filter.
    juce::SmoothedValue<float> presenceLevel { 1.0f };

    // Share of the cabinet in the output: 1 for "Mic", 0 for "Line", gliding
    // between them after a switch. The line signal of a glide is worked out in
    // cabinetFadeBuffer, sized in prepareToPlay.
    juce::SmoothedValue<float> cabinetMix { 1.0f };
    juce::AudioBuffer<float> cabinetFadeBuffer;
    double processingRate = 44100.0;
    // Length of the embedded response in seconds, read from it at construction.
    double cabinetResponseSeconds = 0.0;

    // Longest slice the chain was prepared for; 0 before the first preparation.
    int preparedBlockSize = 0;

    // The parameters on their way to the audio thread; it goes before the tree.
    std::unique_ptr<suite::ParameterInbox<numSlots>> inbox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrennickAudioProcessor)
};
