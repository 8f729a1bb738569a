#pragma once

#include "FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The standalone program's factory presets: loading one by its place in the list, the
// next and the previous, and which one the controls still show. A preset is the whole
// state the processor restores, as a host loads it, so it never applies in part. The
// processor still reports one program of its own to hosts; the presets live here.
// Message thread only.
class FactoryPresetBrowser
{
public:
    explicit FactoryPresetBrowser (std::vector<suite::FactoryPreset> presets);

    const std::vector<suite::FactoryPreset>& getPresets() const noexcept { return presets; }

    // The processor the presets load into; a new one (after a reset) has none loaded.
    void attach (juce::AudioProcessor* processor);

    // Finds the preset the processor holds already (one it loaded itself, as an
    // instrument's program does on its first start) by restoring each into a
    // processor `create` makes and comparing the parameters; -1 when none matches.
    int recogniseLoaded (const std::function<std::unique_ptr<juce::AudioProcessor>()>& create);

    // Restores preset `index`; false when there is no such preset or no processor.
    bool load (int index);
    // The next and previous in the list, wrapping round; from none loaded, the first
    // and the last.
    bool loadNext();
    bool loadPrevious();

    // The preset loaded last, or -1 when none was or the processor is new.
    int getLoadedIndex() const noexcept { return loaded; }
    // Whether a control has moved since: a parameter holds another value than the
    // preset left it at.
    bool isEdited() const;

    // What the menu bar calls the preset menu: "Presets", "Preset: Crunch" or, once a
    // control has moved, "Preset: Crunch (edited)".
    juce::String describe() const;

private:
    std::vector<float> currentValues() const;

    std::vector<suite::FactoryPreset> presets;
    juce::AudioProcessor* processor = nullptr;
    int loaded = -1;
    std::vector<float> valuesAfterLoad;
};

namespace suite::standalone
{
// The processor state a file holds: a saved state as "Save current state..." writes
// it, or the component state inside a VST3 preset file (.vstpreset), such as the
// factory presets hosts list. Empty when a .vstpreset holds none.
juce::MemoryBlock stateFromFile (const juce::MemoryBlock& file);

// The root element's tag of a state in the framework's binary XML form, or empty
// when the state is in another form.
juce::String stateRootTag (const juce::MemoryBlock& state);
} // namespace suite::standalone
