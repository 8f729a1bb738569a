// The LV2 plug-in of every application, written on the processor's public
// interface: control ports for the parameters (which every LV2 host reads, shows,
// automates and saves), the audio ports in their groups with the side chain
// optional, an atom input for MIDI and one for the transport, the state interface
// holding the processor's blob, the latency and the host's bypass.

// The framework's message thread below reaches its X11 window system.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Lv2Plugin.h"

#include "FlushDenormals.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

// The LV2 utilities' macros trip the compiler's parentheses warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include <cstring>

namespace suite::lv2
{
struct PluginInstance::MessageThreadHolder
{
    juce::SharedResourcePointer<juce::MessageThread> thread;
};

namespace
{
const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// The longest block the host promises (maximum, else nominal length), or 0.
int promisedBlockLength (const LV2_Feature* const* features, LV2_URID_Map& map)
{
    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    if (options == nullptr)
        return 0;
    const auto maxKey = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto nominalKey = map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    int maximum = 0, nominal = 0;
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->type == intType && o->size == sizeof (int32_t) && o->value != nullptr)
        {
            if (o->key == maxKey)
                maximum = *static_cast<const int32_t*> (o->value);
            else if (o->key == nominalKey)
                nominal = *static_cast<const int32_t*> (o->value);
        }
    return juce::jmax (0, maximum > 0 ? maximum : nominal);
}

using suite::FlushDenormals;

// A silent buffer for unconnected inputs, as long as the longest slice.
constexpr int longestSlice = 8192;
const float silence[longestSlice] {};
} // namespace

PluginInstance* PluginInstance::create (double sampleRate, const LV2_Feature* const* features)
{
    if (findFeature (features, LV2_URID__map) == nullptr)
        return nullptr;
    return new PluginInstance (sampleRate, features);
}

PluginInstance::PluginInstance (double rate, const LV2_Feature* const* features)
    : messageThread (std::make_unique<MessageThreadHolder>()), sampleRate (rate)
{
    map = static_cast<LV2_URID_Map*> (const_cast<void*> (findFeature (features, LV2_URID__map)));
    midiEvent = map->map (map->handle, LV2_MIDI__MidiEvent);
    atomString = map->map (map->handle, LV2_ATOM__String);
    stateUrid = map->map (map->handle, stateKey().toRawUTF8());

    processor = createLv2Processor();
    layout = std::make_unique<PortLayout> (*processor);

    // Blocks are sliced to at most this many frames, whatever the host sends.
    const auto promised = promisedBlockLength (features, *map);
    maxBlock = juce::jlimit (1, longestSlice, promised > 0 ? promised : 4096);

    audioIn.assign (layout->audioInputs.size(), nullptr);
    audioOut.assign (layout->audioOutputs.size(), nullptr);
    controlIn.assign (layout->controls.size(), nullptr);
    controlSeen.resize (layout->controls.size());
    lastControlValue.resize (layout->controls.size());
    // The ports start at the defaults the description gives.
    for (std::size_t i = 0; i < layout->controls.size(); ++i)
    {
        lastControlValue[i] = controlSeen[i] = layout->controls[i].defaultValue;
        controlIn[i] = &controlSeen[i];
    }

    transport.prepare (*map, sampleRate);
    processor->setPlayHead (&transport);
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
    processor->prepareToPlay (sampleRate, maxBlock);
    buffer.setSize (juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels(), 1),
                    maxBlock);
    sliceChannels.assign ((std::size_t) buffer.getNumChannels(), nullptr);
    routes.resize ((std::size_t) buffer.getNumChannels());
    midi.ensureSize (8192);
    nonRealtime = processor->isNonRealtime();
}

PluginInstance::~PluginInstance()
{
    processor->releaseResources();
    processor.reset();
}

void PluginInstance::connect (std::uint32_t port, void* data) noexcept
{
    const auto& l = *layout;
    if (port < l.firstAudioOutput())
    {
        audioIn[port] = static_cast<const float*> (data);
        connectionsChanged = true;
    }
    else if (port < l.firstAudioOutput() + audioOut.size())
    {
        audioOut[port - l.firstAudioOutput()] = static_cast<float*> (data);
        connectionsChanged = true;
    }
    else if (l.hasMidiInput && port == l.midiInput())
        midiIn = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == l.timeInput())
        timeIn = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == l.latencyOutput())
        latencyOut = static_cast<float*> (data);
    else if (port == l.enabledInput())
        enabledIn = static_cast<const float*> (data);
    else if (port == l.freeWheelingInput())
        freeWheelingIn = static_cast<const float*> (data);
    else if (port >= l.firstControl() && port < l.numPorts())
    {
        const auto i = port - l.firstControl();
        controlIn[i] = data != nullptr ? static_cast<const float*> (data) : &controlSeen[i];
    }
}

void PluginInstance::activate() noexcept
{
    processor->reset();
}

namespace
{
std::uint32_t bitsOf (const float& value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

bool hasEvents (const LV2_Atom_Sequence* sequence) noexcept
{
    return sequence != nullptr && sequence->atom.size > sizeof (LV2_Atom_Sequence_Body);
}
} // namespace

void PluginInstance::applyControls() noexcept
{
    // Most runs find every port as the last one left it: one pass of loads and
    // compares, bit for bit, tells.
    const auto numControls = controlIn.size();
    const auto* const* ports = controlIn.data();
    const auto* seen = controlSeen.data();
    std::uint32_t moved = 0;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < numControls; ++i)
        moved |= bitsOf (*ports[i]) ^ bitsOf (seen[i]);
    if (moved != 0)
        takeMovedControls();
}

void PluginInstance::takeMovedControls() noexcept
{
    const auto numControls = controlIn.size();
    for (std::size_t i = 0; i < numControls; ++i)
    {
        const auto value = *controlIn[i];
        if (bitsOf (value) == bitsOf (controlSeen[i]))
            continue;
        controlSeen[i] = value;

        if (! std::isfinite (value) || value == lastControlValue[i])
            continue;

        // Compared as the parameter holds it, normalised: a port still at the
        // default the description gave (six digits) has not moved, and a state
        // restored since keeps its value.
        auto* parameter = layout->controls[i].parameter;
        const auto normalised = parameter->convertTo0to1 (value);
        if (std::abs (normalised - parameter->convertTo0to1 (lastControlValue[i])) <= sameValue)
            continue;
        lastControlValue[i] = value;

        // As the framework's VST3 wrapper hands a host's value over: set, then the
        // parameter's listeners told (the processor's hand-over among them).
        if (normalised != parameter->getValue())
        {
            parameter->setValue (normalised);
            parameter->sendValueChangedMessageToListeners (normalised);
        }
    }
}

void PluginInstance::checkConnections (std::uint32_t numFrames) noexcept
{
    connectionsChanged = false;
    framesChecked = numFrames;

    // An output is processed in place only where it is a buffer of its own: no other
    // output's, and no input's but its own channel's, whole.
    const auto overlap = [numFrames] (const float* a, const float* b)
    {
        const auto start = [] (const float* p) { return reinterpret_cast<std::uintptr_t> (p); };
        const auto bytes = (std::uintptr_t) numFrames * sizeof (float);
        return a != nullptr && b != nullptr && start (a) < start (b) + bytes && start (b) < start (a) + bytes;
    };
    outputsInPlace = true;
    for (std::size_t ch = 0; ch < audioOut.size(); ++ch)
    {
        for (std::size_t other = 0; other < audioOut.size(); ++other)
            if (other != ch && overlap (audioOut[ch], audioOut[other]))
                outputsInPlace = false;
        for (std::size_t in = 0; in < audioIn.size(); ++in)
            if (overlap (audioOut[ch], audioIn[in]) && ! (in == ch && audioIn[in] == audioOut[ch]))
                outputsInPlace = false;
    }

    for (std::size_t ch = 0; ch < routes.size(); ++ch)
    {
        auto& route = routes[ch];
        route.input = ch < audioIn.size() ? audioIn[ch] : nullptr;
        route.output = outputsInPlace && ch < audioOut.size() ? audioOut[ch] : nullptr;
        route.own = buffer.getWritePointer ((int) ch);
    }
}

void PluginInstance::run (std::uint32_t numFrames) noexcept
{
    const FlushDenormals noDenormals;
    applyControls();

    if (freeWheelingIn != nullptr)
    {
        const auto freeWheeling = *freeWheelingIn > 0.5f;
        if (freeWheeling != nonRealtime)
        {
            nonRealtime = freeWheeling;
            processor->setNonRealtime (freeWheeling);
        }
    }
    const bool enabled = enabledIn == nullptr || *enabledIn > 0.5f;

    // Positions the host sent take effect at the slice they fall before, moved on by
    // the frames since them; a host sends them only when something changed. An
    // empty sequence, as most runs bring, is not read at all.
    const LV2_Atom_Event* time = hasEvents (timeIn) ? lv2_atom_sequence_begin (&timeIn->body) : nullptr;
    const auto takePositionsUpTo = [&] (int64_t frame) noexcept
    {
        while (time != nullptr && ! lv2_atom_sequence_is_end (&timeIn->body, timeIn->atom.size, time) &&
               time->time.frames <= frame)
        {
            if (transport.read (time->body))
                transport.advance (frame - time->time.frames);
            time = lv2_atom_sequence_next (time);
        }
    };
    const auto withMidi = hasEvents (midiIn);

    if (connectionsChanged || numFrames != framesChecked)
        checkConnections (numFrames);

    // A block longer than prepared is played in slices of the prepared length; MIDI
    // events go to the slice they fall in.
    // The framework's callback lock, as its own wrappers take it: uncontended but
    // while the processor is suspended.
    const juce::ScopedLock lock (processor->getCallbackLock());
    if (time == nullptr && ! withMidi && numFrames > 0 && numFrames <= (std::uint32_t) maxBlock)
    {
        // The usual run: one slice, no event. The loop below would do the same; this
        // way costs about 30 instructions a run less, a frame's worth at 32 frames.
        midi.clear();
        processSlice (0, (int) numFrames, enabled);
        transport.advance (numFrames);
    }
    else
    {
        for (std::uint32_t start = 0; start < numFrames; start += (std::uint32_t) maxBlock)
        {
            const auto length = (int) juce::jmin<std::uint32_t> ((std::uint32_t) maxBlock, numFrames - start);
            takePositionsUpTo ((int64_t) start);

            midi.clear();
            if (withMidi)
                for (auto* event = lv2_atom_sequence_begin (&midiIn->body);
                     ! lv2_atom_sequence_is_end (&midiIn->body, midiIn->atom.size, event);
                     event = lv2_atom_sequence_next (event))
                {
                    const auto frame = event->time.frames;
                    if (frame < (int64_t) start || frame >= (int64_t) start + length || event->body.type != midiEvent)
                        continue;
                    midi.addEvent (reinterpret_cast<const juce::uint8*> (event + 1), (int) event->body.size,
                                   (int) (frame - (int64_t) start));
                }

            processSlice ((int) start, length, enabled);
            transport.advance (length);
        }
    }
    takePositionsUpTo ((int64_t) numFrames);

    if (latencyOut != nullptr)
        *latencyOut = (float) processor->getLatencySamples();
}

void PluginInstance::processSlice (int start, int length, bool enabled) noexcept
{
    // Each channel's input goes to where the channel is processed. In the plug-in's
    // own buffer every input is copied before any output is written: a host may
    // hand the same buffer as input and output.
    const auto numChannels = (int) routes.size();
    const auto bytes = (std::size_t) length * sizeof (float);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto& route = routes[(std::size_t) ch];
        auto* target = route.output != nullptr ? route.output + start : route.own;
        const auto* source = route.input != nullptr ? route.input + start : silence;
        if (target != source)
            std::memcpy (target, source, bytes);
        sliceChannels[(std::size_t) ch] = target;
    }

    juce::AudioBuffer<float> block (sliceChannels.data(), numChannels, length);
    if (processor->isSuspended())
        block.clear();
    else if (enabled)
        processor->processBlock (block, midi);
    else
        processor->processBlockBypassed (block, midi);

    if (! outputsInPlace)
        for (std::size_t ch = 0; ch < audioOut.size(); ++ch)
            if (auto* out = audioOut[ch])
                std::memcpy (out + start, sliceChannels[ch], bytes);
}

LV2_State_Status PluginInstance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    const auto text = blob.toBase64Encoding();
    return store (handle, stateUrid, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status PluginInstance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const auto* data = retrieve (handle, stateUrid, &size, &type, &flags);
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    // Text up to its terminating zero, if any; a blob that does not decode is
    // ignored, as the processor ignores one it cannot read.
    const auto* text = static_cast<const char*> (data);
    const auto length = (int) juce::jmin<std::size_t> (strnlen (text, size), 1u << 30);
    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (juce::String::fromUTF8 (text, length)))
        return LV2_STATE_SUCCESS;
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    return LV2_STATE_SUCCESS;
}
} // namespace suite::lv2

namespace
{
using suite::lv2::PluginInstance;

PluginInstance* instanceOf (LV2_Handle handle)
{
    return static_cast<PluginInstance*> (handle);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state { [] (LV2_Handle handle, LV2_State_Store_Function store,
                                                 LV2_State_Handle stateHandle, uint32_t, const LV2_Feature* const*)
                                             { return instanceOf (handle)->save (store, stateHandle); },
                                             [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                                                 LV2_State_Handle stateHandle, uint32_t, const LV2_Feature* const*)
                                             { return instanceOf (handle)->restore (retrieve, stateHandle); } };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor {
        JucePlugin_LV2URI,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        { return PluginInstance::create (sampleRate, features); },
        [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle)->connect (port, data); },
        [] (LV2_Handle handle) { instanceOf (handle)->activate(); },
        [] (LV2_Handle handle, uint32_t frames) { instanceOf (handle)->run (frames); },
        [] (LV2_Handle) {},
        [] (LV2_Handle handle) { delete instanceOf (handle); },
        extensionData
    };
    return index == 0 ? &descriptor : nullptr;
}
