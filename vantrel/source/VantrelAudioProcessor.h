#pragma once

#include "CleanDistortionMix.h"
#include "CurveOversampler.h"
#include "EqualiserBand.h"
#include "ParameterInbox.h"
#include "SingleProgramProcessor.h"
#include "VantrelParameters.h"

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

// Distortion and equaliser: input gain, a waveshaper (none, soft clipping or fuzz),
// a constant-power cross-fade with the clean input, three switchable peaking bands
// (low, middle, high) and an output level. Every gain glides over 10 ms, a band's
// settings over 50 ms; a band switched on or off and a new curve cross-fade over 10 ms.
class VantrelAudioProcessor : public suite::SingleProgramProcessor
{
public:
    VantrelAudioProcessor();
    ~VantrelAudioProcessor() override;

    const juce::String getName() const override { return "Vantrel"; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Any thread. Parks the value; the audio thread takes it over at the start of
    // the next block (or the next preparation).

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }

    // A change as the parameter tree reports it, also one no control can make (a NaN).
    void parameterChanged (const juce::String& parameterID, float newValue)
    {
        inbox.parameterChanged (parameterID, newValue);
    }

    // Views for tests; read them only while no block runs.
    int getDistortionType() const noexcept { return distortionType; }
    const EqualiserBand& getBand (int index) const noexcept { return *bandsInOrder()[(size_t) index]; }
    const CleanDistortionMix& getMix() const noexcept { return cleanDistortionMix; }
    int getPreparedBlockSize() const noexcept { return dryBuffer.getNumSamples(); }
    int getPreparedChannels() const noexcept { return dryBuffer.getNumChannels(); }

    static constexpr float rampSeconds = 0.01f;

private:
    static constexpr int numSlots = (int) VantrelParameters::allIds.size();

    std::array<const EqualiserBand*, 3> bandsInOrder() const noexcept { return { &lowBand, &midBand, &highBand }; }

    void applyPendingParameters() noexcept;
    void processSlice (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;
    // The bands while one of them glides or fades.
    void processMovingBands (float* const* block, int numChannels, int numSamples) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    suite::ParameterInbox<numSlots> inbox { parameters, VantrelParameters::allIds };

    float inputGainFactor = 1.0f;
    int distortionType = VantrelParameters::none;
    // A change of curve cross-fades from the previous one over rampSeconds.
    int previousDistortionType = VantrelParameters::none;
    int typeFadeLength = 1, typeFadeLeft = 0;
    juce::AudioBuffer<float> fadeBuffer;
    // The curves run oversampled (CurveOversampler), with the gains of each block's samples
    // (input, distorted, clean) and a fade's weights.
    CurveOversampler oversampler;
    juce::AudioBuffer<float> curveGains;
    void processCurves (float* const* block, int numChannels, int numSamples) noexcept;
    juce::SmoothedValue<float> inputGain;
    CleanDistortionMix cleanDistortionMix;
    juce::AudioBuffer<float> dryBuffer;
    EqualiserBand lowBand { VantrelParameters::defaultLowFrequency, VantrelParameters::defaultQuality, 1.0f };
    EqualiserBand midBand { VantrelParameters::defaultMidFrequency, VantrelParameters::defaultQuality, 1.0f };
    EqualiserBand highBand { VantrelParameters::defaultHighFrequency, VantrelParameters::defaultQuality, 1.0f };
    float outputGainFactor = 1.0f;
    juce::SmoothedValue<float> outputGain;

    // Channel pointers of the slice being processed, sized in prepareToPlay.
    std::vector<float*> sliceChannels;
    // The same for a chunk of it while the bands move, and the bands' scratch.
    std::vector<float*> chunkChannels, scratchChannels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelAudioProcessor)
};
