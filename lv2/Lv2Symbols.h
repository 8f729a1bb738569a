#pragma once

#include <juce_core/juce_core.h>

// How a parameter id becomes an LV2 port symbol, kept in one place for the plug-in,
// its description and the hosts that test them.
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
} // namespace suite::lv2
