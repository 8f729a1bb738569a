#pragma once

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

// An application's factory presets as its programs and plug-ins offer them: each a
// name and the whole state the processor restores. The same states go into the LV2
// bundle, the VST3 preset files and the standalone program's preset menu.
namespace suite
{
struct FactoryPreset
{
    juce::String name;
    juce::MemoryBlock state;
};

// The presets of a readable list (<application>/presets/factory.xml: each <preset
// name="..."> holds <param id="..." value="..."/> for the parameters that differ from
// a new instance, in the parameters' own units), each made into the state a new
// processor saves once those values are set. A list that cannot be read, a preset
// without a name, two presets of one name, an unknown parameter or a value outside
// its range throws std::runtime_error naming it.
std::vector<FactoryPreset>
factoryPresetsFromList (const juce::String& listXml,
                        const std::function<std::unique_ptr<juce::AudioProcessor>()>& create);

// The application's presets as its standalone program lists them, in order. Each
// application defines it once: from its list, compiled in (cmake/FactoryPresetList.cpp.in),
// or from the presets it ships as files. Empty when there are none to be found.
std::vector<FactoryPreset> factoryPresets();

// "Slow Tremolo" -> "slow-tremolo", for URIs and file names.
juce::String presetSlug (const juce::String& name);
} // namespace suite
