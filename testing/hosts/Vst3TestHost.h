#pragma once

#include "HostScenario.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// A built .vst3 bundle in the framework's own VST3 hosting (juce::VST3PluginFormat),
// the code every JUCE-based host loads plug-ins with.
namespace suite::hosts
{
// Loads the bundle's one plug-in; throws when it cannot be found or instantiated.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::String& bundlePath, double sampleRate, int blockSize);

// The id a JUCE VST3 plug-in gives a parameter: the hash of its string id, the sign
// bit cleared (the wrapper's default, for hosts that take ids as signed).
juce::uint32 vst3ParameterId (const juce::String& parameterId);

// The hosted instance's own state (JUCE's "VST3PluginState" XML) holds what the
// plug-in's IComponent and IEditController wrote, in base 64. This makes one that
// holds `componentState` alone, and reads the component's part back out of one.
juce::MemoryBlock vst3HostState (const juce::MemoryBlock& componentState);
juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& hostState);

// JUCE's VST3 wrapper writes the processor's own blob and then its private data: a
// zero int64, a value tree ("JUCEPrivateData", the wrapper's bypass), the tree's
// size as an int64 and the text "JUCEPrivateData". This splits the two; `valid` is
// false when the tail is not laid out so.
struct WrappedVst3State
{
    bool valid = false;
    juce::MemoryBlock processorState;
    juce::ValueTree privateData;
};

WrappedVst3State unwrapJuceVst3State (const juce::MemoryBlock& componentState);

// Plays the scenario through the hosted instance with the layout it has: prepared,
// the scenario's state (the processor's own blob) given as the component's state,
// then play head, MIDI and input per block. Parameters go in through the state: a
// scenario with parameter values is refused.
juce::AudioBuffer<float> renderInVst3Host (juce::AudioPluginInstance& instance, const HostScenario& scenario);
} // namespace suite::hosts
