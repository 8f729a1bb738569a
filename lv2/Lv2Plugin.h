#pragma once

#include "Lv2Ports.h"
#include "Lv2Transport.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <memory>
#include <vector>

// One instance of an application's LV2 plug-in: the processor, its ports and the
// host's calls, on the processor's public interface. The editor (Lv2Ui.cpp) reaches
// it through instance-access.
namespace suite::lv2
{
class PluginInstance
{
public:
    PluginInstance (double sampleRate, const LV2_Feature* const* features);
    ~PluginInstance();

    // Null when the host lacks the URID map.
    static PluginInstance* create (double sampleRate, const LV2_Feature* const* features);

    void connect (std::uint32_t port, void* data) noexcept;
    void activate() noexcept;
    void run (std::uint32_t numFrames) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }
    const PortLayout& getLayout() const noexcept { return *layout; }

private:
    void applyControls() noexcept;
    // The ports that moved since the last run, taken over.
    __attribute__ ((noinline)) void takeMovedControls() noexcept;
    void readEvents (std::uint32_t numFrames) noexcept;
    void processSlice (int start, int length, bool enabled) noexcept;

    // The framework's message loop for the processor's timers and background work,
    // as every JUCE plug-in in a host has it.
    juce::ScopedJuceInitialiser_GUI framework;
    struct MessageThreadHolder;
    std::unique_ptr<MessageThreadHolder> messageThread;

    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<PortLayout> layout;
    double sampleRate;
    int maxBlock = 4096;

    // Port buffers as the host connected them (null: not connected).
    std::vector<const float*> audioIn;
    std::vector<float*> audioOut;
    const LV2_Atom_Sequence* midiIn = nullptr;
    const LV2_Atom_Sequence* timeIn = nullptr;
    float* latencyOut = nullptr;
    const float* enabledIn = nullptr;
    const float* freeWheelingIn = nullptr;
    // Never null: a port the host has not connected points at its own entry of
    // controlSeen, which it then never differs from.
    std::vector<const float*> controlIn;
    // Each control port's value, bit for bit, when the last run looked at it: a run
    // in which no port differs from it (the usual case) does nothing more.
    std::vector<float> controlSeen;
    // The value each control port had when last taken: a parameter follows its port
    // only when the port moves, so a state restored since keeps its values until
    // the host moves the control.
    std::vector<float> lastControlValue;
    // Closer than this share of a parameter's range is the same value.
    static constexpr float sameValue = 1.0e-6f;
    bool nonRealtime = false; // as the processor was last told

    juce::AudioBuffer<float> buffer;
    // Where each of the processor's channels comes from and is processed: in the
    // host's output buffer where it can be (each output channel a buffer of its
    // own, none of them another channel's input), else in the plug-in's own
    // buffer, copied out after. Worked out again when the host connects a port or
    // runs a block of another length.
    struct Route
    {
        const float* input = nullptr; // null: silence
        float* output = nullptr;      // null: processed in `own`
        float* own = nullptr;
    };
    std::vector<Route> routes;
    std::vector<float*> sliceChannels;
    bool connectionsChanged = true;
    std::uint32_t framesChecked = 0;
    bool outputsInPlace = false;
    void checkConnections (std::uint32_t numFrames) noexcept;
    juce::MidiBuffer midi;
    Transport transport;

    LV2_URID midiEvent = 0, atomString = 0, stateUrid = 0;
    LV2_URID_Map* map = nullptr;
};
} // namespace suite::lv2
