#pragma once

#include "ParameterSetting.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include <string>
#include <vector>

// Helpers every application's processor tests use: parameters by id
// (ParameterSetting.h), the state blob, and a table of blobs a processor must ignore.
namespace suite::testing
{
// The parameter's real value.
inline float parameterValue (juce::AudioProcessor& processor, const juce::String& id)
{
    auto* parameter = findParameter (processor, id);
    return parameter == nullptr ? std::numeric_limits<float>::quiet_NaN()
                                : parameter->convertFrom0to1 (parameter->getValue());
}

inline juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The framework's binary form of an XML text.
inline juce::MemoryBlock binaryXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// The framework's binary form (magic number, little-endian text length, text and
// its terminator) around any bytes, which need be neither XML nor UTF-8.
inline juce::MemoryBlock binaryText (const std::string& text)
{
    const auto lengthField = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());

    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    block.append (&lengthField, 4);
    block.append (text.c_str(), text.size() + 1);
    return block;
}

// Counts, per id, the calls a parameter tree makes to its listeners: what a state
// restore or a host's change notifies.
class ParameterCallCounter : private juce::AudioProcessorValueTreeState::Listener
{
public:
    template <typename Ids>
    ParameterCallCounter (juce::AudioProcessorValueTreeState& parameterTree, const Ids& ids) : tree (parameterTree)
    {
        for (const auto& id : ids)
        {
            counted.add (id);
            tree.addParameterListener (id, this);
        }
    }

    ~ParameterCallCounter() override
    {
        for (const auto& id : counted)
            tree.removeParameterListener (id, this);
    }

    std::map<juce::String, int> calls;

private:
    void parameterChanged (const juce::String& id, float) override { ++calls[id]; }

    juce::AudioProcessorValueTreeState& tree;
    juce::StringArray counted;
};

struct BadStateBlob
{
    const char* what;
    juce::MemoryBlock blob;
};

// Blobs a processor must ignore, made from `goodState` (another valid state, so
// that reading any of them would show), `stateType` (the root tag the processor
// expects) and the id of one of its parameters.
inline std::vector<BadStateBlob> badStateBlobs (const juce::MemoryBlock& goodState, const juce::String& stateType,
                                                const juce::String& parameterId)
{
    const juce::MemoryBlock truncated (goodState.getData(), goodState.getSize() / 2);

    auto shortLength = goodState; // the header's text length cuts the XML short
    const auto ten = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 10);
    std::memcpy (static_cast<char*> (shortLength.getData()) + 4, &ten, 4);

    auto lowestLength = goodState; // 2^31, read as an int: the lowest there is
    const auto twoToThe31 = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x80000000);
    std::memcpy (static_cast<char*> (lowestLength.getData()) + 4, &twoToThe31, 4);

    auto badMagic = goodState; // not the framework's binary XML header
    static_cast<char*> (badMagic.getData())[0] = 'X';

    auto zeroLength = goodState;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    auto negativeLength = goodState;
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);

    auto lengthPastTheEnd = goodState; // the largest length, in a blob cut short
    const auto largest = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);
    std::memcpy (static_cast<char*> (lengthPastTheEnd.getData()) + 4, &largest, 4);
    lengthPastTheEnd.setSize (lengthPastTheEnd.getSize() - 20);

    juce::MemoryBlock notXml; // the header, then text that is no XML
    notXml.append ("VC2!", 4);
    const auto twelve = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 12);
    notXml.append (&twelve, 4);
    notXml.append ("not xml at all\0", 15);

    juce::MemoryBlock randomBytes (500);
    juce::Random random (99);
    for (size_t i = 0; i < randomBytes.getSize(); ++i)
        randomBytes[i] = (char) random.nextInt (256);

    const auto param = [&] (const char* tag, const char* value)
    { return "<" + juce::String (tag) + " id=\"" + parameterId + "\" value=\"" + value + "\"/>"; };
    const auto document = [&] (const juce::String& root, const juce::String& children)
    { return "<" + root + ">" + children + "</" + root + ">"; };

    const auto plainXml = document (stateType, param ("PARAM", "1"));
    const auto latin1Document = "<" + stateType.toStdString() + ">" + param ("PARAM", "1").toStdString() +
                                "<X note=\"caf\xe9 au lait\"/></" + stateType.toStdString() + ">";

    return {
        { "empty", {} },
        { "the header alone", juce::MemoryBlock (goodState.getData(), juce::jmin ((size_t) 8, goodState.getSize())) },
        { "random bytes", randomBytes },
        { "truncated", truncated },
        { "another header", badMagic },
        { "text length zero", zeroLength },
        { "text length negative", negativeLength },
        { "text length past the end", lengthPastTheEnd },
        { "text length too short", shortLength },
        { "text length of 2^31", lowestLength },
        { "text that is no XML", notXml },
        { "plain XML text", juce::MemoryBlock (plainXml.toRawUTF8(), plainXml.getNumBytesAsUTF8()) },
        { "another root", binaryXml (document ("SomeOtherParameters", param ("PARAM", "1"))) },
        // The framework's tag test ignores case; such a root is not ours, and taken
        // over it would rename the root of every later save.
        { "root differing in case",
          binaryXml (document (stateType == stateType.toLowerCase() ? stateType.toUpperCase() : stateType.toLowerCase(),
                               param ("PARAM", "1"))) },
        { "unknown root", binaryXml ("<x/>") },
        { "a NaN value", binaryXml (document (stateType, param ("PARAM", "nan"))) },
        { "a NaN value under another tag", binaryXml (document (stateType, param ("X", "nan"))) },
        { "a negative NaN value", binaryXml (document (stateType, param ("PARAM", "-nan"))) },
        { "an infinite value", binaryXml (document (stateType, param ("PARAM", "-inf"))) },
        { "a positive infinite value", binaryXml (document (stateType, param ("PARAM", "inf"))) },
        // Overflows the int the framework reads an exponent into; wrapped, it reads as 1e1.
        { "an exponent of ten digits", binaryXml (document (stateType, param ("PARAM", "1e4294967297"))) },
        // Latin-1, not UTF-8: the framework's reader would take it, skipping bytes.
        { "text that is not UTF-8", binaryText (latin1Document) },
        // Ends inside a character, whose bytes would carry the reader past the end.
        { "text cut inside a character", binaryText ("<" + stateType.toStdString() + ">caf\xe9") },
        // A processing instruction inside the root, then text: the framework's reader
        // would never return.
        { "a processing instruction inside the root",
          binaryText (document (stateType, param ("PARAM", "1") + "<?x?>text").toStdString()) },
    };
}

// Every sample of every channel is a finite number.
inline bool isFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace suite::testing
