// Identity, buses, the parameter layout and its texts, the listener's mappings and
// the saved state.

#include "BrennickTestSupport.h"

#include <map>

using namespace brennick::testing;
using suite::testing::binaryXml;
using suite::testing::restoreState;
using suite::testing::saveState;

namespace
{
// Counts the listener calls per identifier, beside the processor's own listener.
struct CountingProcessor : BrennickAudioProcessor
{
    // Members are constructed after the base class and destroyed before it, so the parameter tree
    // exists for as long as the counter refers to it. Changes made from construction on are
    // counted.
    suite::testing::ParameterCallCounter counter { getParameterTree(), ids::ids };
    // Bound to this object's own counter, which has to be declared first; tests read the map
    // through the processor.
    std::map<juce::String, int>& calls = counter.calls;
};

// The two ends of the tone and presence ranges as linear gains: -40 dB is 0.01 and 12 dB is about
// 3.981.
const float gMin = juce::Decibels::decibelsToGain (-40.0f);
const float gMax = juce::Decibels::decibelsToGain (12.0f);
} // namespace

TEST (BrennickState, IdentityAndBuses)
{
    BrennickAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Brennick");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    // 8192 samples at 44.1 kHz, about 0.186 s, and expected here before prepareToPlay has given
    // the processor a sample rate.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8192.0 / 44100.0, 1.0e-9) << "the cabinet rings on";
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());

    // ASSERT rather than EXPECT: the checks below dereference bus 0 of each direction, so the test
    // has to stop if one is missing.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    // Every layout is accepted; the plug-in formats offer {1, 1} and {2, 2}.
    using Set = juce::AudioChannelSet;
    // Only the input layout varies, the output stays stereo. The last entry, disabled(), is an
    // input bus without channels.
    for (const auto& layout : { Set::mono(), Set::stereo(), Set::createLCR(), Set::disabled() })
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (Set::stereo());
        EXPECT_TRUE (processor.checkBusesLayoutSupported (buses)) << layout.getDescription();
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    // The processor keeps a pointer to its active editor, so it has to be told before the
    // unique_ptr deletes the editor at the end of the test.
    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());
}

TEST (BrennickState, ParameterLayout)
{
    struct Expected
    {
        const char* id;
        const char* name;
        // Real units, not the 0 to 1 values a host sees.
        float start, end, interval, skew, defaultValue;
        bool discrete, boolean;
    };

    // Rows stand in parameter order, since the loop below pairs them by index. The skew of 2.65
    // puts 0 dB almost at mid-travel: (40 / 52) ^ 2.65 is about 0.499. "typeOfFunction" is
    // discrete without being boolean, while "isCabinetOn" is both.
    const Expected expected[] {
        { "masterVolume", "Master Volume", -12, 12, 0.1f, 1, 0, false, false },
        { "gain", "Gain", 0, 10, 0.01f, 1, 5, false, false },
        { "typeOfFunction", "Type of function", 0, 1, 1, 1, 0, true, false },
        { "isCabinetOn", "Line/Mic", 0, 1, 1, 1, 1, true, true },
        { "bassGain", "Bass Gain", -40, 12, 0.01f, 2.65f, 0, false, false },
        { "midGain", "Mid Gain", -40, 12, 0.01f, 2.65f, 0, false, false },
        { "trebleGain", "Treble Gain", -40, 12, 0.01f, 2.65f, 0, false, false },
        { "presence", "Presence", -40, 12, 0.01f, 2.65f, 0, false, false },
    };

    // The comparison covers order as well as spelling, so a list that is merely rearranged fails
    // too.
    EXPECT_EQ (BrennickParameters::paramIDs,
               juce::StringArray ({ "masterVolume", "gain", "typeOfFunction", "isCabinetOn", "bassGain", "midGain",
                                    "trebleGain", "presence" }));

    BrennickAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Stops here on a wrong count, because the loop indexes eight entries.
    ASSERT_EQ (parameters.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);

        // The base parameter class has neither an identifier nor a range, so both are reached
        // through the ranged type.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), e.id);
        EXPECT_EQ (parameter->getName (100), e.name);
        EXPECT_TRUE (parameter->getLabel().isEmpty());
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (parameter->isDiscrete(), e.discrete);
        EXPECT_EQ (parameter->isBoolean(), e.boolean);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is held as a 0 to 1 value. Converting it back also snaps it to the interval,
        // which removes the rounding left by the skew; that matters for defaults of 0, where a
        // float comparison has almost no tolerance.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), e.defaultValue);
    }
}

TEST (BrennickState, TextConversionsBothWays)
{
    BrennickAudioProcessor processor;
    auto& tree = processor.getParameterTree();

    struct ToText
    {
        const char* id;
        float value;
        const char* text;
    };

    // The decibel parameters show two decimals and the unit, "gain" two decimals alone, and the
    // two switches show words.
    const ToText toText[] {
        { "masterVolume", -3.5f, "-3.50 dB" },
        { "masterVolume", 12.0f, "12.00 dB" },
        { "gain", 5.0f, "5.00" },
        { "gain", 7.25f, "7.25" },
        { "typeOfFunction", 0.0f, "Solid" },
        { "typeOfFunction", 1.0f, "Valve" },
        { "isCabinetOn", 0.0f, "Line" },
        { "isCabinetOn", 1.0f, "Mic" },
        { "bassGain", -40.0f, "-40.00 dB" },
        { "midGain", 3.33f, "3.33 dB" },
        { "trebleGain", 0.0f, "0.00 dB" },
        { "presence", 11.5f, "11.50 dB" },
    };

    for (const auto& c : toText)
    {
        auto* parameter = tree.getParameter (c.id);
        // getText takes the 0 to 1 value, hence the conversion first. The 100 is a length limit,
        // far above any of these texts.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.value), 100), c.text) << c.id << " " << c.value;
    }

    // Text to value, as the real value after the framework's range limit.
    struct FromText
    {
        const char* id;
        const char* text;
        float value;
    };

    // Numbers are read with or without the unit and limited to the range: "40" ends at 12 and
    // "-100" at -40. A text without a number, such as "loud", reads as 0.
    const FromText fromText[] {
        { "masterVolume", "-6.5 dB", -6.5f },
        { "masterVolume", "40", 12.0f },
        { "gain", "3.14", 3.14f },
        { "gain", "loud", 0.0f },
        { "typeOfFunction", "Solid", 0.0f },
        { "typeOfFunction", "Valve", 1.0f },
        { "typeOfFunction", "Tube", 1.0f }, // any other word: 2, limited to 1
        { "typeOfFunction", "", 1.0f },
        { "isCabinetOn", "Line", 0.0f },
        { "isCabinetOn", "Mic", 1.0f },
        { "isCabinetOn", "line", 1.0f }, // only "Line" gives line level
        { "isCabinetOn", "0", 1.0f },
        { "bassGain", "-12.25 dB", -12.25f },
        { "presence", "-100", -40.0f },
    };

    for (const auto& c : fromText)
    {
        auto* parameter = tree.getParameter (c.id);
        // The tolerance only absorbs rounding from the trip through 0 to 1; it is far below the
        // finest interval, 0.01, so a value one step off still fails.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValueForText (c.text)), c.value, 1.0e-4f)
            << c.id << " '" << c.text << "'";
    }
}

TEST (BrennickState, FreshProcessorStartsFromTheDefaults)
{
    BrennickAudioProcessor processor;

    const auto& shaper = processor.getWaveshaper();
    // The drive follows the knob as 0.01 + 199.99 * (gain / 10) ^ 1.6. For the default 5 the power
    // is about 0.330, which gives a drive of about 65.98.
    EXPECT_FLOAT_EQ (shaper.getDriveTarget(), 0.01f + 199.99f * std::pow (0.5f, 1.6f));
    EXPECT_FLOAT_EQ (shaper.getCurrentDrive(), shaper.getDriveTarget()) << "no glide before the first block";
    EXPECT_EQ (shaper.getType(), 0.0f);
    EXPECT_TRUE (processor.isCabinetOn());
    EXPECT_EQ (processor.getMasterGain(), 1.0f);

    for (int band = 0; band < ToneStack::numBands; ++band)
        EXPECT_EQ (processor.getToneStack().getBandGain (band), 1.0f) << band;
    EXPECT_EQ (processor.getPresenceFilter().getGain(), 1.0f);
    // The compensation falls in a straight line with the linear gain, not with the decibels. At 0
    // dB the position is 0.99 / 3.971, about 0.249, so the result is about 1.125.
    EXPECT_FLOAT_EQ (processor.getPresenceCompensation(), 2.0f - (0.8f + 0.3f * (1.0f - gMin) / (gMax - gMin)));

    // The pre-emphasis for "gain" 5.
    const auto d = shaper.getDriveTarget() - 0.01f;
    EXPECT_FLOAT_EQ (processor.getDriveFilter().getGain(), 0.01f + 6.99f * d / 199.99f);
    EXPECT_FLOAT_EQ (processor.getDriveFilter().getFrequency(), 50.0f + 2950.0f * d / 199.99f);
    EXPECT_FLOAT_EQ ((float) processor.getDriveFilter().getQ(), 1.0f - 0.9f * d / 199.99f);
}

TEST (BrennickState, ListenerMappings)
{
    BrennickAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> block (2, 64);

    // Calls the listener directly, past the parameter's own range limit, so out-of-range values
    // get through. One block then runs before anything is read, giving the processor the chance to
    // take the value over. The buffer is cleared each time because processing overwrites it.
    const auto apply = [&] (ids::Index index, float value)
    {
        processor.parameterChanged (ids::paramIDs[index], value);
        block.clear();
        process (processor, block);
    };

    // "gain" at its ends: the drive and the pre-emphasis from end to end.
    apply (ids::gain, 0.0f);
    EXPECT_EQ (processor.getWaveshaper().getDriveTarget(), 0.01f);
    EXPECT_FLOAT_EQ (processor.getDriveFilter().getGain(), 0.01f);
    EXPECT_FLOAT_EQ (processor.getDriveFilter().getFrequency(), 50.0f);
    EXPECT_FLOAT_EQ ((float) processor.getDriveFilter().getQ(), 1.0f);

    apply (ids::gain, -5.0f); // beyond the knob's travel, from a direct call
    // A negative base with the exponent 1.6 would make std::pow return NaN, so the knob value has
    // to be limited before the power is taken.
    EXPECT_EQ (processor.getWaveshaper().getDriveTarget(), 0.01f);

    // Here the drive's position is 1, so each filter setting is the sum of its two constants: 0.01
    // + 6.99, 50 + 2950 and 1 - 0.9.
    apply (ids::gain, 10.0f);
    EXPECT_EQ (processor.getWaveshaper().getDriveTarget(), 200.0f);
    EXPECT_FLOAT_EQ (processor.getDriveFilter().getGain(), 7.0f);
    EXPECT_FLOAT_EQ (processor.getDriveFilter().getFrequency(), 3000.0f);
    EXPECT_FLOAT_EQ ((float) processor.getDriveFilter().getQ(), 0.1f);

    // Presence at its ends: the filter's gain and the make-up gain.
    apply (ids::presence, -40.0f);
    EXPECT_FLOAT_EQ (processor.getPresenceFilter().getGain(), 0.01f);
    // 2 - 0.8 at the lower end, and 2 - (0.8 + 0.3) = 0.9 at the upper: a cut is made up for, a
    // boost is pulled back.
    EXPECT_FLOAT_EQ (processor.getPresenceCompensation(), 1.2f);
    apply (ids::presence, 12.0f);
    EXPECT_FLOAT_EQ (processor.getPresenceFilter().getGain(), gMax);
    EXPECT_FLOAT_EQ (processor.getPresenceCompensation(), 0.9f);
    EXPECT_FLOAT_EQ (processor.getPresenceFilter().getFrequency(), 2500.0f);
    EXPECT_FLOAT_EQ ((float) processor.getPresenceFilter().getQ(), 0.707f);

    // Exactly 0.5 counts as "Line".
    apply (ids::isCabinetOn, 0.5f);
    EXPECT_FALSE (processor.isCabinetOn());
    apply (ids::isCabinetOn, 0.51f);
    EXPECT_TRUE (processor.isCabinetOn());

    apply (ids::typeOfFunction, 1.0f);
    EXPECT_EQ (processor.getWaveshaper().getType(), 1.0f);

    apply (ids::bassGain, -40.0f);
    apply (ids::midGain, 6.0f);
    apply (ids::trebleGain, 12.0f);
    // Band indices run bass, mid, treble.
    EXPECT_FLOAT_EQ (processor.getToneStack().getBandGain (0), 0.01f);
    EXPECT_FLOAT_EQ (processor.getToneStack().getBandGain (1), juce::Decibels::decibelsToGain (6.0f));
    EXPECT_FLOAT_EQ (processor.getToneStack().getBandGain (2), gMax);

    apply (ids::masterVolume, -12.0f);
    EXPECT_FLOAT_EQ (processor.getMasterGain(), juce::Decibels::decibelsToGain (-12.0f));

    // Unknown identifiers and values that are not numbers change nothing.
    for (const auto* id : { "Gain", "gain ", "", "presence2" })
        processor.parameterChanged (id, 3.0f);
    // Each identifier gets both values, so no parameter can rely on another one's check.
    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        for (const auto& id : ids::paramIDs)
            processor.parameterChanged (id, value);
    // Another block, so that a bad value merely waiting to be taken over would show in the checks
    // below.
    block.clear();
    process (processor, block);

    // These are the values last applied above: gain 10, presence 12, master -12 and bass -40. A
    // stored NaN would fail here, since it equals nothing.
    EXPECT_EQ (processor.getWaveshaper().getDriveTarget(), 200.0f);
    EXPECT_FLOAT_EQ (processor.getPresenceCompensation(), 0.9f);
    EXPECT_FLOAT_EQ (processor.getMasterGain(), juce::Decibels::decibelsToGain (-12.0f));
    EXPECT_FLOAT_EQ (processor.getToneStack().getBandGain (0), 0.01f);
}

TEST (BrennickState, RoundTripRestoresEveryValue)
{
    BrennickAudioProcessor original;
    // Each value differs from its default, so a parameter that is not restored shows up. Each also
    // lies on its interval, so snapping leaves it alone.
    setParameter (original, ids::masterVolume, -4.5f);
    setParameter (original, ids::gain, 8.2f);
    setParameter (original, ids::typeOfFunction, 1.0f);
    setParameter (original, ids::isCabinetOn, 0.0f);
    setParameter (original, ids::bassGain, 6.0f);
    setParameter (original, ids::midGain, -20.0f);
    setParameter (original, ids::trebleGain, 3.0f);
    setParameter (original, ids::presence, -7.5f);

    const auto saved = saveState (original);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Brennick"));
    EXPECT_EQ (xml->getNumChildElements(), 8);
    // The mark with which JUCE's binary wrapping of XML begins.
    EXPECT_EQ (std::memcmp (saved.getData(), "VC2!", 4), 0);

    BrennickAudioProcessor restored;
    restoreState (restored, saved);
    // Saving again has to give the same bytes, so nothing may be lost or added on the way through.
    EXPECT_EQ (saveState (restored), saved);

    // Compared exactly: the saved text must carry enough digits to give back the same float.
    for (int i = 0; i < ids::numParameters; ++i)
        EXPECT_EQ (rawValue (restored, (ids::Index) i), rawValue (original, (ids::Index) i)) << ids::ids[(size_t) i];

    // The restored values reached the signal chain: both sound the same.
    for (auto* p : { &original, &restored })
        prepareWithCabinet (*p, 44100.0, 512);
    const auto input = noise (2, 4096, 13);
    const auto a = processCopy (original, input, 512), b = processCopy (restored, input, 512);
    EXPECT_EQ (maxDifference (a, 0, b, 0), 0.0f);
    EXPECT_FALSE (restored.isCabinetOn());
    EXPECT_EQ (restored.getWaveshaper().getType(), 1.0f);
}

TEST (BrennickState, RestoringNotifiesOnlyWhatChanged)
{
    BrennickAudioProcessor source;
    const auto defaults = saveState (source);

    // Starts at the defaults, the same values the first blob holds.
    CountingProcessor processor;
    restoreState (processor, defaults);
    EXPECT_TRUE (processor.calls.empty()) << "restoring the current values calls nobody";

    // The only value in which the second blob differs from the counting processor's.
    setParameter (source, ids::trebleGain, -6.0f);
    const auto changed = saveState (source);
    restoreState (processor, changed);
    // The number of distinct identifiers, checked before the lookup below because operator[] would
    // add a missing entry.
    EXPECT_EQ (processor.calls.size(), 1u);
    EXPECT_EQ (processor.calls["trebleGain"], 1);
}

TEST (BrennickState, ForeignOrCorruptBlobsAreIgnored)
{
    BrennickAudioProcessor processor;
    // Neither the defaults nor the values of the other state, so a reset and a partial restore
    // would both show.
    setParameter (processor, ids::gain, 2.0f);
    setParameter (processor, ids::midGain, -3.0f);
    const auto before = saveState (processor);

    // Damaged copies of another state, so that reading any of them would show.
    BrennickAudioProcessor other;
    setParameter (other, ids::gain, 9.0f);
    setParameter (other, ids::isCabinetOn, 0.0f);
    const auto otherState = saveState (other);

    auto cases = suite::testing::badStateBlobs (otherState, ids::stateType, "gain");
    // Well-formed, with a parameter identifier that exists here and a value other than the current
    // 2; only the root's name marks it as foreign.
    cases.push_back ({ "another product's root",
                       binaryXml ("<VantrelParameters><PARAM id=\"gain\" value=\"3\"/></VantrelParameters>") });

    // One processor takes all the blobs in turn and is checked after each, so the trace names the
    // one that got through.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restoreState (processor, c.blob);
        EXPECT_EQ (saveState (processor), before);
    }

    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (processor), before);

    // Still restoring after all that.
    restoreState (processor, otherState);
    // Shows that the blobs above were refused for their content, and that refusing them did not
    // stop later restores.
    EXPECT_EQ (saveState (processor), otherState);
}
