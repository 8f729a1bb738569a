#pragma once

#include "BitCrusher.h"
#include "DryWet.h"
#include "MidiHandler.h"
#include "OnePass.h"
#include "Oscillator.h"
#include "QuarnelParameters.h"
#include "SingleProgramProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <ParameterInbox.h>
#include <vector>

// Degrader and ring modulator: the input is degraded (soft clipping, quantisation or
// subsampling) and multiplied by a low-passed internal oscillator, in either order,
// then mixed with the clean input at constant power. MIDI note-ons switch the
// oscillator on and set its pitch.
class QuarnelAudioProcessor : public suite::SingleProgramProcessor
{
public:
    QuarnelAudioProcessor();
    ~QuarnelAudioProcessor() override;

    const juce::String getName() const override { return "Quarnel"; }

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    juce::AudioProcessorEditor* createEditor() override;

    // The main output is mono or stereo; any input is accepted.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Any thread: every parameter. The value is handed to the audio thread, which
    // takes it over at the start of the next block (or the next preparation). What the
    // parameter tree reports of a change, also one no control can make (a NaN).
    void parameterChanged (const juce::String& parameterID, float newValue)
    {
        inbox.parameterChanged (parameterID, newValue);
    }

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }

    // Views for tests; read them only while no block runs.
    bool isListeningToMidi() const noexcept { return midiListening; }
    bool isPreModulation() const noexcept { return preModulation; }
    const DryWet& getDryWet() const noexcept { return dryWet; }
    const BitCrusher& getBitCrusher() const noexcept { return bitCrusher; }
    const Oscillator& getOscillator() const noexcept { return oscillator; }
    const MidiHandler& getMidiHandler() const noexcept { return midiHandler; }
    int getPreparedBlockSize() const noexcept { return oscillatorBuffer.getNumSamples(); }

private:
    // The slices of a block, in whatever state the processor is: every path but the
    // usual one.
    __attribute__ ((noinline)) void processSlices (float* const* channels, int numChannels, int numSamples) noexcept;
    void ringModulate (float* const* channels, int numChannels, int numSamples) const noexcept;
    void processInOnePass (float* const* channels, int numChannels, int numSamples, const BitCrusher::Curve& curve,
                           bool modulateFirst) const noexcept;
    void subsampleAndMix (float* const* channels, int numChannels, int numSamples, bool modulateFirst) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    // Every parameter's slot is its index in QuarnelParameters::allIds.
    suite::ParameterInbox<(int) QuarnelParameters::allIds.size()> inbox { parameters, QuarnelParameters::allIds };

    inline void applyPendingValues() noexcept;
    // One value taken over; the first change of type or order keeps what was heard.
    __attribute__ ((noinline)) void applyPendingValue (int slot, float value, bool& heardKept) noexcept;

    bool midiListening = true;
    bool preModulation = false;

    DryWet dryWet;
    BitCrusher bitCrusher;

    // A new degradation type or order cross-fades in over 10 ms from the one heard,
    // which plays on beside it (its own degrader, with the hold where it stood) into
    // its own buffer, sized in prepareToPlay.
    void processFadingOut (float* const* channels, int numChannels, int numSamples) noexcept;
    BitCrusher fadingCrusher, heardCrusher;
    bool fadingPreModulation = false;
    int switchFadeLength = 1, switchFadeLeft = 0;
    juce::AudioBuffer<float> fadeBuffer;
    std::vector<float*> fadeChannels;
    const OnePass::Function onePass = OnePass::best();
    const OnePass::CarrierChoice chooseCarrier = OnePass::bestCarrier();
    // The carrier kernel for the settings in force, chosen again after any of them
    // changes.
    OnePass::CarrierFunction carrierPass = nullptr;
    bool carrierPassStale = true;
    OnePass::CarrierFunction carrierPassFor (const OnePass::Block& block) noexcept
    {
        if (carrierPassStale)
        {
            carrierPass = chooseCarrier (block, oscillator.getWaveform());
            carrierPassStale = false;
        }
        return carrierPass;
    }
    Oscillator oscillator;
    juce::AudioBuffer<float> oscillatorBuffer;
    MidiHandler midiHandler;

    // Channel pointers of the slice being processed, sized in prepareToPlay.
    std::vector<float*> sliceChannels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarnelAudioProcessor)
};
