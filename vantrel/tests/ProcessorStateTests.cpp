// Identity, parameter layout, the listener and the saved state.

#include "VantrelTestSupport.h"

#include <ProcessorTestHelpers.h>

#include <map>

using namespace vantrel::testing;
using suite::testing::binaryXml;
using suite::testing::saveState;
namespace ids = VantrelParameters;

namespace
{
// Counts the listener calls per identifier, beside the processor's own listener.
struct CountingProcessor : VantrelAudioProcessor
{
    // Base classes are constructed before members, so the parameter tree already exists when the
    // counter attaches to it, and the counter is destroyed before the tree goes away.
    suite::testing::ParameterCallCounter counter { getParameterTree(), ids::allIds };
    // Shorthand for the counter's own map. It must stay declared after counter, because members
    // initialise in declaration order and this reference binds to a part of it.
    std::map<juce::String, int>& calls = counter.calls;
};
} // namespace

TEST (VantrelState, IdentityAndBuses)
{
    VantrelAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Vantrel");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());

    // These two are assertions because getBus returns null for an index that does not exist, and
    // the lines below dereference its result.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    using Set = juce::AudioChannelSet;
    // Only the input layout varies, from no channels at all up to six, while the output stays
    // stereo. The query merely asks about a layout; it does not apply it to the processor.
    for (const auto& layout : { Set::mono(), Set::stereo(), Set::createLCR(), Set::create5point1(), Set::disabled() })
    {
        juce::AudioProcessor::BusesLayout buses;
        // One bus goes in each direction because the framework turns down a layout whose bus
        // counts differ from the processor's, before asking the processor about the channel sets.
        buses.inputBuses.add (layout);
        buses.outputBuses.add (Set::stereo());
        EXPECT_TRUE (processor.checkBusesLayoutSupported (buses)) << layout.getDescription();
    }
}

TEST (VantrelState, ParameterLayout)
{
    // A row's position is the parameter's index, so reordering the parameters fails here even if
    // each one is otherwise unchanged. Ranges and defaults are in real units, not normalised to
    // 0..1, and the defaults are given before snapping.
    struct Expected
    {
        const char* id;
        const char* name;
        float start, end, interval, skew, defaultValue;
    };

    // Switches and the selector have their own parameter types; their ranges are
    // those the framework gives them.
    const Expected expected[] {
        { "GAIN", "Gain(dB)", 0, 30, 0, 1, 0 },
        { "CD", "Clean/Distortion", 0, 1, 0, 1, 0.5f },
        { "SEL", "Distortion selector", 0, 2, 1, 1, 0 },
        { "A_L", "Low frequencies filter active", 0, 1, 1, 1, 1 },
        { "Q_L", "Quality low frequencies", 0.5f, 50, 0.01f, 0.25f, 0.707f },
        { "F_L", "Frequency low frequencies", 20, 200, 1, 1, 100 },
        { "G_L", "Gain low frequencies", -48, 12, 0, 1, 0 },
        { "A_M", "Middle frequencies filter active", 0, 1, 1, 1, 1 },
        { "Q_M", "Quality middle frequencies", 0.5f, 50, 0.01f, 0.25f, 0.707f },
        { "F_M", "Frequency middle frequencies", 200, 2000, 1, 1, 1000 },
        { "G_M", "Gain middle frequencies", -48, 12, 0, 1, 0 },
        { "A_H", "High frequencies filter active", 0, 1, 1, 1, 1 },
        { "Q_H", "Quality high frequencies", 0.5f, 50, 0.01f, 0.25f, 0.707f },
        { "F_H", "Frequency high frequencies", 2000, 20000, 1, 1, 6000 },
        { "G_H", "Gain high frequencies", -48, 12, 0, 1, 0 },
        { "O_L", "Output level", -64, 6, 0, 1, 0 },
    };

    VantrelAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Stops the test on a wrong count, since the loop indexes both the table and the parameter
    // list up to 15.
    ASSERT_EQ (parameters.size(), 16);

    for (int i = 0; i < 16; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);

        // The list holds base-class pointers; identifier and range are only reachable through the
        // ranged type, so the cast has to succeed before anything else is read.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), e.id);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        // The argument is a maximum length. The longest name in the table has 32 characters, so
        // 100 cuts none of them.
        EXPECT_EQ (parameter->getName (100), e.name);
        EXPECT_TRUE (parameter->getLabel().isEmpty());

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        // The framework snaps the defaults to the interval: the Q defaults of
        // 0.707 read back as 0.71.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()),
                         range.snapToLegalValue (e.defaultValue));
    }

    // Index 2 is the SEL row. Its range of 0 to 2 in steps of 1 follows from the three choices, so
    // the real value 2 selects "Fuzz".
    auto* selector = dynamic_cast<juce::AudioParameterChoice*> (parameters[2]);
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->choices, juce::StringArray ({ "None", "Soft Clipping", "Fuzz" }));
    // Rows 3, 7 and 11 are the switches A_L, A_M and A_H.
    for (int i : { 3, 7, 11 })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameters[i]), nullptr);

    // The bands start from their parameters' defaults.
    EXPECT_FLOAT_EQ (processor.getBand (0).getFrequency(), 100.0f);
    EXPECT_FLOAT_EQ (processor.getBand (1).getFrequency(), 1000.0f);
    EXPECT_FLOAT_EQ (processor.getBand (2).getFrequency(), 6000.0f);
    for (int band = 0; band < 3; ++band)
    {
        // The band is expected to hold the unsnapped 0.707, although the parameter itself reads
        // back 0.71: from 0.5, 20.7 steps of 0.01 round to 21. Feeding the bands from the
        // parameters at construction would break this line.
        EXPECT_FLOAT_EQ (processor.getBand (band).getQuality(), 0.707f);
        // The factor is linear, so the default of 0 dB reads as 1.
        EXPECT_FLOAT_EQ (processor.getBand (band).getGainFactor(), 1.0f);
        EXPECT_TRUE (processor.getBand (band).isActive());
    }
}

TEST (VantrelState, UnknownIdentifiersChangeNothing)
{
    VantrelAudioProcessor processor, reference;
    // Near misses of real identifiers: wrong case, a trailing space, a prefix without its band
    // letter, a band letter that does not exist, and nothing at all. The listener is called
    // directly, so the tree plays no part.
    for (const auto* id : { "gain", "GAIN ", "G_", "Q_X", "" })
        processor.parameterChanged (id, 5.0f);

    for (auto* p : { &processor, &reference })
        p->prepareToPlay (44100.0, 512);

    const auto input = noise (2, 512, 12);
    // Exact equality is fair here because both processors run the same code on the same input; a
    // value of 5 that slipped through to one of them would make the outputs differ.
    EXPECT_EQ (maxDifference (processCopy (processor, input), 0, processCopy (reference, input), 0), 0.0f);
}

TEST (VantrelState, RoundTripRestoresEveryValue)
{
    VantrelAudioProcessor original;
    // Each value set here differs from its default, so a restore that skipped one would be
    // noticed. The six parameters left alone check that defaults survive the trip too.
    setParameter (original, ids::inputGain, 17.5f);
    setParameter (original, ids::cleanDistortion, 0.8f);
    setParameter (original, ids::distortionType, 2.0f);
    setParameter (original, ids::lowActive, 0.0f);
    setParameter (original, ids::lowFrequency, 55.0f);
    setParameter (original, ids::midQuality, 3.3f);
    setParameter (original, ids::midGain, -20.0f);
    setParameter (original, ids::highFrequency, 12000.0f);
    setParameter (original, ids::highGain, 7.0f);
    setParameter (original, ids::outputLevel, -9.0f);

    const auto saved = saveState (original);

    // The blob is the framework's binary XML with the tree's root type.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VantrelParameters"));
    // One element per parameter, including those never moved from their defaults.
    EXPECT_EQ (xml->getNumChildElements(), 16);
    EXPECT_EQ (std::memcmp (saved.getData(), "VC2!", 4), 0);

    VantrelAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    // Saving again must give the same bytes, which covers element order and number formatting as
    // well as the values.
    EXPECT_EQ (saveState (restored), saved);

    // Compares the live values one by one, so a failure names the parameter instead of just
    // reporting unequal blobs.
    for (const auto* id : ids::allIds)
        EXPECT_EQ (rawValue (restored, id), rawValue (original, id)) << id;

    // The restored values reached the signal chain: both sound the same.
    for (auto* p : { &original, &restored })
        p->prepareToPlay (44100.0, 1024);
    const auto input = noise (2, 1024, 13);
    const auto a = processCopy (original, input), b = processCopy (restored, input);
    EXPECT_EQ (maxDifference (a, 0, b, 0), 0.0f);
    EXPECT_EQ (maxDifference (a, 1, b, 1), 0.0f);
}

TEST (VantrelState, RestoringNotifiesOnlyWhatChanged)
{
    VantrelAudioProcessor source;
    const auto defaults = saveState (source);

    CountingProcessor processor;
    // Both processors are freshly built, so this blob holds exactly the values already in force.
    processor.setStateInformation (defaults.getData(), (int) defaults.getSize());
    EXPECT_TRUE (processor.calls.empty()) << "restoring the current values calls nobody";

    setParameter (source, ids::midFrequency, 440.0f);
    const auto changed = saveState (source);
    // The blob carries all 16 values, but only the middle frequency differs from what the
    // processor holds, 440 against 1000.
    processor.setStateInformation (changed.getData(), (int) changed.getSize());
    // Checked before the lookup below, because operator[] on a map inserts a zero entry for a
    // missing key and would change the size.
    EXPECT_EQ (processor.calls.size(), 1u);
    EXPECT_EQ (processor.calls[ids::midFrequency], 1);
}

TEST (VantrelState, ForeignOrCorruptBlobsAreIgnored)
{
    VantrelAudioProcessor processor;
    setParameter (processor, ids::inputGain, 11.0f);
    setParameter (processor, ids::midGain, -3.0f);
    const auto before = saveState (processor);

    // Damaged copies of another state, so that reading any of them would show.
    VantrelAudioProcessor other;
    setParameter (other, ids::inputGain, 25.0f);
    const auto otherState = saveState (other);

    for (const auto& c : suite::testing::badStateBlobs (otherState, ids::stateType, ids::inputGain))
    {
        SCOPED_TRACE (c.what);
        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        // Compares the whole state, not just the gain, so a blob that is applied in part before
        // being turned down also fails.
        EXPECT_EQ (saveState (processor), before);
    }

    // Another product's root with one of our ids.
    const auto foreign = binaryXml ("<RingModParameters><PARAM id=\"GAIN\" value=\"3\"/></RingModParameters>");
    // Were the root's name not checked, the gain would move from 11 to 3.
    processor.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (saveState (processor), before);

    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (processor), before);

    // Still restoring after all that.
    processor.setStateInformation (otherState.getData(), (int) otherState.getSize());
    // A valid blob replaces everything: the gain goes from 11 to 25, and the middle gain returns
    // from -3 to the default 0 that the other state holds.
    EXPECT_EQ (saveState (processor), otherState);
}

TEST (VantrelState, RestoredBlobReachesTheChainAndKeepsItFinite)
{
    // Values outside the ranges, as a hand-edited file might hold, are clamped.
    const auto blob = binaryXml ("<VantrelParameters>"
                                 "<PARAM id=\"GAIN\" value=\"1000\"/>"
                                 "<PARAM id=\"G_M\" value=\"-1000\"/>"
                                 "<PARAM id=\"F_H\" value=\"abc\"/>"
                                 "</VantrelParameters>");

    VantrelAudioProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (rawValue (processor, ids::inputGain), 30.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, ids::midGain), -48.0f);
    // Text that is not a number parses as 0, which is then clamped to the bottom of the range,
    // 2000. The default of 6000 applies only when the entry is missing.
    EXPECT_FLOAT_EQ (rawValue (processor, ids::highFrequency), 2000.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, ids::outputLevel), 0.0f) << "missing entries take their defaults";

    // Preparing after the restore means the chain starts from the clamped extremes, full input
    // gain with the middle band cut by 48 dB.
    processor.prepareToPlay (44100.0, 512);
    auto buffer = noise (2, 512, 14);
    process (processor, buffer);
    const auto range = buffer.findMinMax (0, 0, 512);
    EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
}
