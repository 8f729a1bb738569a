#include "VantrelAudioProcessor.h"
#include "StateXml.h"

#include "DistortionCurves.h"
#include "PluginEditor.h"

#include <limits>

namespace
{
// Multiplies every channel by the smoother's value, advancing it once per sample
// index whatever the number of channels, so a ramp lasts the same time on a mono,
// stereo or empty buffer.
void applySmoothedGain (juce::SmoothedValue<float>& gain, float* const* channels, int numChannels,
                        int numSamples) noexcept
{
    if (gain.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto value = gain.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= value;
        }
        return;
    }

    const auto value = gain.getTargetValue();
    if (value == 1.0f)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (value == 0.0f)
            juce::FloatVectorOperations::clear (channels[ch], numSamples);
        else
            juce::FloatVectorOperations::multiply (channels[ch], value, numSamples);
    }
}

// The input gain, curve and clean/distorted mix of one channel, for gains that do
// not ramp and are not 0 (a 0 gain clears in the separate passes, down to the sign
// of a zero): the same products and sum, in the same order, with no clean copy.
// Only the exponentials run one sample at a time, in a loop of their own; the
// exponents before and the shapes after vectorise.
template <typename Exponent, typename Shape>
void driveAndMix (float* samples, float* decays, int numSamples, float input, float wet, float dry, Exponent&& exponent,
                  Shape&& shape) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        decays[i] = exponent (samples[i] * input);

#pragma GCC unroll 8
    for (int i = 0; i < numSamples; ++i)
        decays[i] = std::exp (decays[i]);

    for (int i = 0; i < numSamples; ++i)
        samples[i] = shape (samples[i] * input, decays[i]) * wet + samples[i] * dry;
}

// One of the curves over a channel, in place; "None" leaves it alone.
void applyCurve (int type, float* samples, int numSamples) noexcept
{
    if (type == VantrelParameters::softClipping)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = DistortionCurves::softClip (samples[i]);
    }
    else if (type == VantrelParameters::fuzz)
    {
        const auto normaliser = DistortionCurves::fuzzNormaliser();
        for (int i = 0; i < numSamples; ++i)
            samples[i] = DistortionCurves::fuzz (samples[i], normaliser);
    }
}

void driveAndMix (float* samples, int numSamples, float input, float wet, float dry) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = (samples[i] * input) * wet + samples[i] * dry;
}

// Identifier slots, in the order of VantrelParameters::allIds.
enum Slot
{
    inputGainSlot = 0,
    cleanDistortionSlot,
    distortionTypeSlot,
    firstBandSlot, // four per band: active, quality, frequency, gain
    outputLevelSlot = firstBandSlot + 12
};
} // namespace

VantrelAudioProcessor::VantrelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, VantrelParameters::stateType, VantrelParameters::createParameterLayout())
{
    static_assert (outputLevelSlot == numSlots - 1);
    static_assert (numSlots <= std::numeric_limits<juce::uint32>::digits, "one bit of pendingMask per slot");

    for (const auto* id : VantrelParameters::allIds)
        parameters.addParameterListener (id, this);
}

VantrelAudioProcessor::~VantrelAudioProcessor()
{
    for (const auto* id : VantrelParameters::allIds)
        parameters.removeParameterListener (id, this);
}

//==============================================================================
void VantrelAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Not a number from a host or a state: keep the value in force.
    if (! std::isfinite (newValue))
        return;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        if (parameterID == VantrelParameters::allIds[(size_t) slot])
        {
            pendingValues[(size_t) slot].store (newValue, std::memory_order_relaxed);
            pendingMask.fetch_or (1u << slot, std::memory_order_release);
        }
    }
}

void VantrelAudioProcessor::applyPendingParameters() noexcept
{
    const auto mask = pendingMask.exchange (0, std::memory_order_acquire);
    if (mask == 0)
        return;

    std::array<EqualiserBand*, 3> bands { &lowBand, &midBand, &highBand };
    std::array<bool, 3> bandChanged {};

    for (int slot = 0; slot < numSlots; ++slot)
    {
        if ((mask & (1u << slot)) == 0)
            continue;

        const auto value = pendingValues[(size_t) slot].load (std::memory_order_relaxed);

        if (slot == inputGainSlot)
        {
            inputGainFactor = juce::Decibels::decibelsToGain (value);
            inputGain.setTargetValue (inputGainFactor);
        }
        else if (slot == cleanDistortionSlot)
        {
            cleanDistortionMix.mix = value;
            cleanDistortionMix.update();
        }
        else if (slot == distortionTypeSlot)
        {
            // A new curve cross-fades in from the one heard.
            const auto type = juce::roundToInt (value);
            if (type != distortionType)
            {
                previousDistortionType = distortionType;
                distortionType = type;
                typeFadeLeft = typeFadeLength;
            }
        }
        else if (slot == outputLevelSlot)
        {
            outputGainFactor = juce::Decibels::decibelsToGain (value);
            outputGain.setTargetValue (outputGainFactor);
        }
        else
        {
            const auto bandIndex = (size_t) (slot - firstBandSlot) / 4;
            auto& band = *bands[bandIndex];

            switch ((slot - firstBandSlot) % 4)
            {
                case 0: band.setActive (value > 0.5f); break;
                case 1: band.setQuality (value); break;
                case 2: band.setFrequency (value); break;
                default: band.setGainFactor (juce::Decibels::decibelsToGain (value)); break;
            }

            bandChanged[bandIndex] = true;
        }
    }

    for (size_t i = 0; i < bands.size(); ++i)
        if (bandChanged[i])
            bands[i]->update();
}

//==============================================================================
void VantrelAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Changes made while stopped are taken over before the smoothers are reset,
    // so they apply at once instead of gliding in.
    applyPendingParameters();

    // Two channels at least, more when the layout has more: every channel gets the
    // whole chain with its own clean copy and filter state.
    const auto numChannels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    const auto preparedSamples = juce::jmax (1, samplesPerBlock);

    if (dryBuffer.getNumChannels() != numChannels || dryBuffer.getNumSamples() != preparedSamples)
        dryBuffer.setSize (numChannels, preparedSamples);
    dryBuffer.clear();
    sliceChannels.assign ((size_t) numChannels, nullptr);
    chunkChannels.assign ((size_t) numChannels, nullptr);
    scratchChannels.assign ((size_t) numChannels, nullptr);

    cleanDistortionMix.prepare (sampleRate, rampSeconds);

    if (fadeBuffer.getNumChannels() != numChannels || fadeBuffer.getNumSamples() != preparedSamples)
        fadeBuffer.setSize (numChannels, preparedSamples);
    typeFadeLength = juce::jmax (1, juce::roundToInt (sampleRate * rampSeconds));
    typeFadeLeft = 0;

    currentSampleRate = sampleRate;

    inputGain.reset (sampleRate, rampSeconds);
    inputGain.setTargetValue (inputGainFactor);

    lowBand.prepare (sampleRate, numChannels);
    midBand.prepare (sampleRate, numChannels);
    highBand.prepare (sampleRate, numChannels);

    outputGain.reset (sampleRate, rampSeconds);
    outputGain.setTargetValue (outputGainFactor);
}

void VantrelAudioProcessor::releaseResources()
{
    dryBuffer.setSize (0, 0);
    fadeBuffer.setSize (0, 0);
}

void VantrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Output channels that carry no input hold whatever the host left there. A mono
    // input feeding a stereo output plays on both sides; otherwise they are
    // silenced.
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (numInputs == 1 && numOutputs == 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    else
        for (auto ch = numInputs; ch < numOutputs; ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());

    applyPendingParameters();

    const auto preparedSamples = dryBuffer.getNumSamples();
    if (preparedSamples == 0)
    {
        buffer.clear();
        return;
    }

    // Channels beyond those prepared for can only come from a host that changed the
    // layout without preparing again; they have no state to run on and pass
    // through untouched.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    // A block longer than announced runs in slices of the prepared size; ramps and
    // filters carry on across slices exactly as within one block.
    for (int start = 0; start < numSamples; start += preparedSamples)
        processSlice (channels, numChannels, start, juce::jmin (preparedSamples, numSamples - start));
}

void VantrelAudioProcessor::processSlice (float* const* channels, int numChannels, int startSample,
                                          int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        sliceChannels[(size_t) ch] = channels[ch] + startSample;

    auto* const* block = sliceChannels.data();
    auto& wetGain = cleanDistortionMix.wetGain;
    auto& dryGain = cleanDistortionMix.dryGain;

    if (typeFadeLeft == 0 && ! inputGain.isSmoothing() && ! wetGain.isSmoothing() && ! dryGain.isSmoothing() &&
        inputGain.getTargetValue() != 0.0f && wetGain.getTargetValue() != 0.0f && dryGain.getTargetValue() != 0.0f)
    {
        const auto input = inputGain.getTargetValue();
        const auto wet = wetGain.getTargetValue();
        const auto dry = dryGain.getTargetValue();
        const auto normaliser = DistortionCurves::fuzzNormaliser();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Without a clean copy to keep, its buffer holds the exponentials.
            auto* decays = dryBuffer.getWritePointer (ch);

            if (distortionType == VantrelParameters::softClipping)
                driveAndMix (block[ch], decays, numSamples, input, wet, dry, DistortionCurves::softClipExponent,
                             DistortionCurves::softClipFromDecay);
            else if (distortionType == VantrelParameters::fuzz)
                driveAndMix (block[ch], decays, numSamples, input, wet, dry, DistortionCurves::fuzzExponent,
                             [normaliser] (float x, float decay)
                             { return DistortionCurves::fuzzFromDecay (x, decay, normaliser); });
            else
                driveAndMix (block[ch], numSamples, input, wet, dry);
        }
    }
    else
    {
        auto* const* dry = dryBuffer.getArrayOfWritePointers();

        // The clean copy is taken before any gain.
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (dry[ch], block[ch], numSamples);

        applySmoothedGain (inputGain, block, numChannels, numSamples);

        if (typeFadeLeft > 0)
        {
            // The curve that was heard and the new one, the new one's weight rising
            // linearly through the fade.
            const auto fading = juce::jmin (typeFadeLeft, numSamples);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* previous = fadeBuffer.getWritePointer (ch);
                juce::FloatVectorOperations::copy (previous, block[ch], fading);
                applyCurve (previousDistortionType, previous, fading);
                applyCurve (distortionType, block[ch], numSamples);
                for (int i = 0; i < fading; ++i)
                {
                    const auto weight = (float) (typeFadeLength - (typeFadeLeft - i) + 1) / (float) typeFadeLength;
                    block[ch][i] = previous[i] + (block[ch][i] - previous[i]) * weight;
                }
            }
            typeFadeLeft -= fading;
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                applyCurve (distortionType, block[ch], numSamples);
        }

        // block = wetGain · distorted + dryGain · clean
        applySmoothedGain (wetGain, block, numChannels, numSamples);
        applySmoothedGain (dryGain, dry, numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::add (block[ch], dry[ch], numSamples);
    }

    if (lowBand.isMoving() || midBand.isMoving() || highBand.isMoving())
    {
        processMovingBands (block, numChannels, numSamples);
        applySmoothedGain (outputGain, block, numChannels, numSamples);
        return;
    }

    // A steady output level rides along with the bands' pass.
    const bool outputSteady = ! outputGain.isSmoothing() && outputGain.getTargetValue() != 0.0f;
    EqualiserBand::processChain ({ &lowBand, &midBand, &highBand }, block, numChannels, numSamples,
                                 outputSteady ? outputGain.getTargetValue() : 1.0f);

    if (! outputSteady)
        applySmoothedGain (outputGain, block, numChannels, numSamples);
}

void VantrelAudioProcessor::processMovingBands (float* const* block, int numChannels, int numSamples) noexcept
{
    // In chunks that end where a gliding band takes its next step or a fade ends;
    // the clean copy's buffer is free by now and holds each band's unfiltered input.
    for (int done = 0; done < numSamples;)
    {
        auto length = numSamples - done;
        for (auto* band : { &lowBand, &midBand, &highBand })
            length = juce::jmin (length, band->startChunk());

        for (int ch = 0; ch < numChannels; ++ch)
        {
            chunkChannels[(size_t) ch] = block[ch] + done;
            scratchChannels[(size_t) ch] = dryBuffer.getWritePointer (ch);
        }

        const auto last = done + length == numSamples;
        for (auto* band : { &lowBand, &midBand, &highBand })
            band->processChunk (chunkChannels.data(), scratchChannels.data(), numChannels, length, last);
        done += length;
    }
}

//==============================================================================
void VantrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void VantrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A value that reads as NaN or infinity would pass the parameters' range
    // clamping and silence the output; such a blob is corrupt and changes nothing.
    const auto xml = suite::state::readStateXml (data, sizeInBytes, parameters.state.getType().toString());
    if (xml == nullptr || ! suite::state::childValuesAreReadable (*xml))
        return;

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

juce::AudioProcessorEditor* VantrelAudioProcessor::createEditor()
{
    return new PluginEditor (*this, parameters);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantrelAudioProcessor();
}
