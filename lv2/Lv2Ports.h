#pragma once

#include "Lv2Symbols.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

// The LV2 face of an application's processor, worked out once from the processor
// itself and shared by the plug-in, its editor and the program that writes the
// bundle's description, so the three can never disagree on a port index.
//
// Ports, in index order:
//   audio inputs, bus by bus ("audio_in_1" ...), then audio outputs ("audio_out_1" ...)
//   "midi_in"    MIDI events, for a processor that takes MIDI
//   "time_in"    the host's transport (time:Position), on an atom port of its own:
//                Ardour sends the position to a port that takes MIDI only when the
//                track feeds it MIDI, and always to one that takes no MIDI
//   "latency"    the processor's latency, in frames (output)
//   "enabled"    the host's bypass (lv2:enabled): 0 plays processBlockBypassed
//   "freeWheeling" the host's offline rendering
//   one control input per parameter, its symbol the parameter id with every
//   character a symbol cannot hold replaced by '_', carrying the parameter's real
//   value (not the normalised one), so hosts show and automate it as the editor does.
namespace suite::lv2
{
// A processor of the application, laid out as its LV2 build runs it: every bus on,
// or the first of its preferred channel configurations.
std::unique_ptr<juce::AudioProcessor> createLv2Processor();

struct AudioPort
{
    juce::String symbol, name;
    juce::String group;       // the bus's group symbol ("input_group_1", ...)
    juce::String designation; // a port-groups channel URI, or empty
    bool isSideChain = false; // an input outside the main bus
};

struct AudioGroup
{
    juce::String symbol, name;
    bool isInput = false;
    bool isMain = false;
};

struct ControlPort
{
    juce::RangedAudioParameter* parameter = nullptr;
    juce::String symbol, name;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    bool toggled = false, integer = false, enumeration = false;
    // For an enumeration: each step's text and the real value that selects it.
    std::vector<std::pair<juce::String, float>> scalePoints;
    juce::String unit; // a units: URI, or empty
};

class PortLayout
{
public:
    explicit PortLayout (juce::AudioProcessor& processor);

    std::vector<AudioGroup> groups;
    std::vector<AudioPort> audioInputs, audioOutputs;
    std::vector<ControlPort> controls;
    bool hasMidiInput = false;

    std::uint32_t firstAudioInput() const noexcept { return 0; }
    std::uint32_t firstAudioOutput() const noexcept { return (std::uint32_t) audioInputs.size(); }
    // The MIDI port's index; only when hasMidiInput.
    std::uint32_t midiInput() const noexcept { return firstAudioOutput() + (std::uint32_t) audioOutputs.size(); }
    std::uint32_t timeInput() const noexcept { return midiInput() + (hasMidiInput ? 1u : 0u); }
    std::uint32_t latencyOutput() const noexcept { return timeInput() + 1; }
    std::uint32_t enabledInput() const noexcept { return timeInput() + 2; }
    std::uint32_t freeWheelingInput() const noexcept { return timeInput() + 3; }
    std::uint32_t firstControl() const noexcept { return timeInput() + 4; }
    std::uint32_t numPorts() const noexcept { return firstControl() + (std::uint32_t) controls.size(); }

    // Bytes an atom input asks the host for.
    static constexpr int atomBufferBytes = 8192;
};

// The state key the processor's blob is kept under (base 64, an atom:String): the
// one every earlier build of ours wrote, so saved sessions and presets still load.
juce::String stateKey();
} // namespace suite::lv2
