#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

namespace suite::hosts
{
// URIs to integers and back, as the LV2 URID map and unmap features. Thread-safe: a
// plug-in may map from its own threads.
class UridMap
{
public:
    UridMap();

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid);

    LV2_URID_Map* getMapFeature() noexcept { return &mapFeature; }
    LV2_URID_Unmap* getUnmapFeature() noexcept { return &unmapFeature; }

private:
    std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // urid n is uris[n - 1]; a deque keeps the strings in place
    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;
};

// Host transport as LV2 sends it: a time:Position object.
struct Lv2Transport
{
    double beatsPerMinute = 120.0;
    double beat = 0.0; // position in beats (quarter notes) since the start
    bool playing = true;
    std::int64_t frame = 0;
    float beatsPerBar = 4.0f;
    int beatUnit = 4;
    bool withBeat = true; // time:beat beside bar and barBeat (Ardour 7.3 sends none)
};

// A minimal LV2 host on lilv, the library real hosts use. It finds a plug-in by URI
// on a given LV2 path, instantiates it with URID map and unmap, options (sample
// rate, block lengths, sequence size) and bounded block length, connects every
// port, and runs blocks. Parameters are control ports, set before run(); events for
// a block (MIDI at exact frames, time:Position for the transport) are queued before
// run() and sent for that block only, as Ardour sends them: MIDI to the atom input
// that takes MIDI, the transport to one that takes positions without MIDI.
//
// Errors (plug-in not found, a required feature we do not offer, a port we cannot
// connect, failed instantiation) throw std::runtime_error with the reason.
class Lv2TestHost
{
public:
    struct Options
    {
        std::string lv2Path; // directories holding bundles, ':'-separated, like LV2_PATH
        std::string pluginUri;
        double sampleRate = 48000.0;
        int maxBlockSize = 256;

        // Connect nothing (a null pointer) to every port the plug-in marks
        // lv2:connectionOptional, as a host may; run() then ignores the input given
        // for such an audio input and gives silence for such an output.
        bool leaveOptionalPortsUnconnected = false;

        // The longest block the host tells the plug-in about (0: maxBlockSize). A
        // host may run longer blocks than it promised, up to maxBlockSize.
        int promisedBlockSize = 0;

        // Count the allocations and locks inside each run (lastAllocations,
        // lastLocks); off where the host's own cost is measured.
        bool countCalls = true;
    };

    explicit Lv2TestHost (const Options& options);
    ~Lv2TestHost();

    Lv2TestHost (const Lv2TestHost&) = delete;
    Lv2TestHost& operator= (const Lv2TestHost&) = delete;

    int getNumAudioInputs() const noexcept;
    int getNumAudioOutputs() const noexcept;

    // The plug-in's ports as its description gives them, in index order.
    struct PortDescription
    {
        std::string symbol;
        bool isInput = false;
        bool isAudio = false;
        std::string group;                   // the port group's URI, or empty
        std::vector<std::string> properties; // lv2:portProperty URIs
    };
    std::vector<PortDescription> describePorts() const;

    // The URI of the port group the plug-in names as its main input, or empty.
    std::string getMainInputGroup() const;

    // The host's control input with this symbol, which the plug-in reads in its next
    // run(); by parameter id, the port of that parameter (its symbol made from the id).
    void setControl (const std::string& symbol, float value);
    void setParameter (const std::string& parameterId, float value);
    // What the host's control input holds: its default until set, or a preset's value.
    float getControlInput (const std::string& symbol);

    // Queued for the next run(). Frames are relative to the start of that block.
    void addMidi (int frame, const std::vector<std::uint8_t>& bytes);
    void setTransport (const Lv2Transport& transport, int frame = 0);

    // inputs[i] and outputs[i] hold numFrames samples each, one per audio port in
    // port order; numFrames is at most the maximum block size.
    void run (const float* const* inputs, float* const* outputs, int numFrames);

    // The plug-in's state through its state:interface, keyed by property URI.
    struct StateValue
    {
        std::string type; // atom type URI
        std::vector<char> data;
        std::uint32_t flags = 0;
    };
    using State = std::map<std::string, StateValue>;

    State saveState();
    void restoreState (const State& state);

    // The plug-in's presets as a host lists them (pset:Preset resources that apply
    // to it), in no particular order: URI and label.
    struct PresetDescription
    {
        std::string uri, label;
    };
    std::vector<PresetDescription> listPresets();
    // Loads a preset as a host does: lilv reads its state from the bundle and
    // restores it through the plug-in's state interface. Throws when it cannot.
    void loadPreset (const std::string& presetUri);

    // What the plug-in last wrote to the control output port with this symbol (JUCE
    // plug-ins report their latency on "latency"); throws when there is no such port.
    float getControlOutput (const std::string& symbol) const;

    // Heap allocations and mutex locks on the calling thread inside the plug-in's
    // last run (the test program's counting replacements, which the plug-in binds
    // to when the program exports them).
    std::size_t lastAllocations = 0, lastLocks = 0;

    // For a UI of the plug-in: its instance handle (instance-access), the features
    // it was instantiated with (URID map among them), its first UI's binary file (and
    // the UI's URI) and a port's index by symbol.
    void* getInstanceHandle() const noexcept;
    const LV2_Feature* const* getFeatures() const noexcept;
    std::string getUiBinary (std::string& uiUri) const;
    std::uint32_t getPortIndex (const std::string& symbol) const;

    LV2_URID map (const char* uri) { return urids.map (uri); }
    const std::string& getPluginUri() const noexcept { return pluginUri; }

private:
    enum class EventKind
    {
        midi,
        position
    };

    struct Event
    {
        int frame;
        int order; // insertion order, so events at one frame keep theirs
        EventKind kind;
        std::vector<std::uint8_t> atom; // a complete forged atom (header and body)
    };

    struct Port;
    struct Lilv;

    void addEvent (int frame, std::vector<std::uint8_t> atom, EventKind kind);
    // The atom input an event of this kind goes to, or -1.
    int atomInputFor (EventKind kind) const;
    Port& controlInput (const std::string& symbol);
    void writeInputSequence();
    void copyOutputs (float* const* outputs, int numFrames);

    UridMap urids;
    std::string pluginUri;
    int maxBlockSize;
    bool countCalls;
    std::unique_ptr<Lilv> lilv;
    std::vector<Port> ports;
    std::vector<int> audioInputPorts, audioOutputPorts, atomInputPorts, atomOutputPorts;
    std::vector<Event> pendingEvents;
    int nextEventOrder = 0;
};
} // namespace suite::hosts
