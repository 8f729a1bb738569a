/*
 * Degrades a block of audio, multiplies it by a carrier and mixes it with the clean input, in the
 * tightest loop the settings allow. Parameter changes wait in an inbox until applyPendingValues
 * passes them to the modules, at the start of a block or a preparation. processBlock then fills or
 * clears spare channels, hands on MIDI and either runs the whole block in one fused loop or leaves
 * it to processSlices, which chooses a path again. prepareToPlay must size the buffers first: an
 * empty oscillatorBuffer marks the unprepared state, in which blocks come out silent.
 */
#include "QuarnelAudioProcessor.h"

#include "BlockSlices.h"
#include "FlushDenormals.h"
#include "StandaloneMidi.h"
#include "StateXml.h"

#include "PluginEditor.h"

#include <cmath>
#include <string_view>

namespace ids = QuarnelParameters;

QuarnelAudioProcessor::QuarnelAudioProcessor()
    : suite::SingleProgramProcessor (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, ids::stateType, ids::createParameterLayout())
{
    // The modules start at the parameters' defaults; only changes are handed on.
}

QuarnelAudioProcessor::~QuarnelAudioProcessor() = default;

namespace
{
using suite::FlushDenormals;

// Slots of the hand-over: each parameter's index in allIds.
enum Slot
{
    midiListenSlot,
    midiHoldSlot,
    preModulationSlot,
    degradationTypeSlot,
    inputGainSlot,
    bitDepthSlot,
    subsamplingFactorSlot,
    dryWetSlot,
    rateSlot,
    waveformSlot,
    cutoffSlot
};

// Reordering allIds without the slots does not compile.
static_assert (std::string_view (ids::allIds[midiListenSlot]) == ids::midiListen &&
               std::string_view (ids::allIds[midiHoldSlot]) == ids::midiHold &&
               std::string_view (ids::allIds[preModulationSlot]) == ids::preModulation &&
               std::string_view (ids::allIds[degradationTypeSlot]) == ids::degradationType &&
               std::string_view (ids::allIds[inputGainSlot]) == ids::inputGain &&
               std::string_view (ids::allIds[bitDepthSlot]) == ids::bitDepth &&
               std::string_view (ids::allIds[subsamplingFactorSlot]) == ids::subsamplingFactor &&
               std::string_view (ids::allIds[dryWetSlot]) == ids::dryWet &&
               std::string_view (ids::allIds[rateSlot]) == ids::rate &&
               std::string_view (ids::allIds[waveformSlot]) == ids::waveform &&
               std::string_view (ids::allIds[cutoffSlot]) == ids::cutoff && ids::allIds.size() == cutoffSlot + 1);
static_assert (suite::idsAreUnique (ids::allIds));
} // namespace

// Type and order are compared only after the whole batch is taken, so a batch that leaves both as
// they were starts no fade, even if a value for them arrived.
void QuarnelAudioProcessor::applyPendingValues() noexcept
{
    // What was heard before the changes, should a switch fade from it: the order and
    // the type come before the degrader's other settings, in slot order.
    const auto typeBefore = bitCrusher.getDegradationType();
    const auto orderBefore = preModulation;
    auto heardKept = false;

    inbox.take ([this, &heardKept] (int slot, float value) { applyPendingValue (slot, value, heardKept); });

    if (bitCrusher.getDegradationType() != typeBefore || preModulation != orderBefore)
    {
        // The fading degrader gets its own copy because both sounds run side by side and each
        // advances its own hold. A switch during a fade starts the count again from the full
        // length, with the sound in force just before it as the one that fades out.
        fadingCrusher.copyFrom (heardCrusher);
        fadingPreModulation = orderBefore;
        switchFadeLeft = switchFadeLength;
    }
}

void QuarnelAudioProcessor::applyPendingValue (int slot, float value, bool& heardKept) noexcept
{
    // Set for every slot, including those the carrier kernel does not depend on; the cost is one
    // new choice at the next carrierPassFor call.
    carrierPassStale = true;

    // The copy must precede the switch below, which may change the type. If order and type both
    // arrive in one batch, the copy made for the order serves for the type too.
    if ((slot == preModulationSlot || slot == degradationTypeSlot) && ! heardKept)
    {
        heardKept = true;
        heardCrusher.copyFrom (bitCrusher);
    }

    // Switches arrive as floats. A NaN compares false and so reads as off.
    const auto on = value > 0.5f;
    switch (slot)
    {
        case midiListenSlot: midiListening = on; break;
        case midiHoldSlot: midiHandler.setHold (on); break;
        case preModulationSlot: preModulation = on; break;
        case degradationTypeSlot: bitCrusher.setDegradationType (value); break;
        case inputGainSlot: bitCrusher.setInputGain (value); break;
        case bitDepthSlot: bitCrusher.setBitDepth (value); break;
        case subsamplingFactorSlot: bitCrusher.setSubsamplingFactor (value); break;
        case dryWetSlot: dryWet.setMix (value); break;
        case rateSlot: oscillator.setFrequencyTarget (value); break;
        case waveformSlot: oscillator.setWaveform (value); break;
        case cutoffSlot: oscillator.setCutoff (value); break;
        default: break;
    }
}

//==============================================================================
bool QuarnelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only the output is checked. A disabled output is neither mono nor stereo and is refused.
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

//==============================================================================
void QuarnelAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Both sizes are kept at 1 or more. A host that announces 0 samples would otherwise leave
    // oscillatorBuffer empty, which processBlock takes for unprepared.
    const auto numChannels = juce::jmax (1, getTotalNumOutputChannels());
    const auto numSamples = juce::jmax (1, samplesPerBlock);

    applyPendingValues();
    carrierPassStale = true;
    // Settings made while stopped apply at once.
    switchFadeLength = juce::jmax (1, juce::roundToInt (0.01 * sampleRate));
    // The fade is 480 samples at 48000 Hz and 441 at 44100 Hz. The count is cleared after
    // applyPendingValues, which may just have started a fade with the earlier length.
    switchFadeLeft = 0;
    if (fadeBuffer.getNumChannels() != numChannels || fadeBuffer.getNumSamples() != numSamples)
        fadeBuffer.setSize (numChannels, numSamples);
    // Only the size matters here; processFadingOut fills in the pointers before it uses them, so
    // the audio thread never has to allocate.
    fadeChannels.assign ((size_t) numChannels, nullptr);
    dryWet.prepare (numChannels, numSamples);
    bitCrusher.prepare (sampleRate);
    oscillator.prepare (sampleRate);
    midiHandler.prepare (sampleRate);

    // Every channel is modulated by the same carrier: one channel of it is enough.
    if (oscillatorBuffer.getNumChannels() != 1 || oscillatorBuffer.getNumSamples() != numSamples)
        oscillatorBuffer.setSize (1, numSamples);

    sliceChannels.assign ((size_t) numChannels, nullptr);
}

void QuarnelAudioProcessor::releaseResources()
{
    // Emptying this buffer is what makes processBlock output silence until the next prepareToPlay.
    if (oscillatorBuffer.getNumChannels() > 0 || oscillatorBuffer.getNumSamples() > 0)
        oscillatorBuffer.setSize (0, 0);
    fadeBuffer.setSize (0, 0);
    dryWet.release();
}

void QuarnelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // Stays in force until the function returns, whichever path it takes.
    const FlushDenormals noDenormals;
    suite::standalone_midi::addTo (midiMessages, buffer.getNumSamples()); // the standalone's JACK MIDI

    const auto numSamples = buffer.getNumSamples();

    // Output channels that carry no input hold whatever the host left there. A mono
    // input feeding a stereo output plays on both sides; otherwise they are
    // silenced.
    const auto numInputs = getTotalNumInputChannels();
    // The buffer may hold fewer channels than the layout names, so the smaller count bounds the
    // copy and the clearing. With no input channels, the loop clears every output from channel 0
    // on.
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (numInputs == 1 && numOutputs == 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    else
        for (auto ch = numInputs; ch < numOutputs; ++ch)
            buffer.clear (ch, 0, numSamples);

    // Runs before the check for preparation, so waiting values are taken over even when the block
    // is then silenced.
    applyPendingValues();

    const auto preparedSamples = oscillatorBuffer.getNumSamples();
    if (preparedSamples == 0)
    {
        buffer.clear();
        return;
    }

    // Channels beyond those prepared for have no clean copy to mix with; they can
    // only come from a host that changed the layout without preparing again, and
    // are silenced rather than left unprocessed.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), dryWet.getNumDryChannels());
    for (int ch = numChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    // The handler gets the messages of the whole block before any audio is rendered. This has to
    // come before getSteadyCarrier is asked below, because the handler is given the oscillator to
    // act on.
    if (midiListening && ! midiMessages.isEmpty())
        midiHandler.process (midiMessages, oscillator);

    // The usual block: two channels in one slice, the mix and the degrader steady
    // and the carrier too, all in one pass.
    const auto& curve = bitCrusher.getCurve();
    OnePass::Carrier steadyCarrier;
    // The aliasing type is left out because its hold runs through subsample. getSteadyCarrier
    // stands last, so the carrier state is only fetched once every other condition holds.
    if (numChannels == 2 && numSamples <= preparedSamples && switchFadeLeft == 0 && ! dryWet.haveGainsChanged() &&
        (curve.type == ids::softClipping || curve.type == ids::quantisation) && dryWet.getWetGain() != 0.0f &&
        dryWet.getDryGain() != 0.0f && oscillator.getSteadyCarrier (steadyCarrier))
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        const OnePass::Block block { &curve, dryWet.getWetGain(), dryWet.getDryGain(), preModulation };
        dryWet.beginBlock (numSamples);
        carrierPassFor (block) (channels[0], channels[1], numSamples, steadyCarrier, block);
        // The kernel advances this local carrier, so its state goes back to the oscillator;
        // without that the next block would start from the old position.
        oscillator.setSteadyCarrier (steadyCarrier);
        dryWet.endBlock();
        return;
    }

    processSlices (buffer.getArrayOfWritePointers(), numChannels, numSamples);
}

// Each slice takes one of three routes: carrier and chain fused in one loop, a rendered carrier
// with a one-pass chain, or separate steps with the fade and the mix ramp. All work in place on
// the caller's channels.
void QuarnelAudioProcessor::processSlices (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto preparedSamples = oscillatorBuffer.getNumSamples();
    const auto modulateFirst = preModulation;
    auto* carrier = oscillatorBuffer.getWritePointer (0);
    auto* const* dry = dryWet.getDryChannels();
    auto* const* slice = sliceChannels.data();

    // A block longer than announced runs in slices of the prepared size; the
    // carrier, the filter, the degrader and the mix ramp carry on across slices
    // exactly as within one block.
    dryWet.beginBlock (numSamples);
    const auto& curve = bitCrusher.getCurve();
    // Decided once for the block. If a fade ends in an early slice, the later slices still take
    // the separate steps, with nothing left to fade.
    const auto steadyMix =
        switchFadeLeft == 0 && ! dryWet.haveGainsChanged() &&
        (curve.type == ids::softClipping || curve.type == ids::quantisation || curve.type == ids::aliasing);
    const auto fuseCarrier = steadyMix && numChannels == 2 && curve.type != ids::aliasing &&
                             dryWet.getWetGain() != 0.0f && dryWet.getDryGain() != 0.0f;

    const OnePass::Block steadyBlock { &curve, dryWet.getWetGain(), dryWet.getDryGain(), modulateFirst };

    suite::forEachSlice (numSamples, preparedSamples,
                         [&] (int start, int length)
                         {
                             // A steady carrier is rendered inside the chain's own loop.
                             OnePass::Carrier steadyCarrier;
                             // Asked again for each slice, since the oscillator may settle while
                             // an earlier one is rendered.
                             if (fuseCarrier && oscillator.getSteadyCarrier (steadyCarrier))
                             {
                                 carrierPassFor (steadyBlock) (channels[0] + start, channels[1] + start, length,
                                                               steadyCarrier, steadyBlock);
                                 oscillator.setSteadyCarrier (steadyCarrier);
                                 // Leaves only this slice; the remaining slices and endBlock still
                                 // run.
                                 return;
                             }

                             // The pointer slice refers to this vector's storage, so filling it
                             // moves slice to the current position. The vector must not be resized
                             // while a block runs.
                             for (int ch = 0; ch < numChannels; ++ch)
                                 sliceChannels[(size_t) ch] = channels[ch] + start;

                             // Every route below reads the carrier from oscillatorBuffer, so it is
                             // rendered before they branch.
                             oscillator.process (carrier, length);

                             if (steadyMix)
                             {
                                 if (curve.type == ids::aliasing)
                                     subsampleAndMix (slice, numChannels, length, modulateFirst);
                                 else
                                     processInOnePass (slice, numChannels, length, curve, modulateFirst);
                                 return;
                             }

                             // The steps below overwrite the slice in place, so the clean input is
                             // saved first. It feeds both the sound fading out and the final mix.
                             for (int ch = numChannels; --ch >= 0;)
                                 juce::FloatVectorOperations::copy (dry[ch], slice[ch], length);
                             // A fade may span slices: 480 samples in slices of 256 take 256 from
                             // the first and 224 from the second.
                             const auto fading = juce::jmin (switchFadeLeft, length);
                             if (fading > 0)
                                 processFadingOut (dry, numChannels, fading);

                             if (modulateFirst)
                             {
                                 ringModulate (slice, numChannels, length);
                                 bitCrusher.process (slice, numChannels, length);
                             }
                             else
                             {
                                 bitCrusher.process (slice, numChannels, length);
                                 ringModulate (slice, numChannels, length);
                             }

                             // The new sound's weight rises linearly through the fade.
                             for (int ch = 0; ch < numChannels; ++ch)
                             {
                                 const auto* before = fadeBuffer.getReadPointer (ch);
                                 for (int i = 0; i < fading; ++i)
                                 {
                                     // With a length of 480, the first sample weighs 1/480 and the
                                     // last exactly 1. If the first slice covered 256 samples it
                                     // ended at 256/480, and the next, with 224 left, starts at
                                     // 257/480.
                                     const auto weight = (float) (switchFadeLength - (switchFadeLeft - i) + 1) /
                                                         (float) switchFadeLength;
                                     slice[ch][i] = before[i] + (slice[ch][i] - before[i]) * weight;
                                 }
                             }
                             // Reduced only after all channels are done, because the weights count
                             // from the value at the start of the slice.
                             switchFadeLeft -= fading;

                             dryWet.process (slice, numChannels, length);
                         });
    dryWet.endBlock();
}

// Plays the sound from before the switch into fadeBuffer, using the same rendered carrier as the
// new sound. It works on a copy because the channels passed in are the clean signal, still needed
// for the mix.
void QuarnelAudioProcessor::processFadingOut (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        fadeChannels[(size_t) ch] = fadeBuffer.getWritePointer (ch);
        juce::FloatVectorOperations::copy (fadeChannels[(size_t) ch], channels[ch], numSamples);
    }

    auto* const* faded = fadeChannels.data();
    if (fadingPreModulation)
    {
        ringModulate (faded, numChannels, numSamples);
        fadingCrusher.process (faded, numChannels, numSamples);
    }
    else
    {
        fadingCrusher.process (faded, numChannels, numSamples);
        ringModulate (faded, numChannels, numSamples);
    }
}

// Uses one fixed pair of gains for the whole slice, so it is valid only while the mix is steady.
// The null pointer tells the loop there are no held samples.
void QuarnelAudioProcessor::processInOnePass (float* const* channels, int numChannels, int numSamples,
                                              const BitCrusher::Curve& curve, bool modulateFirst) const noexcept
{
    const OnePass::Block block { &curve, dryWet.getWetGain(), dryWet.getDryGain(), modulateFirst };
    const auto* carrier = oscillatorBuffer.getReadPointer (0);
    for (int ch = 0; ch < numChannels; ++ch)
        onePass (channels[ch], nullptr, carrier, numSamples, block);
}

void QuarnelAudioProcessor::subsampleAndMix (float* const* channels, int numChannels, int numSamples,
                                             bool modulateFirst) noexcept
{
    // The hold runs across the channels one sample at a time, into the scratch
    // buffer; the modulation and the mix then run several samples at once.
    auto* const* held = dryWet.getDryChannels();
    const auto* carrier = oscillatorBuffer.getReadPointer (0);
    // When modulation comes first, the hold must sample the already modulated signal, so the
    // carrier goes in here. The dry buffers are free as scratch because this route never saves a
    // clean copy: the input is still in channels.
    bitCrusher.subsample (channels, modulateFirst ? carrier : nullptr, held, numChannels, numSamples);

    const auto& curve = bitCrusher.getCurve();
    const OnePass::Block block { &curve, dryWet.getWetGain(), dryWet.getDryGain(), modulateFirst };
    for (int ch = 0; ch < numChannels; ++ch)
        onePass (channels[ch], held[ch], carrier, numSamples, block);
}

// Works in place and needs the first numSamples of the carrier already rendered.
void QuarnelAudioProcessor::ringModulate (float* const* channels, int numChannels, int numSamples) const noexcept
{
    // Every channel is modulated by the same carrier.
    for (int ch = numChannels; --ch >= 0;)
        juce::FloatVectorOperations::multiply (channels[ch], oscillatorBuffer.getReadPointer (0), numSamples);
}

//==============================================================================
void QuarnelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    suite::state::writeState (parameters, destData);
}

void QuarnelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A parameter that the saved state lacks goes to its default instead of keeping its present
    // value.
    suite::state::restoreState (parameters, data, sizeInBytes, suite::state::MissingParameter::takesItsDefault);
}

juce::AudioProcessorEditor* QuarnelAudioProcessor::createEditor()
{
    // The caller takes ownership of the editor.
    return new PluginEditor (*this, parameters);
}

// The entry point through which the JUCE plugin wrappers create the processor; the caller owns the
// result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuarnelAudioProcessor();
}
