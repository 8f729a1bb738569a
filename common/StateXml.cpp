#include "StateXml.h"

#include <cmath>

namespace suite::state
{
namespace
{
// The framework's XML reader trusts its text too far; a blob whose text it would
// mishandle is corrupt:
// - it reads the text as UTF-8, and a lead byte skips the bytes after it, so one
//   near the end of the text (a Latin-1 "é", say) carries it past the terminator
//   and on through memory that is not the text;
// - a processing instruction inside an element and followed by text
//   ("<a><?x?>b</a>") sends it round one loop for ever. Our states hold none but
//   the XML declaration before the root.
bool holdsReadableText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // no text to read

    const auto* bytes = static_cast<const char*> (data);
    const auto textLength = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
    if (textLength <= 0)
        return true;

    if (! juce::CharPointer_UTF8::isValidString (bytes + 8, textLength))
        return false;

    auto text = juce::String::fromUTF8 (bytes + 8, textLength).trimStart();
    while (text.startsWith ("<?"))
        text = text.fromFirstOccurrenceOf ("?>", false, false).trimStart();
    return ! text.contains ("<?");
}

// The framework reads a number's exponent into an int with no bound, so a value
// such as "1e4294967297" overflows it: undefined behaviour, in practice read as
// 1e1. A double's exponent never needs more than three digits.
bool hasReadableExponent (const juce::String& number)
{
    const auto e = number.indexOfAnyOf ("eE");
    if (e < 0)
        return true;

    const auto digits = number.substring (e + 1).trimCharactersAtStart ("+-").trimCharactersAtStart ("0");
    return digits.initialSectionContainingOnly ("0123456789").length() <= 4;
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes, const juce::String& rootTag)
{
    if (data == nullptr || sizeInBytes <= 0 || ! holdsReadableText (data, sizeInBytes))
        return nullptr;

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || xml->getTagName() != rootTag)
        return nullptr;
    return xml;
}

bool isReadableNumber (const juce::String& number)
{
    return hasReadableExponent (number) && std::isfinite (number.getDoubleValue());
}

bool childValuesAreReadable (const juce::XmlElement& element)
{
    for (const auto* child : element.getChildIterator())
        if (child->hasAttribute ("value") && ! isReadableNumber (child->getStringAttribute ("value")))
            return false;
    return true;
}

void writeState (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void restoreState (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes,
                   MissingParameter missing)
{
    const auto xml = readStateXml (data, sizeInBytes, parameters.state.getType().toString());
    if (xml == nullptr)
        return;

    if (missing == MissingParameter::takesItsDefault)
    {
        // A value that reads as NaN or infinity would pass the parameters' range
        // clamping; such a blob is corrupt and changes nothing.
        if (childValuesAreReadable (*xml))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
        return;
    }

    // The tree would reset parameters missing from the blob to their defaults and
    // keep unknown elements.
    const auto incoming = juce::ValueTree::fromXml (*xml);
    const auto present = parameters.copyState();
    juce::ValueTree restored (present.getType());

    for (const auto& current : present)
    {
        const auto element = incoming.getChildWithProperty ("id", current.getProperty ("id"));
        const bool usable = element.isValid() && element.hasType (current.getType()) &&
                            isReadableNumber (element.getProperty ("value").toString());
        restored.appendChild ((usable ? element : current).createCopy(), nullptr);
    }

    parameters.replaceState (restored);
}
} // namespace suite::state
