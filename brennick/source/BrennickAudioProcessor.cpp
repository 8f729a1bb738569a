#include "BrennickAudioProcessor.h"
#include "BlockSlices.h"
#include "StateXml.h"

#include "PluginEditor.h"

#include <BrennickBinaryData.h>
#include <cmath>

namespace ids = BrennickParameters;

namespace
{
// True when every sample is a number: a NaN or an infinity turns the sum into NaN.
bool allFinite (const float* samples, int numSamples) noexcept
{
    auto probe = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        probe += samples[i] * 0.0f;
    return probe == 0.0f;
}
} // namespace

// One stereo input and one stereo output bus, both active from the start; the
// plug-in formats narrow them to mono where the host asks for {1, 1}.
BrennickAudioProcessor::BrennickAudioProcessor()
    : suite::SingleProgramProcessor (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    cabinetResponse.load (BrennickBinaryData::cabinet_ir_wav, (size_t) BrennickBinaryData::cabinet_ir_wavSize);
    cabinetResponseSeconds = cabinetResponse.getFileSeconds();

    parameters = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, ids::stateType,
                                                                       ids::createParameterLayout());

    inbox = std::make_unique<suite::ParameterInbox<numSlots>> (*parameters, ids::ids);

    // Every setting starts from its parameter's default.
    for (const auto& id : ids::paramIDs)
        parameterChanged (id, parameters->getRawParameterValue (id)->load());
    applyPendingParameters();

    masterGain.setRampDurationSeconds (0.01);
}

BrennickAudioProcessor::~BrennickAudioProcessor() = default;

double BrennickAudioProcessor::getTailLengthSeconds() const
{
    if (parameters == nullptr)
        return 0.0;

    // The switch as the host set it: the host asks from its own thread, and may ask
    // before the next block has taken the change over.
    const auto* mic = parameters->getRawParameterValue (ids::paramIDs[ids::isCabinetOn]);
    return mic != nullptr && mic->load() > 0.5f ? cabinetResponseSeconds : 0.0;
}

//==============================================================================
void BrennickAudioProcessor::applyPendingParameters() noexcept
{
    inbox->take ([this] (int slot, float value) { applyParameter (slot, value); });
}

void BrennickAudioProcessor::applyParameter (int slot, float x) noexcept
{
    switch (slot)
    {
        case ids::masterVolume: masterGain.setGainLinear (juce::Decibels::decibelsToGain (x)); break;

        case ids::gain:
        {
            // The pre-emphasis moves with the knob from a narrow cut at 50 Hz to a
            // broad boost at 3 kHz; only the waveshaper glides to the new drive.
            const auto drive = ids::driveForGain (x);
            waveshaper.setDrive (drive);
            const auto d = drive - ids::minDrive;
            driveFilter.setGain (0.01f + 6.99f * d / ids::driveSpan);
            driveFilter.setFrequency (50.0f + 2950.0f * d / ids::driveSpan);
            driveFilter.setQ (1.0f - 0.9f * d / ids::driveSpan);
            break;
        }

        case ids::typeOfFunction: waveshaper.setType (x); break;
        case ids::isCabinetOn: cabinetOn = x > 0.5f; break;
        case ids::bassGain: toneStack.setBandGain (juce::Decibels::decibelsToGain (x), 0); break;
        case ids::midGain: toneStack.setBandGain (juce::Decibels::decibelsToGain (x), 1); break;
        case ids::trebleGain: toneStack.setBandGain (juce::Decibels::decibelsToGain (x), 2); break;

        case ids::presence:
        {
            const auto g = juce::Decibels::decibelsToGain (x);
            presenceFilter.setGain (g);
            presenceCompensation = ids::presenceCompensationFor (g);
            presenceLevel.setTargetValue (presenceCompensation);
            break;
        }

        default: break;
    }
}

//==============================================================================
void BrennickAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Changes made while stopped land before the smoothers are reset, so they take
    // effect at once instead of gliding in.
    applyPendingParameters();

    const auto maxBlock = juce::jmax (1, samplesPerBlock);

    // Only channel 0 survives the copy at the end of the chain, so the waveshaper
    // and the cabinet run on that one channel.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, 1 };

    driveFilter.prepare (sampleRate);
    waveshaper.prepare (spec);
    {
        const auto response = cabinetResponse.atRate (sampleRate);
        cabinet.prepare (response.getReadPointer (0), response.getNumSamples(), maxBlock);
    }
    masterGain.prepare (spec);
    toneStack.prepare (sampleRate);
    lineCoupling.prepare (sampleRate);
    presenceFilter.setFrequency (2500.0f);
    presenceFilter.setQ (0.707f);
    presenceFilter.prepare (sampleRate);
    presenceLevel.reset (sampleRate, PeakFilter::glideSeconds);
    presenceLevel.setCurrentAndTargetValue (presenceCompensation);

    // The glide between "Line" and "Mic" starts from where the switch stands now.
    cabinetFadeBuffer.setSize (1, maxBlock);
    cabinetMix.reset (sampleRate, cabinetFadeSeconds);
    cabinetMix.setCurrentAndTargetValue (cabinetOn ? 1.0f : 0.0f);

    meterDecay = (float) std::pow (0.5, 1.0 / (meterHalfLife * sampleRate / (double) (float) maxBlock));
    processingRate = sampleRate;
    preparedBlockSize = maxBlock;

    setLatencySamples (juce::roundToInt (waveshaper.getLatencyInSamples()));
    bypassDelay.prepare (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()), getLatencySamples());
}

void BrennickAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    bypassDelay.process (buffer);
}

void BrennickAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    applyPendingParameters();

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    if (preparedBlockSize == 0)
    {
        buffer.clear();
        return;
    }

    bypassDelay.listen (buffer);

    // Fold the input channels into channel 0, the last averaged in first. Channels
    // beyond the inputs hold only what the host left there and stay out of it.
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), numChannels);
    if (numInputs == 0)
        buffer.clear (0, 0, numSamples);

    for (int ch = numInputs - 1; ch >= 1; --ch)
    {
        buffer.addFrom (0, 0, buffer, ch, 0, numSamples);
        buffer.applyGain (0, 0, numSamples, 0.5f);
    }

    auto* mono = buffer.getWritePointer (0);

    // The oversampler and the cabinet hold one prepared block; a longer block runs
    // in slices of that size.
    suite::forEachSlice (numSamples, preparedBlockSize,
                         [&] (int start, int length) { processSlice (mono + start, length); });

    // A NaN or an infinity (from the input, or from overflow on the way) would stay
    // in the filters for good: this block goes out silent and the chain starts
    // afresh with the next one.
    if (! allFinite (mono, numSamples))
    {
        buffer.clear (0, 0, numSamples);
        resetChain();
    }

    for (int ch = numChannels - 1; ch >= 1; --ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);

    // The held level halves every meterHalfLife seconds, by the samples this block
    // holds: hosts may call with blocks of any length up to the prepared one, or
    // longer.
    const auto decay = numSamples == preparedBlockSize
                           ? meterDecay
                           : (float) std::pow (0.5, (double) numSamples / (meterHalfLife * processingRate));
    const auto peak = buffer.getMagnitude (0, 0, numSamples);
    meterLevel.store (juce::jmax (peak, meterLevel.load (std::memory_order_relaxed) * decay),
                      std::memory_order_relaxed);
}

void BrennickAudioProcessor::processSlice (float* samples, int numSamples) noexcept
{
    presenceFilter.process (samples, numSamples);
    if (presenceLevel.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] *= presenceLevel.getNextValue();
    }
    else if (presenceCompensation != 1.0f)
    {
        juce::FloatVectorOperations::multiply (samples, presenceCompensation, numSamples);
    }

    driveFilter.process (samples, numSamples);

    juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) numSamples);
    const juce::dsp::ProcessContextReplacing<float> context (block);
    waveshaper.process (context);

    toneStack.process (samples, numSamples);
    processCabinetOrLine (samples, numSamples);
    masterGain.process (context);
}

void BrennickAudioProcessor::processCabinetOrLine (float* samples, int numSamples) noexcept
{
    const auto target = cabinetOn ? 1.0f : 0.0f;
    if (target != cabinetMix.getTargetValue())
    {
        // While "Line" played the cabinet stood still, holding what it heard before:
        // back on "Mic" it starts from silence instead of playing that again.
        if (cabinetOn && cabinetMix.getCurrentValue() == 0.0f)
            cabinet.reset();
        cabinetMix.setTargetValue (target);
    }

    if (! cabinetMix.isSmoothing())
    {
        if (cabinetOn)
        {
            lineCoupling.track (samples, lineLevel, numSamples);
            cabinet.process (samples, numSamples);
        }
        else
        {
            juce::FloatVectorOperations::multiply (samples, lineLevel, numSamples);
            lineCoupling.process (samples, numSamples);
        }
        return;
    }

    // A switch glides from one path to the other: both run, and the cabinet's share
    // moves linearly to its new end.
    auto* line = cabinetFadeBuffer.getWritePointer (0);
    juce::FloatVectorOperations::multiply (line, samples, lineLevel, numSamples);
    lineCoupling.process (line, numSamples);
    cabinet.process (samples, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto share = cabinetMix.getNextValue();
        samples[i] = share * samples[i] + (1.0f - share) * line[i];
    }
}

void BrennickAudioProcessor::resetChain() noexcept
{
    presenceFilter.reset();
    driveFilter.reset();
    waveshaper.reset();
    toneStack.reset();
    cabinet.reset();
    lineCoupling.reset();
    cabinetMix.setCurrentAndTargetValue (cabinetOn ? 1.0f : 0.0f);
}

//==============================================================================
void BrennickAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    suite::state::writeState (*parameters, destData);
}

void BrennickAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    suite::state::restoreState (*parameters, data, sizeInBytes, suite::state::MissingParameter::takesItsDefault);
}

juce::AudioProcessorEditor* BrennickAudioProcessor::createEditor()
{
    return new PluginEditor (*this, *parameters);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrennickAudioProcessor();
}
