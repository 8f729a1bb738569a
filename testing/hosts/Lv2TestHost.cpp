/*
 * Runs one LV2 plug-in inside a test process, using lilv to find, instantiate and drive it. The
 * constructor does the whole setup: it loads the bundles on the given path, makes a buffer for
 * each port it can connect, checks the required features, then instantiates, connects and
 * activates. After that a caller sets controls and queues events, and run() hands them to the
 * plug-in, does its worker jobs and copies the audio out. The port list is the shared memory
 * between both sides: the plug-in reads and writes those buffers directly. One URID map serves
 * events, options, state and presets, so their numbers agree.
 */
#include "Lv2TestHost.h"

#ifndef SUITE_HOST_WITHOUT_COUNTERS
#include <AllocationCounter.h>
#endif
#include <Lv2Symbols.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/worker/worker.h>

// The plug-in's run call alone, in a function of its own, so that a profiler can
// count inside it for any plug-in, the suite's or another's (scripts/bench.sh).
extern "C" __attribute__ ((noinline)) void suite_lv2_host_run_plugin (LilvInstance* instance, std::uint32_t frames)
{
    // Calls nothing but the plug-in, so whatever a profiler counts under this symbol belongs to
    // it. Copying buffers or writing events in here would be counted as the plug-in's work.
    lilv_instance_run (instance, frames);
}

namespace suite::hosts
{
//==============================================================================
UridMap::UridMap()
{
    // Both feature structs carry the address of this object, and the plug-in keeps calling through
    // them. The map therefore has to stay at one address for as long as a plug-in holds the
    // features.
    mapFeature.handle = this;
    // LV2 wants a plain C function pointer. A lambda without captures converts to one, so the
    // object has to come back through the handle.
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*> (handle)->map (uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*> (handle)->unmap (urid); };
}

// Gives a URI the same number each time it is asked for. A new URI is appended and takes the new
// length of the list as its number: the first gets 1, the second 2. Zero is thus not handed out,
// which matters because LV2 reserves it for "no URID".
LV2_URID UridMap::map (const char* uri)
{
    // The search and the insertion happen under one lock; otherwise two threads asking for the
    // same new URI could each give it a number.
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = ids.find (uri);
    if (found != ids.end())
        return found->second;

    uris.emplace_back (uri);
    const auto urid = static_cast<LV2_URID> (uris.size());
    ids.emplace (uri, urid);
    return urid;
}

// The reverse of map(): number 1 is found at position 0, hence the minus one. Zero and numbers
// beyond the list give a null pointer, which the state callbacks test for.
const char* UridMap::unmap (LV2_URID urid)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (urid == 0 || urid > uris.size())
        return nullptr;
    return uris[urid - 1].c_str();
}

//==============================================================================
namespace
{
// Forges one atom into a byte vector.
template <typename Fn> std::vector<std::uint8_t> forgeAtom (UridMap& urids, Fn&& write)
{
    // Working space for one event. The forge writes into this memory and does not grow it.
    std::vector<std::uint8_t> buffer (1024);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, urids.getMapFeature());
    lv2_atom_forge_set_buffer (&forge, buffer.data(), buffer.size());

    // The writer returns the reference of the outermost atom it began. The forge returns 0 when
    // there was no room for it.
    const auto ref = write (forge);
    if (ref == 0)
        throw std::runtime_error ("LV2 test host: event too large to forge");

    const auto* atom = reinterpret_cast<const LV2_Atom*> (buffer.data());
    // Keeps the 8-byte header and the body and drops the rest, including the padding the forge
    // adds. A three-byte MIDI message ends up as 11 bytes. The size in the atom's header counts
    // the body alone, so the header has to be added.
    buffer.resize (sizeof (LV2_Atom) + atom->size);
    return buffer;
}

// Lets a unique_ptr own a lilv node, so that nodes made in the constructor are released even when
// it throws halfway. Nodes that belong to lilv, such as a port's symbol, must not be wrapped in
// it.
struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// Turns a missing node into an empty string, so callers can pass on a lilv result without testing
// it first.
std::string nodeText (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string (node) : std::string();
}
} // namespace

//==============================================================================
struct Lv2TestHost::Port
{
    // Decides which buffer the constructor connects and which of the port lists, if any, the
    // port's index goes into.
    enum class Kind
    {
        audioInput,
        audioOutput,
        atomInput,
        atomOutput,
        controlInput,
        controlOutput,
        // An optional port of a type this host has no buffer for. It is connected to a null
        // pointer.
        unconnected
    };

    Kind kind = Kind::unconnected;
    // Such a port keeps its kind and its buffer, but the plug-in gets a null pointer instead. A
    // control set on it changes the host's own value and does not reach the plug-in.
    bool connectedToNothing = false; // an optional port left unconnected
    std::string symbol;
    std::vector<float> audio;
    std::vector<std::uint64_t> atomBuffer;         // 64-bit words keep atoms aligned
    bool takesMidi = false, takesPosition = false; // an atom input's atom:supports
    // The plug-in is connected to the address of this float. Writing it is all it takes to change
    // a control input, and a control output appears here after a run.
    float control = 0.0f;
};

// Holds what belongs to lilv and what the plug-in was given pointers to. The options point to the
// number fields, the feature storage points to the options and the worker schedule, and the
// feature list points into the storage. Moving this object or resizing those vectors after setup
// would leave the plug-in with dangling pointers.
struct Lv2TestHost::Lilv
{
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // Set only once activation is done, so that a constructor that throws earlier does not lead to
    // a deactivate call without its activate.
    bool active = false;

    // Features, and the storage their data points to.
    std::int32_t minBlockLength = 1, maxBlockLength = 0, nominalBlockLength = 0, sequenceSize = 0;
    float sampleRate = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> features;

    // The worker, for plug-ins that need one (none of the suite's): work asked for in
    // run() is done right after it, as an offline host does, and its responses are
    // handed back before the next run.
    LV2_Worker_Schedule workerSchedule {};
    // Null when the plug-in offers no worker interface; doScheduledWork() then does nothing.
    const LV2_Worker_Interface* worker = nullptr;
    // Byte copies of the jobs and answers, because the memory behind them is the plug-in's and is
    // only sure to be valid during the callback.
    std::vector<std::vector<char>> scheduledWork, workResponses;

    // Does the jobs the plug-in asked for, delivers their answers, then signals the end of the
    // cycle. It runs on the caller's thread after run() has returned, so work and audio do not
    // overlap here.
    void doScheduledWork()
    {
        if (worker == nullptr)
            return;
        const auto respond = [] (LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data)
        {
            const auto* bytes = static_cast<const char*> (data);
            static_cast<Lilv*> (handle)->workResponses.emplace_back (bytes, bytes + size);
            return LV2_WORKER_SUCCESS;
        };
        // The queue is emptied before the loop starts, so a job scheduled meanwhile goes into a
        // fresh list and cannot disturb the iteration. A job asked for while an answer is being
        // delivered waits until after the next run.
        for (auto& job : std::exchange (scheduledWork, {}))
            worker->work (lilv_instance_get_handle (instance), respond, this, (std::uint32_t) job.size(), job.data());
        for (auto& response : std::exchange (workResponses, {}))
            if (worker->work_response != nullptr)
                worker->work_response (lilv_instance_get_handle (instance), (std::uint32_t) response.size(),
                                       response.data());
        // Called after each run, also when there was no job or answer.
        if (worker->end_run != nullptr)
            worker->end_run (lilv_instance_get_handle (instance));
    }

    // The order matters: deactivate, free the instance, then free the world, which owns the
    // plug-in description the instance came from. This also cleans up when the host's constructor
    // throws, since this object is complete by then.
    ~Lilv()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        if (world != nullptr)
            lilv_world_free (world);
    }
};

// Throws when the plug-in is not found, a port cannot be connected, a required feature is not
// offered or instantiation fails. A positive promisedBlockSize changes only what the plug-in is
// told: with a promise of 256 and a maxBlockSize of 1024, it is told 256, while the buffers hold
// 1024 frames and run() accepts as many.
Lv2TestHost::Lv2TestHost (const Options& options)
    : pluginUri (options.pluginUri), maxBlockSize (options.maxBlockSize), countCalls (options.countCalls),
      lilv (std::make_unique<Lilv>())
{
    auto& l = *lilv;
    l.world = lilv_world_new();

    {
        // The path has to be set before the bundles are loaded, as loading is what reads it.
        // Without it lilv would search the machine's usual LV2 folders.
        Node path (lilv_new_string (l.world, options.lv2Path.c_str()));
        lilv_world_set_option (l.world, LILV_OPTION_LV2_PATH, path.get());
    }
    lilv_world_load_all (l.world);

    const auto* plugins = lilv_world_get_all_plugins (l.world);
    {
        Node uri (lilv_new_uri (l.world, options.pluginUri.c_str()));
        l.plugin = lilv_plugins_get_by_uri (plugins, uri.get());
    }

    if (l.plugin == nullptr)
    {
        // Lists what was found in the error, which tells a wrong path (none found) from a wrong
        // URI.
        std::string found;
        LILV_FOREACH (plugins, it, plugins)
        found += " <" + nodeText (lilv_plugin_get_uri (lilv_plugins_get (plugins, it))) + ">";
        throw std::runtime_error ("LV2 test host: no plug-in <" + options.pluginUri + "> on LV2 path '" +
                                  options.lv2Path + "'; found:" + (found.empty() ? " none" : found));
    }

    // Ports: every audio port gets a buffer of one block, atom ports a sequence
    // buffer at least as large as the plug-in asks, controls their default value.
    Node audioClass (lilv_new_uri (l.world, LV2_CORE__AudioPort));
    Node controlClass (lilv_new_uri (l.world, LV2_CORE__ControlPort));
    Node atomClass (lilv_new_uri (l.world, LV2_ATOM__AtomPort));
    Node inputClass (lilv_new_uri (l.world, LV2_CORE__InputPort));
    Node optionalProperty (lilv_new_uri (l.world, LV2_CORE__connectionOptional));
    Node minimumSize (lilv_new_uri (l.world, LV2_RESIZE_PORT__minimumSize));
    Node supports (lilv_new_uri (l.world, LV2_ATOM__supports));
    Node midiEvent (lilv_new_uri (l.world, LV2_MIDI__MidiEvent));
    Node position (lilv_new_uri (l.world, LV2_TIME__Position));

    const auto numPorts = lilv_plugin_get_num_ports (l.plugin);
    std::vector<float> defaults (numPorts, 0.0f);
    // Lilv writes NaN for a port that states no default, and the control branch below turns that
    // into 0. The two null pointers skip the minimum and maximum.
    lilv_plugin_get_port_ranges_float (l.plugin, nullptr, nullptr, defaults.data());

    // One size for all atom ports, starting at 64 KiB and raised to the largest minimum any of
    // them states. A single port asking for 131072 bytes gives each atom port that much.
    std::size_t atomBytes = 65536;
    // Sized once, before any address is taken. The plug-in is later given pointers into these
    // elements, so the list must not grow or shrink afterwards.
    ports.resize (numPorts);

    for (std::uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* lilvPort = lilv_plugin_get_port_by_index (l.plugin, i);
        auto& port = ports[i];
        port.symbol = nodeText (lilv_port_get_symbol (l.plugin, lilvPort));
        const bool isInput = lilv_port_is_a (l.plugin, lilvPort, inputClass.get());

        if (lilv_port_is_a (l.plugin, lilvPort, audioClass.get()))
        {
            port.kind = isInput ? Port::Kind::audioInput : Port::Kind::audioOutput;
            port.audio.assign ((std::size_t) maxBlockSize, 0.0f);
            (isInput ? audioInputPorts : audioOutputPorts).push_back ((int) i);
        }
        else if (lilv_port_is_a (l.plugin, lilvPort, atomClass.get()))
        {
            port.kind = isInput ? Port::Kind::atomInput : Port::Kind::atomOutput;
            if (auto* sizes = lilv_port_get_value (l.plugin, lilvPort, minimumSize.get()))
            {
                LILV_FOREACH (nodes, it, sizes)
                atomBytes = std::max (atomBytes, (std::size_t) lilv_node_as_int (lilv_nodes_get (sizes, it)));
                lilv_nodes_free (sizes);
            }
            if (auto* supported = lilv_port_get_value (l.plugin, lilvPort, supports.get()))
            {
                // Recorded for atomInputFor(), which uses these two flags to choose the input for
                // an event.
                port.takesMidi = lilv_nodes_contains (supported, midiEvent.get());
                port.takesPosition = lilv_nodes_contains (supported, position.get());
                lilv_nodes_free (supported);
            }
            (isInput ? atomInputPorts : atomOutputPorts).push_back ((int) i);
        }
        else if (lilv_port_is_a (l.plugin, lilvPort, controlClass.get()))
        {
            port.kind = isInput ? Port::Kind::controlInput : Port::Kind::controlOutput;
            port.control = std::isnan (defaults[i]) ? 0.0f : defaults[i];
        }
        else if (! lilv_port_has_property (l.plugin, lilvPort, optionalProperty.get()))
        {
            throw std::runtime_error ("LV2 test host: cannot connect port '" + port.symbol + "' of <" + pluginUri +
                                      ">: unknown type");
        }
    }

    // Affects only ports marked connectionOptional; all others stay connected whatever the option
    // says.
    if (options.leaveOptionalPortsUnconnected)
        for (std::uint32_t i = 0; i < numPorts; ++i)
            ports[i].connectedToNothing =
                lilv_port_has_property (l.plugin, lilv_plugin_get_port_by_index (l.plugin, i), optionalProperty.get());

    // A second pass, because the common size is known only after every port has been read. The
    // extra word rounds up and leaves room for the atom header: 65536 bytes become 8193 words, or
    // 65544 bytes, so 65536 remain for the body.
    for (auto& port : ports)
        if (port.kind == Port::Kind::atomInput || port.kind == Port::Kind::atomOutput)
            port.atomBuffer.assign (atomBytes / sizeof (std::uint64_t) + 1, 0);

    // Features. JUCE's wrapper requires URID map, options with the maximum block
    // length, and bounded block length; we offer what a small real host would.
    l.maxBlockLength = l.nominalBlockLength = options.promisedBlockSize > 0 ? options.promisedBlockSize : maxBlockSize;
    l.sequenceSize = (std::int32_t) atomBytes;
    l.sampleRate = (float) options.sampleRate;

    const auto intType = urids.map (LV2_ATOM__Int);
    // Stores the address of the value, not the value itself. That is why the values are fields of
    // the Lilv object and not locals of this constructor.
    const auto option = [&] (const char* key, LV2_URID type, std::uint32_t size, const void* value)
    { return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map (key), size, type, value }; };
    // The entry with key 0 and no value ends the list; LV2 passes no count.
    l.options = {
        option (LV2_BUF_SIZE__minBlockLength, intType, sizeof (std::int32_t), &l.minBlockLength),
        option (LV2_BUF_SIZE__maxBlockLength, intType, sizeof (std::int32_t), &l.maxBlockLength),
        option (LV2_BUF_SIZE__nominalBlockLength, intType, sizeof (std::int32_t), &l.nominalBlockLength),
        option (LV2_BUF_SIZE__sequenceSize, intType, sizeof (std::int32_t), &l.sequenceSize),
        option (LV2_PARAMETERS__sampleRate, urids.map (LV2_ATOM__Float), sizeof (float), &l.sampleRate),
        LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    // The bounded block length feature has no data, its presence is the whole message. The worker
    // schedule is filled in below, which is early enough because only its address is taken here.
    l.featureStorage = {
        { LV2_URID__map, urids.getMapFeature() },    { LV2_URID__unmap, urids.getUnmapFeature() },
        { LV2_OPTIONS__options, l.options.data() },  { LV2_BUF_SIZE__boundedBlockLength, nullptr },
        { LV2_WORKER__schedule, &l.workerSchedule },
    };
    l.workerSchedule.handle = &l;
    // Only queues a copy of the job. A job asked for during instantiation is kept too and done
    // after the first run.
    l.workerSchedule.schedule_work = [] (LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data)
    {
        const auto* bytes = static_cast<const char*> (data);
        static_cast<Lilv*> (handle)->scheduledWork.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    };
    // The addresses are taken once the storage has its final size. The null pointer added after
    // the loop ends the list, as LV2 requires.
    for (auto& feature : l.featureStorage)
        l.features.push_back (&feature);
    l.features.push_back (nullptr);

    // A host must not instantiate a plug-in whose required features it lacks. All missing ones are
    // gathered first so that a single error names them together, and the lilv list is freed before
    // the throw.
    if (auto* required = lilv_plugin_get_required_features (l.plugin))
    {
        std::string missing;
        LILV_FOREACH (nodes, it, required)
        {
            const auto uri = nodeText (lilv_nodes_get (required, it));
            const auto offered = std::any_of (l.featureStorage.begin(), l.featureStorage.end(),
                                              [&] (const LV2_Feature& f) { return uri == f.URI; });
            if (! offered)
                missing += " <" + uri + ">";
        }
        lilv_nodes_free (required);

        if (! missing.empty())
            throw std::runtime_error ("LV2 test host: <" + pluginUri +
                                      "> requires features we do not offer:" + missing);
    }

    l.instance = lilv_plugin_instantiate (l.plugin, options.sampleRate, l.features.data());
    if (l.instance == nullptr)
        throw std::runtime_error ("LV2 test host: instantiating <" + pluginUri + "> failed");
    l.worker =
        static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (l.instance, LV2_WORKER__interface));

    // Ports are connected once, before activation, and keep these addresses for the life of the
    // instance. That is why run() copies audio in and out instead of connecting the caller's
    // buffers.
    for (std::uint32_t i = 0; i < numPorts; ++i)
    {
        auto& port = ports[i];
        void* data = nullptr;
        switch (port.kind)
        {
            case Port::Kind::audioInput:
            case Port::Kind::audioOutput: data = port.audio.data(); break;
            case Port::Kind::atomInput:
            case Port::Kind::atomOutput: data = port.atomBuffer.data(); break;
            case Port::Kind::controlInput:
            case Port::Kind::controlOutput: data = &port.control; break;
            case Port::Kind::unconnected: break;
        }
        lilv_instance_connect_port (l.instance, i, port.connectedToNothing ? nullptr : data);
    }

    lilv_instance_activate (l.instance);
    l.active = true;
}

Lv2TestHost::~Lv2TestHost() = default;

int Lv2TestHost::getNumAudioInputs() const noexcept
{
    return (int) audioInputPorts.size();
}
int Lv2TestHost::getNumAudioOutputs() const noexcept
{
    return (int) audioOutputPorts.size();
}

// Asks lilv anew instead of using the host's own port list, which keeps neither groups nor
// properties. The result is in port index order. A port in no group gets an empty group, and if
// several are stated the first one counts.
std::vector<Lv2TestHost::PortDescription> Lv2TestHost::describePorts() const
{
    auto& l = *lilv;
    Node audioClass (lilv_new_uri (l.world, LV2_CORE__AudioPort));
    Node inputClass (lilv_new_uri (l.world, LV2_CORE__InputPort));
    Node groupPredicate (lilv_new_uri (l.world, LV2_PORT_GROUPS__group));

    std::vector<PortDescription> result;
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports (l.plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (l.plugin, i);
        PortDescription d;
        d.symbol = nodeText (lilv_port_get_symbol (l.plugin, port));
        d.isInput = lilv_port_is_a (l.plugin, port, inputClass.get());
        d.isAudio = lilv_port_is_a (l.plugin, port, audioClass.get());

        if (auto* groups = lilv_port_get_value (l.plugin, port, groupPredicate.get()))
        {
            if (lilv_nodes_size (groups) > 0)
                d.group = nodeText (lilv_nodes_get_first (groups));
            lilv_nodes_free (groups);
        }
        if (auto* properties = lilv_port_get_properties (l.plugin, port))
        {
            LILV_FOREACH (nodes, it, properties)
            d.properties.push_back (nodeText (lilv_nodes_get (properties, it)));
            lilv_nodes_free (properties);
        }
        result.push_back (std::move (d));
    }
    return result;
}

// Reads the group that the plug-in itself, not a port, names as its main input. The result is
// empty when it names none, and can be compared with the group of a port from describePorts().
std::string Lv2TestHost::getMainInputGroup() const
{
    auto& l = *lilv;
    Node mainInput (lilv_new_uri (l.world, LV2_PORT_GROUPS__mainInput));
    std::string group;
    if (auto* values = lilv_plugin_get_value (l.plugin, mainInput.get()))
    {
        if (lilv_nodes_size (values) > 0)
            group = nodeText (lilv_nodes_get_first (values));
        lilv_nodes_free (values);
    }
    return group;
}

//==============================================================================
void Lv2TestHost::addEvent (int frame, std::vector<std::uint8_t> atom, EventKind kind)
{
    // Checks against the largest block, because the length of the next one is not known yet. run()
    // checks again with the real length.
    if (frame < 0 || frame >= maxBlockSize)
        throw std::runtime_error ("LV2 test host: event frame " + std::to_string (frame) + " outside the block");
    // The running number keeps events on the same frame in the order they were added.
    pendingEvents.push_back ({ frame, nextEventOrder++, kind, std::move (atom) });
}

// The one lookup behind reading, setting and preset loading. It returns the port itself so that
// callers can write to it, and it matches control inputs only: the symbol of an audio port or a
// control output throws.
Lv2TestHost::Port& Lv2TestHost::controlInput (const std::string& symbol)
{
    for (auto& port : ports)
        if (port.kind == Port::Kind::controlInput && port.symbol == symbol)
            return port;
    throw std::runtime_error ("LV2 test host: <" + pluginUri + "> has no control input '" + symbol + "'");
}

// Takes effect in the next run, for the whole block. The value is not clamped to the port's range,
// so out-of-range values reach the plug-in as given.
void Lv2TestHost::setControl (const std::string& symbol, float value)
{
    controlInput (symbol).control = value;
}

void Lv2TestHost::setParameter (const std::string& parameterId, float value)
{
    setControl (suite::lv2::symbolFor (parameterId).toStdString(), value);
}

float Lv2TestHost::getControlInput (const std::string& symbol)
{
    return controlInput (symbol).control;
}

void Lv2TestHost::addMidi (int frame, const std::vector<std::uint8_t>& bytes)
{
    const auto midiEvent = urids.map (LV2_MIDI__MidiEvent);
    addEvent (frame,
              forgeAtom (urids,
                         [&] (LV2_Atom_Forge& forge)
                         {
                             // Writes only the header, with the length of the message. The write
                             // after it adds the bytes and pads them to 8, without counting the
                             // padding in the size.
                             const auto ref = lv2_atom_forge_atom (&forge, (std::uint32_t) bytes.size(), midiEvent);
                             lv2_atom_forge_write (&forge, bytes.data(), (std::uint32_t) bytes.size());
                             return ref;
                         }),
              EventKind::midi);
}

// Queues a time:Position object that takes effect at the given frame of the next block. That frame
// is separate from t.frame, which is the position in the song.
void Lv2TestHost::setTransport (const Lv2Transport& t, int frame)
{
    const auto beatsPerBar = (double) t.beatsPerBar;
    // Splits the beat into a whole bar and a rest, both counted from zero. Beat 9.5 with 4 beats
    // per bar gives bar 2 and bar beat 1.5.
    const auto bar = (std::int64_t) (t.beat / beatsPerBar);

    addEvent (frame,
              forgeAtom (urids,
                         [&] (LV2_Atom_Forge& forge)
                         {
                             LV2_Atom_Forge_Frame object;
                             const auto ref =
                                 lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position));
                             lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
                             lv2_atom_forge_long (&forge, t.frame);
                             lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
                             lv2_atom_forge_float (&forge, t.playing ? 1.0f : 0.0f);
                             lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
                             lv2_atom_forge_long (&forge, bar);
                             lv2_atom_forge_key (&forge, urids.map (LV2_TIME__barBeat));
                             lv2_atom_forge_float (&forge, (float) (t.beat - (double) bar * beatsPerBar));
                             // The absolute beat can be left out; the plug-in then has only the
                             // bar and the bar beat to work from.
                             if (t.withBeat)
                             {
                                 lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beat));
                                 lv2_atom_forge_double (&forge, t.beat);
                             }
                             lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));
                             lv2_atom_forge_int (&forge, t.beatUnit);
                             lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));
                             lv2_atom_forge_float (&forge, t.beatsPerBar);
                             lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
                             lv2_atom_forge_float (&forge, (float) t.beatsPerMinute);
                             // Closes the object. Each property above was added to the object's
                             // size as it was written, so the header is right when forgeAtom()
                             // reads it.
                             lv2_atom_forge_pop (&forge, &object);
                             return ref;
                         }),
              EventKind::position);
}

// Rebuilds the sequence of each atom input from the queued events and empties the queue. Inputs
// without events still get a valid empty sequence, so the plug-in does not see the last block's
// events again.
void Lv2TestHost::writeInputSequence()
{
    // Appending does not sort, and a sequence has to be in time order, so the sorting is done
    // first.
    std::stable_sort (pendingEvents.begin(), pendingEvents.end(),
                      [] (const Event& a, const Event& b)
                      { return a.frame != b.frame ? a.frame < b.frame : a.order < b.order; });

    const auto sequenceType = urids.map (LV2_ATOM__Sequence);

    for (const auto index : atomInputPorts)
    {
        auto& port = ports[(std::size_t) index];
        // The room for the sequence body. The atom's size field leaves out its own header, so the
        // header is taken off here as well.
        const auto capacity = (std::uint32_t) (port.atomBuffer.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom));
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (port.atomBuffer.data());
        sequence->atom.type = sequenceType;
        sequence->body.unit = 0; // frames
        sequence->body.pad = 0;
        lv2_atom_sequence_clear (sequence);

        // As Ardour sends them: MIDI to the input that takes MIDI, the transport to
        // one that takes positions and no MIDI where there is one.
        std::vector<std::uint64_t> eventBuffer;
        for (const auto& event : pendingEvents)
        {
            // An event whose kind no input takes matches no index. It is dropped without an error
            // when the queue is cleared.
            if (atomInputFor (event.kind) != index)
                continue;
            // Built in 64-bit words so that the event header is aligned. The queued atom brings
            // its own header, which lands on the event's body field; its data follows directly.
            eventBuffer.assign ((sizeof (LV2_Atom_Event) + event.atom.size()) / sizeof (std::uint64_t) + 1, 0);
            auto* ev = reinterpret_cast<LV2_Atom_Event*> (eventBuffer.data());
            ev->time.frames = event.frame;
            std::memcpy (&ev->body, event.atom.data(), event.atom.size());

            if (lv2_atom_sequence_append_event (sequence, capacity, ev) == nullptr)
                throw std::runtime_error ("LV2 test host: too many events for the atom port buffer");
        }
    }

    pendingEvents.clear();
}

// MIDI goes to the first input that takes it. For positions an input without MIDI replaces an
// earlier choice, so the last such input wins. With one input taking both and a second taking
// positions only, MIDI goes to the first and the transport to the second; with the first alone, it
// gets both. The result is -1 when none fits.
int Lv2TestHost::atomInputFor (EventKind kind) const
{
    int chosen = -1;
    for (const auto index : atomInputPorts)
    {
        const auto& port = ports[(std::size_t) index];
        if (kind == EventKind::midi && port.takesMidi)
            return index;
        if (kind == EventKind::position && port.takesPosition && (chosen < 0 || ! port.takesMidi))
            chosen = index;
    }
    return chosen;
}

// Processes one block. Both arrays need a pointer for each audio port of their direction, in port
// order, each with numFrames samples. A block may be shorter than the maximum, even empty, but not
// longer.
void Lv2TestHost::run (const float* const* inputs, float* const* outputs, int numFrames)
{
    if (numFrames < 0 || numFrames > maxBlockSize)
        throw std::runtime_error ("LV2 test host: block of " + std::to_string (numFrames) + " frames, maximum " +
                                  std::to_string (maxBlockSize));

    // Checked before anything is written, so a rejected block leaves the queue as it was. An empty
    // block is rejected as long as any event is waiting.
    for (const auto& event : pendingEvents)
        if (event.frame >= numFrames)
            throw std::runtime_error ("LV2 test host: event at frame " + std::to_string (event.frame) +
                                      " after the end of a block of " + std::to_string (numFrames));

    writeInputSequence();

    // Output sequences: the host announces the space available in atom.size.
    const auto chunkType = urids.map (LV2_ATOM__Chunk);
    // Needed before every run, since the plug-in replaces type and size with those of the sequence
    // it wrote. Without it the next block would announce only the space the last output used.
    for (const auto index : atomOutputPorts)
    {
        auto& port = ports[(std::size_t) index];
        auto* atom = reinterpret_cast<LV2_Atom*> (port.atomBuffer.data());
        atom->type = chunkType;
        atom->size = (std::uint32_t) (port.atomBuffer.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom));
    }

    for (std::size_t i = 0; i < audioInputPorts.size(); ++i)
        std::copy (inputs[i], inputs[i] + numFrames, ports[(std::size_t) audioInputPorts[i]].audio.begin());

#ifndef SUITE_HOST_WITHOUT_COUNTERS
    if (countCalls)
    {
        // Only the plug-in's own call is counted.
        const suite::testing::ScopedAllocationCounter allocations;
        const suite::testing::ScopedLockCounter locks;
        lilv_instance_run (lilv->instance, (std::uint32_t) numFrames);
        // Both counts are read before the worker jobs and the copying, so neither adds to them.
        lastAllocations = allocations.getCount();
        lastLocks = locks.getCount();
        lilv->doScheduledWork();
        return copyOutputs (outputs, numFrames);
    }
#endif
    suite_lv2_host_run_plugin (lilv->instance, (std::uint32_t) numFrames);
    lilv->doScheduledWork();
    copyOutputs (outputs, numFrames);
}

void Lv2TestHost::copyOutputs (float* const* outputs, int numFrames)
{
    for (std::size_t i = 0; i < audioOutputPorts.size(); ++i)
    {
        const auto& port = ports[(std::size_t) audioOutputPorts[i]];
        // The plug-in had no buffer to write to, so the caller gets silence for this output.
        if (port.connectedToNothing)
            std::fill (outputs[i], outputs[i] + numFrames, 0.0f);
        else
            std::copy (port.audio.begin(), port.audio.begin() + numFrames, outputs[i]);
    }
}

// Gives what the plug-in wrote in its latest run. Before the first run it is the port's default,
// or 0 if it has none.
float Lv2TestHost::getControlOutput (const std::string& symbol) const
{
    for (const auto& port : ports)
        if (port.kind == Port::Kind::controlOutput && port.symbol == symbol)
            return port.control;

    throw std::runtime_error ("LV2 test host: <" + pluginUri + "> has no control output '" + symbol + "'");
}

//==============================================================================
Lv2TestHost::State Lv2TestHost::saveState()
{
    const auto* iface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (lilv->instance, LV2_STATE__interface));
    if (iface == nullptr || iface->save == nullptr)
        throw std::runtime_error ("LV2 test host: <" + pluginUri + "> has no state interface");

    // Carries the host and the result through the untyped handle, as the C callback cannot capture
    // anything.
    struct Context
    {
        Lv2TestHost& host;
        State state;
    } context { *this, {} };

    const auto store = [] (LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                           std::uint32_t type, std::uint32_t flags) -> LV2_State_Status
    {
        auto& c = *static_cast<Context*> (handle);
        const auto* keyUri = c.host.urids.unmap (key);
        const auto* typeUri = c.host.urids.unmap (type);
        if (keyUri == nullptr || typeUri == nullptr)
            return LV2_STATE_ERR_UNKNOWN;
        const auto* bytes = static_cast<const char*> (value);
        // The key and type are kept as URIs, because the numbers depend on the order in which this
        // host met them and mean nothing to another one. The bytes are copied, as the plug-in may
        // free them after the call. A key stored twice keeps the later value.
        c.state[keyUri] = StateValue { typeUri, std::vector<char> (bytes, bytes + size), flags };
        return LV2_STATE_SUCCESS;
    };

    const LV2_Feature* noFeatures[] = { nullptr };
    const auto status = iface->save (lilv_instance_get_handle (lilv->instance), store, &context,
                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, noFeatures);
    if (status != LV2_STATE_SUCCESS)
        throw std::runtime_error ("LV2 test host: saving the state failed with status " + std::to_string (status));

    return std::move (context.state);
}

// The counterpart of saveState(): the plug-in asks for the keys it wants and gets this host's
// numbers for the types. The host's control values are left alone, so the next run still sends
// those set before.
void Lv2TestHost::restoreState (const State& state)
{
    const auto* iface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (lilv->instance, LV2_STATE__interface));
    if (iface == nullptr || iface->restore == nullptr)
        throw std::runtime_error ("LV2 test host: <" + pluginUri + "> has no state interface");

    struct Context
    {
        Lv2TestHost& host;
        const State& state;
    } context { *this, state };

    const auto retrieve = [] (LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                              std::uint32_t* flags) -> const void*
    {
        auto& c = *static_cast<Context*> (handle);
        const auto* keyUri = c.host.urids.unmap (key);
        const auto found = keyUri != nullptr ? c.state.find (keyUri) : c.state.end();
        // A missing key gives a null pointer, which LV2 defines as "no such value"; size, type and
        // flags are then left unset. Otherwise the plug-in gets a pointer into the caller's state,
        // valid only during the restore call.
        if (found == c.state.end())
            return nullptr;

        *size = found->second.data.size();
        *type = c.host.urids.map (found->second.type.c_str());
        *flags = found->second.flags;
        return found->second.data.data();
    };

    const LV2_Feature* noFeatures[] = { nullptr };
    const auto status = iface->restore (lilv_instance_get_handle (lilv->instance), retrieve, &context,
                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, noFeatures);
    if (status != LV2_STATE_SUCCESS)
        throw std::runtime_error ("LV2 test host: restoring the state failed with status " + std::to_string (status));
}

// Lists the presets that lilv relates to this plug-in. A preset without a label is still listed,
// with an empty one.
std::vector<Lv2TestHost::PresetDescription> Lv2TestHost::listPresets()
{
    std::vector<PresetDescription> result;
    auto* presetClass = lilv_new_uri (lilv->world, LV2_PRESETS__Preset);
    auto* labelProperty = lilv_new_uri (lilv->world, LILV_NS_RDFS "label");
    if (auto* presets = lilv_plugin_get_related (lilv->plugin, presetClass))
    {
        LILV_FOREACH (nodes, i, presets)
        {
            const auto* preset = lilv_nodes_get (presets, i);
            // Loading the bundles reads only their manifests, and a preset's label may be in a
            // file the manifest refers to. This reads that file.
            lilv_world_load_resource (lilv->world, preset);
            PresetDescription description { lilv_node_as_uri (preset), {} };
            if (auto* labels = lilv_world_find_nodes (lilv->world, preset, labelProperty, nullptr))
            {
                if (lilv_nodes_size (labels) > 0)
                    description.label = lilv_node_as_string (lilv_nodes_get_first (labels));
                lilv_nodes_free (labels);
            }
            result.push_back (description);
        }
        lilv_nodes_free (presets);
    }
    lilv_node_free (labelProperty);
    lilv_node_free (presetClass);
    return result;
}

// Applies a preset in two ways: its port values go through the callback below to the host's
// controls, and any other state goes to the plug-in's own state interface.
void Lv2TestHost::loadPreset (const std::string& presetUri)
{
    auto* preset = lilv_new_uri (lilv->world, presetUri.c_str());
    lilv_world_load_resource (lilv->world, preset);
    auto* state = lilv_state_new_from_world (lilv->world, urids.getMapFeature(), preset);
    // The node is no longer needed once the state is built, and freeing it before the test keeps
    // the throw from leaking it.
    lilv_node_free (preset);
    if (state == nullptr)
        throw std::runtime_error ("LV2 test host: no preset <" + presetUri + ">");

    // The preset's port values go to the host's controls, as hosts apply them; the
    // plug-in reads them in its next run.
    const auto setValue = [] (const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type)
    {
        auto& host = *static_cast<Lv2TestHost*> (self);
        // Size and type must both match before the bytes are read as a number. Doubles and
        // integers are converted, so an integer 3 becomes 3.0f; values of other types are skipped
        // and the control keeps its value.
        if (size == sizeof (float) && type == host.urids.map (LV2_ATOM__Float))
            host.controlInput (symbol).control = *static_cast<const float*> (value);
        else if (size == sizeof (double) && type == host.urids.map (LV2_ATOM__Double))
            host.controlInput (symbol).control = (float) *static_cast<const double*> (value);
        else if (size == sizeof (std::int32_t) && type == host.urids.map (LV2_ATOM__Int))
            host.controlInput (symbol).control = (float) *static_cast<const std::int32_t*> (value);
    };
    lilv_state_restore (state, lilv->instance, setValue, this, 0, lilv->features.data());
    lilv_state_free (state);
}
} // namespace suite::hosts

namespace suite::hosts
{
void* Lv2TestHost::getInstanceHandle() const noexcept
{
    return lilv_instance_get_handle (lilv->instance);
}

// The same null-terminated list the plug-in was instantiated with. It belongs to the host and must
// not be used after the host is gone.
const LV2_Feature* const* Lv2TestHost::getFeatures() const noexcept
{
    return lilv->features.data();
}

// Looks at the first UI only and returns the file path of its binary. With no UI the result is
// empty and uiUri is left unchanged; uiUri can be set while the path is empty, if the binary's URI
// is not a file.
std::string Lv2TestHost::getUiBinary (std::string& uiUri) const
{
    std::string binary;
    if (auto* uis = lilv_plugin_get_uis (lilv->plugin))
    {
        if (lilv_uis_size (uis) > 0)
        {
            const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
            uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
            if (auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr))
            {
                binary = path;
                // The parsed path was allocated by lilv and has to be released with its own
                // function.
                lilv_free (path);
            }
        }
        lilv_uis_free (uis);
    }
    return binary;
}

// A port's place in the list is its LV2 index, since the constructor fills the list in that order.
// Ports of every kind are searched, including unconnected ones.
std::uint32_t Lv2TestHost::getPortIndex (const std::string& symbol) const
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].symbol == symbol)
            return (std::uint32_t) i;
    throw std::runtime_error ("LV2 test host: <" + pluginUri + "> has no port '" + symbol + "'");
}
} // namespace suite::hosts
