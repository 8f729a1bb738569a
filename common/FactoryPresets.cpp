/*
 * Turns an XML list of presets into processor states by playing each one into a processor of its
 * own and saving what that processor then holds. The first error throws and abandons the whole
 * list, so a caller gets either every preset, in list order, or none.
 */
#include "FactoryPresets.h"

#include "ParameterLookup.h"

#include <stdexcept>

namespace suite
{
// "Lo-Fi (Wide)" becomes "lo-fi--wide-", then "lo-fi-wide" once runs of hyphens are merged and the
// ends trimmed. A name without letters or digits gives an empty slug, which makePreset() rejects.
juce::String presetSlug (const juce::String& name)
{
    juce::String slug;
    for (auto c : name.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : "-");
    while (slug.contains ("--"))
        slug = slug.replace ("--", "-");
    return slug.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

namespace
{
FactoryPreset makePreset (const juce::XmlElement& element, juce::AudioProcessor& processor)
{
    FactoryPreset preset { element.getStringAttribute ("name"), {} };
    if (presetSlug (preset.name).isEmpty())
        throw std::runtime_error ("a preset without a name");

    for (const auto* param : element.getChildWithTagNameIterator ("param"))
    {
        auto& parameter = parameterWithId (processor, param->getStringAttribute ("id"));
        const auto& range = parameter.getNormalisableRange();
        // A missing value becomes NaN, which fails both comparisons below; written as a negated
        // "inside the range", the test rejects it too.
        const auto value = (float) param->getDoubleAttribute ("value", std::nan (""));
        if (! (value >= range.start && value <= range.end))
            throw std::runtime_error (preset.name.toStdString() + ": " + parameter.getParameterID().toStdString() +
                                      " = " + param->getStringAttribute ("value").toStdString() +
                                      " is outside its range");
        // The list holds values in the parameter's own units, while this call expects 0 to 1.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }
    // Taken after the loop, so the state includes every value set above.
    processor.getStateInformation (preset.state);
    return preset;
}
} // namespace

std::vector<FactoryPreset> factoryPresetsFromList (const juce::String& listXml,
                                                   const std::function<std::unique_ptr<juce::AudioProcessor>()>& create)
{
    const auto xml = juce::parseXML (listXml);
    if (xml == nullptr || ! xml->hasTagName ("presets"))
        throw std::runtime_error ("the preset list cannot be read");

    std::vector<FactoryPreset> presets;
    juce::StringArray slugs;
    for (const auto* element : xml->getChildWithTagNameIterator ("preset"))
    {
        // Each preset starts from a new instance, so it holds only its own values.
        const auto processor = create();
        presets.push_back (makePreset (*element, *processor));
        // Compared by slug, not by name, since slugs go into file names: "Slow Tremolo" and
        // "slow-tremolo" would collide.
        const auto slug = presetSlug (presets.back().name);
        if (slugs.contains (slug))
            throw std::runtime_error ("two presets named like " + presets.back().name.toStdString());
        slugs.add (slug);
    }
    return presets;
}
} // namespace suite
