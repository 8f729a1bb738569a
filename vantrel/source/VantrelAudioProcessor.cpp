#include "VantrelAudioProcessor.h"
#include "BlockSlices.h"
#include "StateXml.h"

#include "DistortionCurves.h"
#include "PluginEditor.h"

#include <cstring>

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

// The input gain and clean/distorted mix of one channel with no curve, for gains that
// do not ramp and are not 0 (a 0 gain clears in the separate passes, down to the sign
// of a zero): the same products and sum, in the same order, with no clean copy.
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
    : suite::SingleProgramProcessor (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, VantrelParameters::stateType, VantrelParameters::createParameterLayout())
{
    static_assert (outputLevelSlot == numSlots - 1);
    static_assert (suite::idsAreUnique (VantrelParameters::allIds));
}

VantrelAudioProcessor::~VantrelAudioProcessor() = default;

//==============================================================================
void VantrelAudioProcessor::applyPendingParameters() noexcept
{
    std::array<EqualiserBand*, 3> bands { &lowBand, &midBand, &highBand };
    std::array<bool, 3> bandChanged {};

    inbox.take (
        [&] (int slot, float value)
        {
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
                // A new curve cross-fades in from the one heard. A number that is neither
                // curve plays unshaped, as "None".
                const auto rounded = juce::roundToInt (value);
                const auto type = rounded == VantrelParameters::softClipping || rounded == VantrelParameters::fuzz
                                      ? rounded
                                      : (int) VantrelParameters::none;
                if (type != distortionType)
                {
                    // From "None" the oversampler starts afresh: it stood still meanwhile.
                    if (distortionType == VantrelParameters::none)
                        oversampler.reset();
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
        });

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
    oversampler.prepare (sampleRate, numChannels, preparedSamples);
    if (curveGains.getNumSamples() != preparedSamples)
        curveGains.setSize (4, preparedSamples);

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
    curveGains.setSize (0, 0);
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
    suite::forEachSlice (numSamples, preparedSamples,
                         [&] (int start, int length) { processSlice (channels, numChannels, start, length); });
}

void VantrelAudioProcessor::processSlice (float* const* channels, int numChannels, int startSample,
                                          int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        sliceChannels[(size_t) ch] = channels[ch] + startSample;

    auto* const* block = sliceChannels.data();
    auto& wetGain = cleanDistortionMix.wetGain;
    auto& dryGain = cleanDistortionMix.dryGain;

    // A curve runs oversampled, to about 350 kHz; "None" at the device rate.
    if (distortionType != VantrelParameters::none ||
        (typeFadeLeft > 0 && previousDistortionType != VantrelParameters::none))
    {
        processCurves (block, numChannels, numSamples);
    }
    else if (! inputGain.isSmoothing() && ! wetGain.isSmoothing() && ! dryGain.isSmoothing() &&
             inputGain.getTargetValue() != 0.0f && wetGain.getTargetValue() != 0.0f && dryGain.getTargetValue() != 0.0f)
    {
        const auto input = inputGain.getTargetValue();
        const auto wet = wetGain.getTargetValue();
        const auto dry = dryGain.getTargetValue();
        for (int ch = 0; ch < numChannels; ++ch)
            driveAndMix (block[ch], numSamples, input, wet, dry);
    }
    else
    {
        auto* const* dry = dryBuffer.getArrayOfWritePointers();

        // The clean copy is taken before any gain.
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (dry[ch], block[ch], numSamples);

        // block = wetGain · inputGain · input + dryGain · clean
        applySmoothedGain (inputGain, block, numChannels, numSamples);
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

void VantrelAudioProcessor::processCurves (float* const* block, int numChannels, int numSamples) noexcept
{
    namespace ids = VantrelParameters;

    // The gains of each sample at the device rate; the four oversampled samples that
    // stand for it share them.
    auto* inputs = curveGains.getWritePointer (0);
    auto* wets = curveGains.getWritePointer (1);
    auto* drys = curveGains.getWritePointer (2);
    auto* weights = curveGains.getWritePointer (3);
    auto fillGains = [numSamples] (juce::SmoothedValue<float>& gain, float* values)
    {
        if (! gain.isSmoothing())
        {
            juce::FloatVectorOperations::fill (values, gain.getTargetValue(), numSamples);
            return;
        }
        for (int i = 0; i < numSamples; ++i)
            values[i] = gain.getNextValue();
    };
    fillGains (inputGain, inputs);
    fillGains (cleanDistortionMix.wetGain, wets);
    fillGains (cleanDistortionMix.dryGain, drys);

    // A new curve's weight rises linearly through the fade. Between two curves they
    // fade into each other oversampled; between a curve and "None", "None" plays at
    // the device rate beside the curve and the fade runs there.
    const auto fading = juce::jmin (typeFadeLeft, numSamples);
    for (int i = 0; i < fading; ++i)
        weights[i] = (float) (typeFadeLength - (typeFadeLeft - i) + 1) / (float) typeFadeLength;
    const auto noneFades = fading > 0 && (previousDistortionType == ids::none || distortionType == ids::none);
    // (Fading out to "None", the block goes on as "None" once the fade has ended.)
    const auto noneLength = distortionType == ids::none ? numSamples : fading;
    if (noneFades)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* x = block[ch];
            auto* none = fadeBuffer.getWritePointer (ch);
            for (int i = 0; i < noneLength; ++i)
                none[i] = (x[i] * inputs[i]) * wets[i] + x[i] * drys[i];
        }

    const auto curve = distortionType != ids::none ? distortionType : previousDistortionType;
    const auto curvesFade = fading > 0 && ! noneFades;
    const CurveKernels::Gains gains { inputs, wets, drys, weights, curvesFade ? fading : 0 };

    oversampler.up (block, numChannels, numSamples);
    for (int pair = 0; pair < oversampler.getNumPairs(); ++pair)
        oversampler.shapeAndMix (pair, numSamples, gains, curve, previousDistortionType);
    oversampler.down (block, numChannels, numSamples);

    if (noneFades)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* none = fadeBuffer.getReadPointer (ch);
            auto* y = block[ch];
            for (int i = 0; i < fading; ++i)
                y[i] = previousDistortionType == ids::none ? none[i] + (y[i] - none[i]) * weights[i]
                                                           : y[i] + (none[i] - y[i]) * weights[i];
            for (int i = fading; i < noneLength; ++i)
                y[i] = none[i];
        }
    typeFadeLeft -= fading;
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
    suite::state::writeState (parameters, destData);
}

void VantrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    suite::state::restoreState (parameters, data, sizeInBytes, suite::state::MissingParameter::takesItsDefault);
}

juce::AudioProcessorEditor* VantrelAudioProcessor::createEditor()
{
    return new PluginEditor (*this, parameters);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantrelAudioProcessor();
}
