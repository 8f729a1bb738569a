#include "SiltaneAudioProcessor.h"

#include "BlockSlices.h"
#include "FactoryContent.h"
#include "FlushDenormals.h"
#include "StandaloneMidi.h"
#include "StateXml.h"

#include "CustomPluginEditor.h"
#include "SynthSound.h"

#include <cmath>

namespace factory = siltane::factory;

namespace ids = SiltaneParameters;

SiltaneAudioProcessor::SiltaneAudioProcessor()
    : suite::SingleProgramProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, ids::stateType, ids::createParameterLayout())
{
    for (auto& voice : grainPositions)
        for (auto& position : voice)
            position.store (0.0f, std::memory_order_relaxed);
    grainPositions[0][0].store (-1.0f, std::memory_order_relaxed);

    // Registered once here, so the editor and the loader never change the list
    // while the other reads it.
    sampleLoader.getFormatManager();

    synthesiser.addSound (new SynthSound());
    for (auto& voice : voices)
    {
        voice = new SynthVoice();
        voice->setCurrentPlaybackSampleRate (synthesiser.getSampleRate());
        synthesiser.addVoice (voice);
    }

    // The standalone program plays from its first start: a shipped preset with its
    // sound, which the program's saved state, when it has one, then replaces. In a
    // host the session's state decides.
    if (wrapperType == wrapperType_Standalone)
        if (const auto preset = factory::presetsFolder().getChildFile (factory::firstStartPreset);
            preset.existsAsFile())
            loadPreset (preset);
}

SiltaneAudioProcessor::~SiltaneAudioProcessor() = default;

bool SiltaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // An instrument with audio outputs only: hosts route no audio into it, and the
    // standalone application opens no input.
    const auto output = layouts.getMainOutputChannelSet();
    return layouts.getMainInputChannelSet().isDisabled() &&
           (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}

//==============================================================================
void SiltaneAudioProcessor::applyParameter (SiltaneParameters::Index index, float value) noexcept
{
    for (auto* voice : voices)
        ids::applyToVoice (*voice, index, value);
}

// Audio thread (or preparation): everything the other threads parked since the last
// block reaches the voices here, parameters in the order they are listed.
void SiltaneAudioProcessor::takePendingChanges() noexcept
{
    // Each flag is looked at before it is taken: a locked exchange holds the processor
    // up, and nearly every block has nothing to take.
    inbox.take ([this] (int slot, float value) { applyParameter (ids::parameterTable[(size_t) slot].index, value); });

    if (keySyncChanged.load (std::memory_order_relaxed) && keySyncChanged.exchange (false, std::memory_order_acquire))
        for (auto* voice : voices)
            voice->setKeySync (keySync.load (std::memory_order_relaxed));

    if (phaseResetRequested.load (std::memory_order_relaxed) &&
        phaseResetRequested.exchange (false, std::memory_order_acquire))
        for (auto* voice : voices)
            voice->resetPhases();

    if (auto* sample = sampleExchange.acquire(); sample != voicesSample)
    {
        voicesSample = sample;
        for (auto* voice : voices)
            voice->setSample (sample);
    }
}

//==============================================================================
void SiltaneAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    {
        const juce::ScopedLock lock (loaderLock);
        sampleLoader.setTargetSampleRate (newSampleRate);

        // The sample is held at the device rate: a new rate reads the file again so
        // it keeps its pitch and speed. Should the file have gone, the voices keep
        // the sample they have.
        if (sampleLoader.isLoaded())
        {
            if (sampleLoader.load (sampleLoader.getPath()))
                publishSample();
        }
        else
        {
            sampleLoader.clearSample();
        }
    }

    synthesiser.setCurrentPlaybackSampleRate (newSampleRate);

    // No block runs during preparation: what is pending reaches the voices now, and
    // their preparation settles it, so the first block starts from those values.
    takePendingChanges();

    preparedBlockSize = juce::jmax (1, samplesPerBlock);
    for (auto* voice : voices)
        voice->prepare (newSampleRate, preparedBlockSize);
    dcBlocker.prepare (newSampleRate);

    // Room for the events of one slice of a block longer than announced.
    sliceMidi.ensureSize (4096);
}

void SiltaneAudioProcessor::releaseResources()
{
    {
        const juce::ScopedLock lock (loaderLock);
        sampleLoader.clearSample();
    }

    for (auto* voice : voices)
        voice->release();
    preparedBlockSize = 0;
}

void SiltaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    suite::standalone_midi::addTo (midiMessages, buffer.getNumSamples()); // the standalone's JACK MIDI

    // The voices add into silence, whatever the host left in the buffer.
    buffer.clear();

    // Writes the control register only where the host has not set flushing to zero.
    const suite::FlushDenormals flushToZero;

    const auto sampleIsReady = rendering.load (std::memory_order_acquire);
    takePendingChanges();

    // The notes go to the voices whether or not a sample is ready, so a key released
    // while none is never rings on when one arrives; without one, what the voices
    // render is not heard.
    if (preparedBlockSize > 0)
        renderVoices (buffer, midiMessages);
    // Where the voices meet, the grains' offset is taken away; without a sample the
    // high-pass starts again from silence.
    if (sampleIsReady)
    {
        // A block no voice wrote into is still silence, which a settled filter keeps.
        if (! (buffer.hasBeenCleared() && dcBlocker.isSettled()))
            dcBlocker.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    }
    else
    {
        buffer.clear();
        dcBlocker.reset();
    }

    if (anyPositionShown || ! synthesiser.didEveryVoiceRest())
        updateGrainPositions (sampleIsReady);
}

void SiltaneAudioProcessor::renderVoices (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const auto numSamples = buffer.getNumSamples();
    // With no note coming and every voice resting, a block only moves the voices'
    // clock on, as the synthesiser's render would (which without channels does nothing).
    if (midiMessages.isEmpty() && buffer.getNumChannels() > 0 && synthesiser.restThrough (numSamples))
        return;
    if (numSamples <= preparedBlockSize)
    {
        synthesiser.renderNextBlock (buffer, midiMessages, 0, numSamples);
        return;
    }

    // A block longer than announced runs in slices of the prepared size, each with
    // its own events: the synthesiser would otherwise act twice on an event past the
    // end of the slice it is given.
    suite::forEachSlice (numSamples, preparedBlockSize,
                         [&] (int start, int length)
                         {
                             sliceMidi.clear();
                             sliceMidi.addEvents (midiMessages, start, length, 0);
                             synthesiser.renderNextBlock (buffer, sliceMidi, start, length);
                         });
}

// Once every voice rests and every position reads −1, there is nothing to write.
void SiltaneAudioProcessor::updateGrainPositions (bool sampleIsReady) noexcept
{
    auto shown = false;
    for (int v = 0; v < numVoices; ++v)
    {
        const auto& voice = *voices[(size_t) v];
        // An unheard voice's positions read −1 from its first such block on; a
        // resting voice is unheard.
        if (! positionsShown[(size_t) v] && (voice.isResting() || ! sampleIsReady))
            continue;
        const auto active = sampleIsReady && voice.isVoiceActive();
        if (! active && ! positionsShown[(size_t) v])
            continue;
        positionsShown[(size_t) v] = active;
        shown = shown || active;
        for (int g = 0; g < maxGrains; ++g)
            grainPositions[v][g].store (active && g < voice.getGrainNumber() ? voice.getGrainReadPosition (g) : -1.0f,
                                        std::memory_order_relaxed);
    }
    anyPositionShown = shown;
}

//==============================================================================
void SiltaneAudioProcessor::setSamplePath (const juce::File& file)
{
    const juce::ScopedLock lock (pathLock);
    samplePath = file.getFullPathName();
}

juce::String SiltaneAudioProcessor::getSamplePath() const
{
    const juce::ScopedLock lock (pathLock);
    return samplePath;
}

bool SiltaneAudioProcessor::loadSample()
{
    const auto path = getSamplePath();

    const juce::ScopedLock lock (loaderLock);
    if (! sampleLoader.load (path))
    {
        sampleReady = false;
        updateRendering();
        return false;
    }

    publishSample();
    sampleReady = true;
    updateRendering();
    return true;
}

void SiltaneAudioProcessor::unloadSample()
{
    const juce::ScopedLock lock (loaderLock);
    sampleLoader.setLoaded (false);
    sampleLoader.clearSample();
    // The voices let go of their sample too, so its memory is freed.
    sampleExchange.publish (std::make_unique<juce::AudioBuffer<float>>());
    sampleLength.store (0, std::memory_order_relaxed);
    updateRendering();
}

// Under the loader lock: the loader's new sample goes to the voices, all sharing one
// copy that nothing changes once published.
void SiltaneAudioProcessor::publishSample()
{
    auto sample = sampleLoader.takeSample();
    sampleLength.store (sample != nullptr ? sample->getNumSamples() : 0, std::memory_order_relaxed);
    sampleExchange.publish (std::move (sample));
}

void SiltaneAudioProcessor::updateRendering()
{
    rendering.store (sampleLoader.isLoaded() && sampleReady, std::memory_order_release);
}

void SiltaneAudioProcessor::setLastSampleDir (const juce::File& folder)
{
    const juce::ScopedLock lock (pathLock);
    lastSampleDir = folder.getFullPathName();
}

juce::String SiltaneAudioProcessor::getLastSampleDir() const
{
    const juce::ScopedLock lock (pathLock);
    return lastSampleDir;
}

void SiltaneAudioProcessor::setLastPresetDir (const juce::File& folder)
{
    const juce::ScopedLock lock (pathLock);
    lastPresetDir = folder.getFullPathName();
}

juce::String SiltaneAudioProcessor::getLastPresetDir() const
{
    const juce::ScopedLock lock (pathLock);
    return lastPresetDir;
}

void SiltaneAudioProcessor::setKeySync (bool on)
{
    keySync.store (on, std::memory_order_relaxed);
    keySyncChanged.store (true, std::memory_order_release);
}

//==============================================================================
void SiltaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement parent ("parent");

    if (auto tree = parameters.copyState().createXml())
        parent.addChildElement (tree.release());

    {
        const juce::ScopedLock lock (pathLock);
        parent.createNewChildElement ("file")->setAttribute ("path", samplePath);
        parent.createNewChildElement ("lastSampleDir")->setAttribute ("path", lastSampleDir);
        parent.createNewChildElement ("lastPresetDir")->setAttribute ("path", lastPresetDir);
    }
    parent.createNewChildElement ("keySync")->setAttribute ("value", getKeySync() ? "1" : "0");

    copyXmlToBinary (parent, destData);
}

namespace
{

// The framework's tag lookups ignore case; a state's elements are matched exactly,
// so a foreign tree never renames the one every later save writes.
const juce::XmlElement* childNamed (const juce::XmlElement& parent, const juce::String& tag)
{
    for (const auto* child : parent.getChildIterator())
        if (child->getTagName() == tag)
            return child;
    return nullptr;
}
} // namespace

void SiltaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool SiltaneAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = suite::state::readStateXml (data, sizeInBytes, "parent");
    if (xml == nullptr)
        return false;

    const auto* tree = childNamed (*xml, ids::stateType);

    // A value that reads as NaN or infinity would pass the parameters' range
    // clamping; such a state is corrupt and changes nothing. The tree matches its
    // children by id whatever their tag, so every child is checked.
    if (tree != nullptr && ! suite::state::childValuesAreReadable (*tree))
        return false;

    if (tree != nullptr)
        parameters.replaceState (juce::ValueTree::fromXml (*tree));

    // Paths are kept as saved, even those that name nothing here (a state from
    // another system, or edited by hand), so the next save writes them again; the
    // loader reads only absolute paths, and the file choosers open only in them. The
    // repository's presets name the factory sounds' folder by a placeholder, which
    // becomes wherever the sounds are found.
    const auto keepPath = [this] (juce::String& destination, const juce::XmlElement& element)
    {
        const juce::ScopedLock lock (pathLock);
        destination = factory::resolveSoundsPlaceholder (element.getStringAttribute ("path"));
    };

    if (const auto* file = childNamed (*xml, "file"))
    {
        keepPath (samplePath, *file);
        if (! loadSample())
            unloadSample();
    }

    if (const auto* folder = childNamed (*xml, "lastSampleDir"))
        keepPath (lastSampleDir, *folder);

    if (const auto* folder = childNamed (*xml, "lastPresetDir"))
        keepPath (lastPresetDir, *folder);

    if (const auto* sync = childNamed (*xml, "keySync"))
        setKeySync (sync->getStringAttribute ("value") == "1");

    return true;
}

//==============================================================================
bool SiltaneAudioProcessor::savePreset (const juce::File& file)
{
    juce::MemoryBlock state;
    getStateInformation (state);

    // The stream reports no error for a write the disk cut short, so the file is read
    // back before it replaces the old preset.
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);
        if (! stream.openedOk() || ! stream.write (state.getData(), state.getSize()))
            return false;
    }

    juce::MemoryBlock written;
    if (! temporary.getFile().loadFileAsData (written) || written != state ||
        ! temporary.overwriteTargetFileWithTemporary())
        return false;

    setLastPresetDir (file.getParentDirectory());
    return true;
}

bool SiltaneAudioProcessor::loadPreset (const juce::File& file)
{
    juce::MemoryBlock data;
    const auto restored = file.loadFileAsData (data) && restoreState (data.getData(), (int) data.getSize());
    setLastPresetDir (file.getParentDirectory());
    return restored;
}

juce::AudioProcessorEditor* SiltaneAudioProcessor::createEditor()
{
    return new CustomPluginEditor (*this, parameters);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SiltaneAudioProcessor();
}
