/*
 * Restores preset states into an attached processor and tells whether its parameters have moved
 * since. Until attach() supplies a processor, load() fails. load() and recogniseLoaded() set the
 * loaded index together with a snapshot of the parameter values, which isEdited() and describe()
 * compare with the current ones. The free functions at the end extract a processor state from a
 * file's bytes and read its XML root tag.
 */
#include "FactoryPresetBrowser.h"

#include <cstring>

FactoryPresetBrowser::FactoryPresetBrowser (std::vector<suite::FactoryPreset> list) : presets (std::move (list)) {}

void FactoryPresetBrowser::attach (juce::AudioProcessor* newProcessor)
{
    processor = newProcessor;
    loaded = -1;
    valuesAfterLoad.clear();
}

int FactoryPresetBrowser::recogniseLoaded (const std::function<std::unique_ptr<juce::AudioProcessor>()>& create)
{
    if (processor == nullptr || presets.empty())
        return loaded;

    const auto held = currentValues();
    // Presets are tried on a separate processor, so the attached one keeps its state.
    const auto scratch = create();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& state = presets[i].state;
        scratch->setStateInformation (state.getData(), (int) state.getSize());
        std::vector<float> values;
        for (auto* parameter : scratch->getParameters())
            values.push_back (parameter->getValue());
        // The values must match exactly and in the same parameter order; of two presets with equal
        // values, the earlier wins.
        if (values == held)
        {
            loaded = (int) i;
            valuesAfterLoad = held;
            break;
        }
    }
    return loaded;
}

bool FactoryPresetBrowser::load (int index)
{
    if (processor == nullptr || index < 0 || index >= (int) presets.size())
        return false;

    const auto& state = presets[(size_t) index].state;
    processor->setStateInformation (state.getData(), (int) state.getSize());
    loaded = index;
    // Read back from the processor, so a value it adjusts while restoring doesn't count as an
    // edit.
    valuesAfterLoad = currentValues();
    return true;
}

bool FactoryPresetBrowser::loadNext()
{
    const auto count = (int) presets.size();
    // The count check also keeps the modulo from dividing by zero. With 5 presets, index 4 leads
    // to 5 % 5 = 0.
    return count > 0 && load (loaded < 0 ? 0 : (loaded + 1) % count);
}

bool FactoryPresetBrowser::loadPrevious()
{
    const auto count = (int) presets.size();
    // Adding count keeps the sum from going negative: with 5 presets, index 0 leads to 4 % 5 = 4.
    return count > 0 && load (loaded < 0 ? count - 1 : (loaded + count - 1) % count);
}

bool FactoryPresetBrowser::isEdited() const
{
    // Compares values, not movements: a control put back exactly where it was reads as unedited.
    return loaded >= 0 && currentValues() != valuesAfterLoad;
}

juce::String FactoryPresetBrowser::describe() const
{
    if (loaded < 0)
        return "Presets";
    return "Preset: " + presets[(size_t) loaded].name + (isEdited() ? " (edited)" : "");
}

std::vector<float> FactoryPresetBrowser::currentValues() const
{
    std::vector<float> values;
    if (processor != nullptr)
        for (auto* parameter : processor->getParameters())
            values.push_back (parameter->getValue());
    return values;
}

namespace suite::standalone
{
juce::MemoryBlock stateFromFile (const juce::MemoryBlock& file)
{
    // A VST3 preset: "VST3", a version, the class id (32 characters), where the chunk
    // list starts; the list ("List", a count, then id, offset, size for each chunk)
    // names the component state "Comp".
    constexpr size_t headerSize = 4 + 4 + 32 + 8, entrySize = 4 + 8 + 8;
    if (file.getSize() < 4 || std::memcmp (file.getData(), "VST3", 4) != 0)
        return file;
    if (file.getSize() < headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (file.getData());
    const auto size = (juce::int64) file.getSize();
    // The list's offset follows the first 4 + 4 + 32 = 40 bytes.
    const auto listStart = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + 40);
    if (listStart < (juce::int64) headerSize || listStart > size - 8 || std::memcmp (bytes + listStart, "List", 4) != 0)
        return {};

    const auto count = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + listStart + 4);
    for (juce::int64 i = 0; i < count; ++i)
    {
        const auto entry = listStart + 8 + i * (juce::int64) entrySize;
        // The count comes from the file, so the first entry that would run past the end stops the
        // loop.
        if (entry < 0 || entry > size - (juce::int64) entrySize)
            break;
        const auto offset = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry + 4);
        const auto length = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry + 12);
        // Subtracting offset from size avoids the overflow that offset + length could cause.
        if (std::memcmp (bytes + entry, "Comp", 4) == 0 && offset >= 0 && length >= 0 && offset <= size &&
            length <= size - offset)
            return { bytes + offset, (size_t) length };
    }
    return {};
}

juce::String stateRootTag (const juce::MemoryBlock& state)
{
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        return xml->getTagName();
    return {};
}
} // namespace suite::standalone
