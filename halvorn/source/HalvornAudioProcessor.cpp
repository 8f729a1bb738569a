#include "HalvornAudioProcessor.h"
#include "BlockSlices.h"
#include "StandaloneMidi.h"
#include "StateXml.h"

#include <cmath>

#include "Editor.h"

HalvornAudioProcessor::HalvornAudioProcessor()
    : suite::SingleProgramProcessor (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::mono(), true)
                                         .withInput ("SideChain", juce::AudioChannelSet::mono(), true)),
      parameters (*this, nullptr, HalvornParameters::stateType, HalvornParameters::createParameterLayout())
{
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (0.0f));

    // The engine's own start values match every parameter default but the synced
    // LFO length, which would run at one cycle per beat while "TIME" shows 1/64.
    // Prime it, so a fresh instance sounds like what its controls show.
    if (auto* time = parameters.getRawParameterValue (HalvornParameters::lfoTime))
        lfo.setSyncLength (HalvornParameters::noteDivisionBeats ((int) time->load()));
}

HalvornAudioProcessor::~HalvornAudioProcessor() = default;

bool HalvornAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    const auto mainOutput = layouts.getMainOutputChannelSet();
    if (mainOutput != mono && mainOutput != stereo)
        return false;

    const auto sideChain = layouts.getChannelSet (true, 1);

    // A mono track in a host that keeps the plug-in's stereo output (Ardour with
    // strict I/O off, which switches the side chain off then) plays its one channel
    // on both sides. With the side chain on, its first channel would share the
    // right output's buffer, so that pairing stays out.
    const auto monoIntoStereo = layouts.getMainInputChannelSet() == mono && mainOutput == stereo;
    if (monoIntoStereo)
        return sideChain.isDisabled();

    if (layouts.getMainInputChannelSet() != mainOutput)
        return false;

    return sideChain == mono || sideChain == stereo || sideChain.isDisabled();
}

//==============================================================================
void HalvornAudioProcessor::applyPendingParameters() noexcept
{
    inbox.take ([this] (int slot, float value) { applyParameter (slot, value); });
}

void HalvornAudioProcessor::applyParameter (int slot, float value) noexcept
{
    const bool on = value > 0.5f;

    switch (slot)
    {
        case dryWetSlot: dryWet.setMix (value); break;
        case lfoRateSlot: lfo.setRate (value); break;
        case waveformSlot: lfo.setWaveform ((int) value); break;
        case lfoAmountSlot: pitch.setAmount (value); break;
        case modulatorFrequencySlot: pitch.setSemitones (value); break;
        case pitchFromMidiSlot: pitch.setMidiMode (on); break;
        case sideChainSlot: sideChainOn = on; break;
        case syncSlot: lfo.setSynced (on); break;
        case lfoTimeSlot: lfo.setSyncLength (HalvornParameters::noteDivisionBeats ((int) value)); break;
        case outputGainSlot: outputGain.setTargetValue (juce::Decibels::decibelsToGain (value)); break;
        default: break;
    }
}

//==============================================================================
void HalvornAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Changes made while stopped land before the smoothers are reset, so they
    // take effect at once instead of gliding in.
    applyPendingParameters();

    const auto maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    dryWet.prepare (sampleRate, maxBlock);
    lfo.prepare (sampleRate);
    pitch.prepare (sampleRate, maxBlock);
    carrier.setSamplePeriod (sampleRate);
    modulationBuffer.setSize (1, maxBlock);
    modulationBuffer.clear();
    carrierBuffer.setSize (1, maxBlock);
    carrierBuffer.clear();
    sourceFadeBuffer.setSize (1, maxBlock);
    sourceFadeLength = juce::jmax (1, juce::roundToInt (0.01 * sampleRate));
    sourceFadeLeft = 0;
    sideChainHeard = sideChainOn;
    outputGain.reset (sampleRate, 0.02);
    preparedBlockSize = maxBlock;
}

void HalvornAudioProcessor::releaseResources()
{
    dryWet.release();
    pitch.release();
    modulationBuffer.setSize (0, 0);
    carrierBuffer.setSize (0, 0);
    sourceFadeBuffer.setSize (0, 0);
    preparedBlockSize = 0;
}

void HalvornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    suite::standalone_midi::addTo (midiMessages, buffer.getNumSamples()); // the standalone's JACK MIDI

    if (preparedBlockSize == 0)
    {
        buffer.clear();
        return;
    }

    applyPendingParameters();

    double bpm = 120.0;
    double ppqPosition = 0.0;
    bool isPlaying = false;

    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            bpm = position->getBpm().orFallback (120.0);
            ppqPosition = position->getPpqPosition().orFallback (0.0);
            isPlaying = position->getIsPlaying();
        }
    }

    // Views onto the host's channels. A host may hand over fewer channels than the
    // buses declare; only those present are used, and a missing side chain counts
    // as switched off.
    const auto numChannels = buffer.getNumChannels();
    const auto sideStart = getChannelIndexInProcessBlockBuffer (true, 1, 0);
    const auto mainInputs = juce::jmin (getChannelCountOfBus (true, 0), numChannels);
    juce::AudioBuffer<float> main (buffer.getArrayOfWritePointers(),
                                   juce::jmax (mainInputs, juce::jmin (getChannelCountOfBus (false, 0), numChannels)),
                                   buffer.getNumSamples());
    // A mono input into a stereo output: the right side plays the same track.
    if (mainInputs == 1)
        for (int ch = 1; ch < main.getNumChannels(); ++ch)
            main.copyFrom (ch, 0, main, 0, 0, main.getNumSamples());
    const juce::AudioBuffer<float> side (
        buffer.getArrayOfWritePointers() + juce::jmin (sideStart, numChannels),
        juce::jlimit (0, juce::jmax (0, numChannels - sideStart), getChannelCountOfBus (true, 1)),
        buffer.getNumSamples());
    const bool useSideChain = sideChainOn && side.getNumChannels() > 0;

    // A switch between the carrier and the side chain cross-fades; turned back
    // mid-fade, it runs back from where it is.
    if (useSideChain != sideChainHeard)
    {
        sourceFadeLeft = sourceFadeLeft > 0 ? sourceFadeLength - sourceFadeLeft : sourceFadeLength;
        sideChainHeard = useSideChain;
    }
    // A side chain the host no longer passes has nothing to fade from.
    if (side.getNumChannels() == 0)
        sourceFadeLeft = 0;

    // The host position belongs to the start of the block, so it is applied once.
    if (! useSideChain || sourceFadeLeft > 0)
        lfo.updateSync (bpm, ppqPosition, isPlaying);

    // Hosts may send more samples than announced; the buffers hold one prepared
    // block, so longer blocks are processed in slices of that size.
    suite::forEachSlice (main.getNumSamples(), preparedBlockSize,
                         [&] (int start, int length)
                         { processSlice (main, side, midiMessages, start, length, useSideChain); });
}

void HalvornAudioProcessor::processSlice (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& side,
                                          const juce::MidiBuffer& midiMessages, int startSample, int numSamples,
                                          bool useSideChain) noexcept
{
    // Views onto the slice; they reference the host's channels and allocate nothing.
    juce::AudioBuffer<float> block (main.getArrayOfWritePointers(), main.getNumChannels(), startSample, numSamples);

    const float* modulator = nullptr;
    const auto fading = juce::jmin (sourceFadeLeft, numSamples);

    if (useSideChain && fading == 0)
    {
        modulator = side.getReadPointer (0, startSample);
    }
    else
    {
        // The LFO only moves on while its depth is 0, and a pitch nothing moves
        // converts to hertz once for the block.
        if (pitch.isSteady())
        {
            lfo.advanceLfo (numSamples);
            carrier.renderCarrier (pitch.steadyFrequency(), carrierBuffer, numSamples);
        }
        else
        {
            if (pitch.followsLfo())
                lfo.renderLfo (modulationBuffer, numSamples);
            else
                lfo.advanceLfo (numSamples);

            pitch.computeFrequencies (modulationBuffer, midiMessages, startSample, numSamples);
            carrier.renderCarrier (modulationBuffer.getReadPointer (0), carrierBuffer, numSamples);
        }

        modulator = carrierBuffer.getReadPointer (0);
    }

    if (fading > 0)
    {
        // The side chain's weight moves linearly through the fade, up or down.
        const auto* sideChain = side.getReadPointer (0, startSample);
        auto* mixed = sourceFadeBuffer.getWritePointer (0);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto done = juce::jmin (sourceFadeLength, sourceFadeLength - (sourceFadeLeft - i) + 1);
            const auto onWeight = (float) done / (float) sourceFadeLength;
            const auto weight = useSideChain ? onWeight : 1.0f - onWeight;
            mixed[i] = modulator[i] + (sideChain[i] - modulator[i]) * weight;
        }
        sourceFadeLeft -= fading;
        modulator = mixed;
    }

    dryWet.modulateAndBlend (block, modulator, outputGain);
}

//==============================================================================
void HalvornAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    suite::state::writeState (parameters, destData);
}

void HalvornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // An older or partial state changes only what it holds.
    suite::state::restoreState (parameters, data, sizeInBytes, suite::state::MissingParameter::keepsItsValue);
}

juce::AudioProcessorEditor* HalvornAudioProcessor::createEditor()
{
    return new Editor (*this, parameters);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new HalvornAudioProcessor();

    // A host sizes a plug-in's ports by the layout it first shows and counts the side
    // chain's with them, so a mono main bus in a stereo track takes the left channel
    // alone and hands the right one to the side chain. As a plug-in, Halvorn starts
    // with a stereo main bus beside its mono side chain; the application stays mono.
    if (processor->wrapperType == juce::AudioProcessor::wrapperType_LV2 ||
        processor->wrapperType == juce::AudioProcessor::wrapperType_VST3)
    {
        auto layout = processor->getBusesLayout();
        layout.getChannelSet (true, 0) = juce::AudioChannelSet::stereo();
        layout.getChannelSet (false, 0) = juce::AudioChannelSet::stereo();
        processor->setBusesLayout (layout);
    }

    return processor;
}
