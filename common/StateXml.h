#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// Reading a saved state blob (the framework's copyXmlToBinary form: magic number,
// text length, XML text) without trusting it further than the framework's XML reader
// can be trusted. Every application's setStateInformation starts here.
namespace suite::state
{
// The blob's XML when it is a readable state whose root element is named `rootTag`
// exactly (the framework's own tag test ignores case, and a root taken over with
// another case would rename every later save); otherwise nullptr.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes, const juce::String& rootTag);

// Whether a number attribute reads as a finite value: NaN and infinity would pass a
// parameter's range clamping, and an exponent too long for the framework's reader
// overflows it.
bool isReadableNumber (const juce::String& number);

// Whether every child of `element` that has a "value" attribute holds a readable
// number. The parameter tree matches children by their id whatever their tag, so
// every child counts.
bool childValuesAreReadable (const juce::XmlElement& element);

// What a restore does with a parameter the blob does not hold.
enum class MissingParameter
{
    takesItsDefault, // the tree's own rule: the blob is the whole state
    keepsItsValue    // an older or partial state changes only what it holds
};

// The tree's state as a blob, in the framework's binary XML form.
void writeState (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

// Restores a blob written by writeState into the tree. A blob that is not a readable
// state of the tree's root changes nothing. With takesItsDefault, a value that is not
// a finite number makes the whole blob corrupt; with keepsItsValue, such a value, a
// missing parameter and an element that is not the tree's kind each keep the present
// value, and what is not a parameter of the tree is dropped.
void restoreState (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes,
                   MissingParameter missing);
} // namespace suite::state
