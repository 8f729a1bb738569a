#pragma once

#include "Differences.h"
#include "Lv2TestHost.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// One description of what a host does to a plug-in (input, parameter values, MIDI,
// transport, state), played either through the built LV2 bundle in Lv2TestHost or
// straight into the processor the same way our LV2 client calls it, so a test
// compares the two outputs.
namespace suite::hosts
{
struct TimedMidi
{
    int frame; // from the start of the scenario
    juce::MidiMessage message;
};

struct Transport
{
    double bpm = 120.0;
    double ppqAtStart = 0.0;
    bool playing = true;
    float beatsPerBar = 4.0f; // of quarter notes

    // As Ardour 7.3 sends it to an LV2 plug-in: once, at the start (a host sends the
    // position when it changes), as bar and beat in the bar without time:beat.
    // Otherwise with every block, time:beat included.
    bool onlyAtStart = false;

    // The host sends the tempo as a float.
    double hostBpm() const noexcept { return (double) (float) bpm; }

    // Beat position at the start of the block beginning at `frame`.
    double ppqAt (juce::int64 frame, double sampleRate) const noexcept
    {
        return playing ? ppqAtStart + (double) frame / sampleRate * hostBpm() / 60.0 : ppqAtStart;
    }
};

struct HostScenario
{
    double sampleRate = 48000.0;
    int blockSize = 256; // every block but the last is this long

    // One channel per audio input of the plug-in, in port order: the main bus's
    // channels, then the side chain's. Its length is the scenario's length.
    juce::AudioBuffer<float> input;

    // Parameter values (real, not normalised) the host sets before the first block.
    std::vector<std::pair<juce::String, float>> parameters;

    std::vector<TimedMidi> midi;

    // The host's transport: the processor's play head at each block's start.
    std::optional<Transport> transport;

    // Restored before the first block, through the LV2 state interface.
    std::optional<juce::MemoryBlock> state;
};

// Where the build put the plug-in: see HostTestConfig.h.
struct Lv2Plugin
{
    std::string lv2Path;
    std::string uri;
};

// Runs the scenario through the LV2 bundle in a fresh Lv2TestHost; returns one
// channel per audio output port. With `leaveOptionalPortsUnconnected` the host
// connects nothing to the ports the plug-in marks optional (see Lv2TestHost).
juce::AudioBuffer<float> renderInLv2Host (const Lv2Plugin& plugin, const HostScenario& scenario,
                                          bool leaveOptionalPortsUnconnected = false);

// Runs the scenario through a fresh processor exactly as our LV2 client drives
// it: all buses enabled, prepared at instantiation, state and parameter changes
// before the first block, play head and MIDI per block.
juce::AudioBuffer<float> renderWithProcessor (juce::AudioProcessor& processor, const HostScenario& scenario);

// The same with the buses as they are now (renderWithProcessor enables them all
// first); the processor may be a hosted plug-in instance that takes the scenario's
// state blob as it is.
juce::AudioBuffer<float> playThrough (juce::AudioProcessor& processor, const HostScenario& scenario);

// The LV2 state of one of our plug-ins: the state blob in base 64 under `<URI>:StateString`.
Lv2TestHost::State lv2StateFor (const std::string& pluginUri, const juce::MemoryBlock& blob);
juce::MemoryBlock stateBlobFromLv2 (const std::string& pluginUri, const Lv2TestHost::State& state);

juce::MemoryBlock stateOf (juce::AudioProcessor& processor);

// Sets a parameter by id the way a host does, through its normalised value.
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value);

// A fresh processor's output for `input` after `silentBlocks` blocks of silence,
// run as the standalone wrapper runs it (main buses, the state restored, prepared).
juce::AudioBuffer<float>
outputAfterSilence (const std::function<std::unique_ptr<juce::AudioProcessor>()>& createProcessor,
                    const juce::MemoryBlock& state, const juce::AudioBuffer<float>& input, double sampleRate,
                    int blockSize, int silentBlocks);

// The standalone application processes silence from its start until a test's
// input arrives, for a number of blocks the test cannot see; a processor that runs
// free (an oscillator's phase) is then somewhere the test must find. This runs a
// fresh processor as the standalone wrapper does (main buses only, the state
// restored, prepared) over `silentBlocks` blocks of silence and then `input`, for
// every count from minSilentBlocks to maxSilentBlocks, and reports the count whose
// output from `compareFrom` on best matches `aligned` (the recording with the
// server's latency removed).
struct SilenceMatch
{
    int silentBlocks = -1;
    float maxDifference = std::numeric_limits<float>::infinity();
};

SilenceMatch matchAfterSilence (const std::function<std::unique_ptr<juce::AudioProcessor>()>& createProcessor,
                                const juce::MemoryBlock& state, const juce::AudioBuffer<float>& input,
                                const juce::AudioBuffer<float>& aligned, int compareFrom, double sampleRate,
                                int blockSize, int minSilentBlocks, int maxSilentBlocks);

using ParameterSettings = std::vector<std::pair<juce::String, float>>;

// Two channels of independent noise over 32 blocks and a partial one: the main
// input, and the side chain where there is one.
HostScenario noiseScenario (double sampleRate = 48000.0, int blockSize = 256);

// Output of a fresh Processor given the scenario, as renderWithProcessor runs it.
template <typename Processor> juce::AudioBuffer<float> freshProcessorOutput (const HostScenario& scenario)
{
    Processor processor;
    return renderWithProcessor (processor, scenario);
}

// State blob of a fresh Processor with these parameter values.
template <typename Processor> juce::MemoryBlock freshProcessorState (const ParameterSettings& parameters)
{
    Processor processor;
    for (const auto& [id, value] : parameters)
        setParameter (processor, id, value);
    return stateOf (processor);
}

// A table row: parameter values whose output in a host must be the processor's.
struct SettingsCase
{
    const char* name;
    ParameterSettings parameters;
    bool throughState = false; // restored as a state instead of set on the control ports
};

inline void PrintTo (const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

// The noise scenario with a row's settings, sent as parameters or restored as a
// state of a fresh Processor.
template <typename Processor> HostScenario noiseScenarioWith (const SettingsCase& row)
{
    auto s = noiseScenario();
    if (row.throughState)
        s.state = freshProcessorState<Processor> (row.parameters);
    else
        s.parameters = row.parameters;
    return s;
}

// A table row for the standalone on JACK: the state it starts with, and what its
// recording must be.
struct StandaloneCase
{
    enum class Expect
    {
        input,          // the output is the input
        processorOutput // the output is the processor's on the same input
    };

    const char* name;
    ParameterSettings parameters;
    Expect expect;
};

inline void PrintTo (const StandaloneCase& c, std::ostream* os)
{
    *os << c.name;
}

using suite::testing::firstDifference;
using suite::testing::maxDifference;
} // namespace suite::hosts
