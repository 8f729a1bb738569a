/*
 * Checks how the processor's ten parameters are saved, restored and handed to the engine. The
 * helpers turn a saved blob into XML text and back, so that whole states can be compared as
 * strings and hand-written ones loaded. Parameters are moved off their defaults before a load,
 * since a lost or reset value would otherwise look like a kept one. The remaining tests pin the
 * bus layouts, the note-length table and the arrival of changes in the engine by the next block.
 */
#include "HalvornTestSupport.h"

#include <gtest/gtest.h>
#include <limits>
#include <ProcessorTestHelpers.h>

using namespace halvorn::testing;
namespace ids = HalvornParameters;

namespace
{
// A blob that JUCE cannot decode gives an empty string, so comparing two results relies on saving
// itself working.
juce::String stateXml (HalvornAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? xml->toString() : juce::String();
}

// xmlText has to be well-formed, because the parsed element is dereferenced at once to write it in
// JUCE's binary form.
juce::MemoryBlock blobFor (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// The value is in the parameter's own units, such as -6.5 for decibels or 11 for a choice index,
// not the normalised 0 to 1.
struct ParameterValue
{
    const char* id;
    float value;
};

// A value away from the default for every parameter.
const std::vector<ParameterValue> nonDefaults {
    { ids::dryWet, 0.25f },       { ids::outputGain, -6.5f }, { ids::modulatorFrequency, 60.125f },
    { ids::pitchFromMidi, 1.0f }, { ids::sideChain, 1.0f },   { ids::waveform, 4.0f },
    { ids::sync, 1.0f },          { ids::lfoRate, 7.5f },     { ids::lfoTime, 11.0f },
    { ids::lfoAmount, 12.0f },
};
} // namespace

TEST (HalvornState, RoundTripRestoresEveryParameterAndSavesTheSameXml)
{
    HalvornAudioProcessor original;
    for (const auto& p : nonDefaults)
        setParameter (original, p.id, p.value);

    juce::MemoryBlock saved;
    original.getStateInformation (saved);

    // The blob is JUCE's binary XML: magic "VC2!", little-endian length, text, zero byte.
    ASSERT_GT (saved.getSize(), 9u);
    // The bytes 0x56, 0x43, 0x32 and 0x21 read as a little-endian integer give 0x21324356. The
    // size assertion before it keeps this read and the next inside the block.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (saved.getData()), 0x21324356u);
    const auto textLength = juce::ByteOrder::littleEndianInt (static_cast<const char*> (saved.getData()) + 4);
    // Four bytes of magic and four of length make the 8; the closing zero byte, which the length
    // does not count, makes the 1.
    EXPECT_EQ (saved.getSize(), 8u + textLength + 1u);

    HalvornAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());

    for (const auto& p : nonDefaults)
        EXPECT_NEAR (getParameter (restored, p.id), p.value, 1e-4f) << p.id;

    // Comparing the text is stricter than the tolerance above: a value that drifted slightly in
    // the round trip would show here.
    EXPECT_EQ (stateXml (restored), stateXml (original));

    auto xml = juce::parseXML (stateXml (restored));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("RingModParameters"));
    EXPECT_EQ (xml->getNumChildElements(), 10);
}

TEST (HalvornState, RestoredValuesReachTheEngine)
{
    HalvornAudioProcessor original;
    for (const auto& p : nonDefaults)
        setParameter (original, p.id, p.value);
    juce::MemoryBlock saved;
    original.getStateInformation (saved);

    HalvornAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    // The state is loaded before prepareToPlay and no block is processed, so the restored values
    // must have arrived by the time preparing is done.
    restored.prepareToPlay (48000.0, 64);

    EXPECT_FLOAT_EQ (restored.getDryWet().getMix(), 0.25f);
    EXPECT_NEAR (restored.getOutputGainTarget(), juce::Decibels::decibelsToGain (-6.5f), 1e-6f);
    EXPECT_NEAR (restored.getPitch().getTargetSemitones(), 60.125, 1e-4);
    EXPECT_TRUE (restored.getPitch().isMidiMode());
    EXPECT_TRUE (restored.isSideChainOn());
    EXPECT_EQ (restored.getLfo().getWaveform(), WaveOscillator::square);
    EXPECT_TRUE (restored.getLfo().isSynced());
    EXPECT_NEAR (restored.getLfo().getTargetRate(), 7.5, 1e-4);
    // Choice index 11 is a dotted eighth: half a beat times 1.5 gives 0.75 beats.
    EXPECT_FLOAT_EQ (restored.getLfo().getSyncLength(), 0.75f);
    EXPECT_NEAR (restored.getPitch().getTargetAmount(), 12.0, 1e-4);
}

TEST (HalvornState, ForeignTruncatedAndCorruptBlobsChangeNothing)
{
    HalvornAudioProcessor source;
    juce::MemoryBlock valid;
    source.getStateInformation (valid);

    auto blobs = suite::testing::badStateBlobs (valid, ids::stateType, ids::dryWet);
    // Another application's state, naming one of these ids.
    blobs.push_back ({ "another application's state",
                       blobFor ("<VantrelParameters><PARAM id=\"DW\" value=\"0.9\"/></VantrelParameters>") });

    for (const auto& [name, blob] : blobs)
    {
        // A fresh processor for each blob keeps one that did get through from affecting the next
        // comparison. Off their defaults, the settings also reveal a blob that merely reset them.
        HalvornAudioProcessor processor;
        for (const auto& p : nonDefaults)
            setParameter (processor, p.id, p.value);
        const auto before = stateXml (processor);

        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (stateXml (processor), before) << name;
    }
}

TEST (HalvornState, UnknownParametersAreIgnoredAndMissingOnesKeepTheirValues)
{
    HalvornAudioProcessor processor;
    setParameter (processor, ids::outputGain, -3.0f);

    const auto blob = blobFor ("<RingModParameters>"
                               "<PARAM id=\"DW\" value=\"0.8\"/>"
                               "<PARAM id=\"BOGUS\" value=\"3\"/>"
                               "</RingModParameters>");
    // The root tag matches, so DW is taken from this blob, while the output gain, which it leaves
    // out, must stay at -3 dB.
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_NEAR (getParameter (processor, ids::dryWet), 0.8f, 1e-6f);
    EXPECT_NEAR (getParameter (processor, ids::outputGain), -3.0f, 1e-4f);
    EXPECT_EQ (processor.getParameterTree().getParameter ("BOGUS"), nullptr);
}

TEST (HalvornBuses, LayoutRules)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set input, output, sideChain;
        bool accepted;
    };

    // Two cases differ in the side chain alone: mono in with stereo out is refused while a mono
    // side chain is on and accepted once it is disabled.
    const std::vector<Case> cases {
        { "stereo in, mono out", Set::stereo(), Set::mono(), Set::mono(), false },
        { "stereo in and out, side chain off", Set::stereo(), Set::stereo(), Set::disabled(), true },
        { "mono in and out, stereo side chain", Set::mono(), Set::mono(), Set::stereo(), true },
        { "mono everything", Set::mono(), Set::mono(), Set::mono(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), Set::mono(), false },
        { "mono in, stereo out, side chain off", Set::mono(), Set::stereo(), Set::disabled(), true },
        { "quad main", Set::quadraphonic(), Set::quadraphonic(), Set::mono(), false },
        { "5.1 side chain", Set::stereo(), Set::stereo(), Set::create5point1(), false },
    };

    HalvornAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.inputBuses.add (c.sideChain);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (HalvornParameterTable, NoteDivisionsAndIdentity)
{
    HalvornAudioProcessor processor;
    auto* time = processor.getParameterTree().getParameter (ids::lfoTime);
    ASSERT_NE (time, nullptr);

    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (time);
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->choices.size(), 30);
    EXPECT_EQ (choice->choices[11], "1/8d ");
    // The parameter formats from its normalised value, so index 11 of 0 to 29 goes in as 11/29,
    // about 0.379. The trailing space is part of the choice's text.
    EXPECT_EQ (time->getText (time->convertTo0to1 (11.0f), 100), "1/8d ");
    EXPECT_FLOAT_EQ (HalvornParameters::noteDivisionBeats (11), 0.75f);

    // Lengths are in beats, a quarter note being 1. Index 1 is the triplet of index 0, 1/16 * 2/3
    // = 1/24; 28 and 29 are the triplet and dotted forms of 32 beats, 64/3 and 48.
    const std::vector<std::pair<int, float>> beats { { 0, 1.0f / 16.0f }, { 1, 1.0f / 24.0f }, { 12, 1.0f },
                                                     { 14, 1.5f },        { 18, 4.0f },        { 28, 64.0f / 3.0f },
                                                     { 29, 48.0f } };
    for (const auto& [index, expected] : beats)
        EXPECT_FLOAT_EQ (HalvornParameters::noteDivisionBeats (index), expected) << index;

    EXPECT_EQ (processor.getName(), "Halvorn");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getParameters().size(), 10);
}

TEST (HalvornParameterHandOff, ChangesReachTheEngineAtTheNextBlock)
{
    HalvornAudioProcessor processor;
    processor.prepareToPlay (44100.0, 32);
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;

    // A fresh instance runs its synced LFO at the length "TIME" shows (1/64 note).
    EXPECT_FLOAT_EQ (processor.getLfo().getSyncLength(), 0.0625f);

    struct Case
    {
        const char* id;
        float value;
        std::function<bool (const HalvornAudioProcessor&)> check;
    };

    // The cases run in this order on one processor, so earlier changes stay in force. The note
    // length is checked while sync is still off, so it has to be handed over even when unused.
    const std::vector<Case> cases {
        { ids::outputGain, -24.0f, [] (auto& p) { return std::abs (p.getOutputGainTarget() - 0.0630957f) < 1e-6f; } },
        { ids::outputGain, 0.0f, [] (auto& p) { return p.getOutputGainTarget() == 1.0f; } },
        { ids::lfoTime, 11.0f, [] (auto& p) { return p.getLfo().getSyncLength() == 0.75f; } },
        { ids::waveform, 5.0f, [] (auto& p) { return p.getLfo().getWaveform() == WaveOscillator::sampleAndHold; } },
        { ids::pitchFromMidi, 1.0f, [] (auto& p) { return p.getPitch().isMidiMode(); } },
        { ids::sideChain, 1.0f, [] (auto& p) { return p.isSideChainOn(); } },
        { ids::sync, 1.0f, [] (auto& p) { return p.getLfo().isSynced(); } },
    };

    for (const auto& c : cases)
    {
        setParameter (processor, c.id, c.value);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (c.check (processor)) << c.id << " = " << c.value;
    }

    // Values that are not numbers never reach the engine, from wherever they come.
    processor.parameterChanged (ids::dryWet, std::numeric_limits<float>::quiet_NaN());
    // Calling the listener directly passes the parameter object by, so its range cannot hold these
    // values back.
    processor.parameterChanged (ids::lfoRate, std::numeric_limits<float>::infinity());
    processor.processBlock (buffer, midi);
    // No case above touched the mix or the LFO rate, so both must still be at their starting
    // values of 0.5 and 1 Hz.
    EXPECT_FLOAT_EQ (processor.getDryWet().getMix(), 0.5f);
    EXPECT_FLOAT_EQ ((float) processor.getLfo().getTargetRate(), 1.0f);

    // Switches count as on only above one half, whatever reaches the listener.
    processor.parameterChanged (ids::sync, 0.5f);
    processor.parameterChanged (ids::pitchFromMidi, 0.51f);
    processor.processBlock (buffer, midi);
    // The last case left sync on, so this shows 0.5 really switching it off. MIDI mode was on
    // already, and 0.51 must leave it on.
    EXPECT_FALSE (processor.getLfo().isSynced());
    EXPECT_TRUE (processor.getPitch().isMidiMode());
}
