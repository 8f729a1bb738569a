#pragma once

#include <juce_core/juce_core.h>
#include <lv2/units/units.h>

// How a parameter becomes an LV2 control port (its symbol, its unit), kept in one
// place for the plug-in, its description and the hosts that test them.
namespace suite::lv2
{
// Letters, digits and '_', not starting with a digit: every other character of the
// id becomes '_' ("grain number" -> "grain_number").
inline juce::String symbolFor (const juce::String& parameterId)
{
    juce::String symbol;
    for (auto c : parameterId)
        symbol << (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : "_");
    if (symbol.isEmpty() || juce::CharacterFunctions::isDigit (symbol[0]))
        symbol = "p_" + symbol;
    return symbol;
}

// The units: URI hosts show for a parameter's label ("dB", "Hz", ...), or empty.
inline juce::String unitForLabel (const juce::String& label)
{
    static const std::pair<const char*, const char*> units[] {
        { "dB", LV2_UNITS__db }, { "Hz", LV2_UNITS__hz }, { "kHz", LV2_UNITS__khz },          { "ms", LV2_UNITS__ms },
        { "s", LV2_UNITS__s },   { "%", LV2_UNITS__pc },  { "st", LV2_UNITS__semitone12TET },
    };
    for (const auto& [text, uri] : units)
        if (label.trim() == text)
            return uri;
    return {};
}
} // namespace suite::lv2
