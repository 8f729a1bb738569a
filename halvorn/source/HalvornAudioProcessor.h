#pragma once

#include "DryWetBlender.h"
#include "HalvornParameters.h"
#include "ParameterInbox.h"
#include "PitchControl.h"
#include "SingleProgramProcessor.h"
#include "WaveOscillator.h"

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

// Ring modulator: every main channel is multiplied by a sine carrier (pitch from a
// semitone parameter or the last MIDI note-on, swept by an LFO) or by the first
// side-chain channel, then mixed with the dry signal and given an output gain.
class HalvornAudioProcessor : public suite::SingleProgramProcessor
{
public:
    HalvornAudioProcessor();
    ~HalvornAudioProcessor() override;

    const juce::String getName() const override { return "Halvorn"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }

    // A change as the parameter tree reports it, also one no control can make (a NaN).
    void parameterChanged (const juce::String& parameterID, float newValue)
    {
        inbox.parameterChanged (parameterID, newValue);
    }

    // Engine views for tests and the editor; read them only while no block runs.
    const WaveOscillator& getLfo() const noexcept { return lfo; }
    const PitchControl& getPitch() const noexcept { return pitch; }
    const DryWetBlender& getDryWet() const noexcept { return dryWet; }
    float getOutputGainTarget() const noexcept { return outputGain.getTargetValue(); }
    bool isSideChainOn() const noexcept { return sideChainOn; }

private:
    // Parameter changes arrive on any thread; they are parked here and handed to
    // the engine on the audio thread at the start of the next block.
    enum Slot
    {
        dryWetSlot,
        outputGainSlot,
        modulatorFrequencySlot,
        pitchFromMidiSlot,
        sideChainSlot,
        waveformSlot,
        syncSlot,
        lfoRateSlot,
        lfoTimeSlot,
        lfoAmountSlot,
        numSlots
    };

    static constexpr std::array<const char*, numSlots> slotIds {
        HalvornParameters::dryWet,        HalvornParameters::outputGain, HalvornParameters::modulatorFrequency,
        HalvornParameters::pitchFromMidi, HalvornParameters::sideChain,  HalvornParameters::waveform,
        HalvornParameters::sync,          HalvornParameters::lfoRate,    HalvornParameters::lfoTime,
        HalvornParameters::lfoAmount
    };
    static_assert (suite::idsAreUnique (slotIds));

    void applyPendingParameters() noexcept;
    void applyParameter (int slot, float value) noexcept;
    void processSlice (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& side,
                       const juce::MidiBuffer& midiMessages, int startSample, int numSamples,
                       bool useSideChain) noexcept;

    bool sideChainOn = false;
    WaveOscillator lfo;
    DryWetBlender dryWet;
    PitchControl pitch;
    WaveOscillator carrier;
    juce::SmoothedValue<float> outputGain { 1.0f };
    juce::AudioBuffer<double> modulationBuffer;
    juce::AudioBuffer<float> carrierBuffer;

    // The carrier and the side chain cross-fade over 10 ms when the source changes:
    // the source heard, what is left of the fade, and the mixed modulator.
    bool sideChainHeard = false;
    int sourceFadeLength = 1, sourceFadeLeft = 0;
    juce::AudioBuffer<float> sourceFadeBuffer;
    int preparedBlockSize = 0;

    juce::AudioProcessorValueTreeState parameters;
    suite::ParameterInbox<numSlots> inbox { parameters, slotIds };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornAudioProcessor)
};
