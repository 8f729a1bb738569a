// Identity, parameter layout, the listeners and the saved state.

#include "QuarnelTestSupport.h"

#include <limits>

#include <map>

using namespace quarnel::testing;
using suite::testing::restoreState;
using suite::testing::saveState;
namespace ids = QuarnelParameters;

namespace
{
// Counts, per identifier, the notifications the parameter tree sends to listeners.
struct NotificationCounter : juce::AudioProcessorValueTreeState::Listener
{
    // The tree is kept by reference, so it must outlive the counter. Declare the counter after the
    // processor that owns the tree, and destruction in reverse order unregisters it first.
    // Registering calls nobody, so the count starts empty.
    explicit NotificationCounter (juce::AudioProcessorValueTreeState& treeToWatch) : tree (treeToWatch)
    {
        for (const auto* id : ids::allIds)
            tree.addParameterListener (id, this);
    }

    // Mirrors the constructor identifier by identifier. A registration left behind would make the
    // tree call a destroyed object on the next change.
    ~NotificationCounter() override
    {
        for (const auto* id : ids::allIds)
            tree.removeParameterListener (id, this);
    }

    // The first notification for an identifier inserts a zero and raises it to 1. An absent key
    // therefore means no notification, and the size of the map is the number of distinct
    // parameters that changed. The new value is ignored.
    void parameterChanged (const juce::String& id, float) override { ++calls[id]; }

    juce::AudioProcessorValueTreeState& tree;
    std::map<juce::String, int> calls;
};
} // namespace

TEST (QuarnelState, IdentityAndBuses)
{
    QuarnelAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Quarnel");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());

    // In the two bus counts, true asks for inputs and false for outputs. They are assertions
    // because getBus gives null for an index that does not exist, and the lines below dereference
    // its result.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (QuarnelState, ParameterLayoutAndModuleDefaults)
{
    // One row per parameter, in the order the processor must list them, since the loop below pairs
    // rows and parameters by index. Limits and defaults are in the parameter's own units, not
    // normalised to 0..1.
    struct Expected
    {
        const char* id;
        const char* name;
        float start, end, interval, skew, defaultValue;
    };

    // Switches, choices and whole numbers have their own parameter types; their
    // ranges are those the framework gives them.
    const Expected expected[] {
        { "midi_listen", "Midi active", 0, 1, 1, 1, 1 },
        { "midi_hold", "Midi hold", 0, 1, 1, 1, 1 },
        { "pre_modulation", "Post modulation", 0, 1, 1, 1, 0 },
        { "degradation_type", "Deg. type", 0, 2, 1, 1, 0 },
        { "input_gain", "Input gain", 1, 60, 0.1f, 1, 1 },
        { "bit_depth", "Bit depth", 1, 24, 1, 1, 24 },
        { "subsamp_factor", "Subsampling factor", 1, 100, 1, 1, 1 },
        { "drywet", "Dry/Wet", 0, 1, 0.01f, 1, 0.5f },
        { "rate", "Oscillator freq.", 0.1f, 20000, 0.01f, 0.5f, 500 },
        { "waveform", "Mod. waveform", 0, 3, 1, 1, 0 },
        { "cutoff", "Filter cutoff.", 0, 1, 0.01f, 0.5f, 1 },
    };

    QuarnelAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Has to stop the test on a mismatch: the loop and the fixed indices further down rely on
    // exactly eleven entries.
    ASSERT_EQ (parameters.size(), 11);

    for (int i = 0; i < 11; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), e.id);
        EXPECT_EQ (parameter->getName (100), e.name);
        EXPECT_TRUE (parameter->getLabel().isEmpty());

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        // The framework stores defaults normalised, so this converts back before comparing. For
        // "rate" with skew 0.5, 500 lies at 499.9 / 19999.9 = 0.025 of the range and is stored as
        // its square root, about 0.158; converting squares it again and snaps to the interval. The
        // rounding on the way is why the comparison is approximate.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), e.defaultValue);
    }

    // The range checks above cannot tell a switch from a float parameter that has the same limits
    // and step, so the concrete types are checked separately, here and for the whole numbers and
    // choices below.
    for (int i : { 0, 1, 2 })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameters[i]), nullptr);
    for (int i : { 5, 6 })
        EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (parameters[i]), nullptr);

    auto* degradation = dynamic_cast<juce::AudioParameterChoice*> (parameters[3]);
    ASSERT_NE (degradation, nullptr);
    EXPECT_EQ (degradation->choices, juce::StringArray ({ "Soft clipping", "Quantization noise", "Aliasing" }));

    // Each waveform index is named after what it plays: 1 the sawtooth, 3 the square.
    auto* waveform = dynamic_cast<juce::AudioParameterChoice*> (parameters[9]);
    ASSERT_NE (waveform, nullptr);
    EXPECT_EQ (waveform->choices, juce::StringArray ({ "Sine", "Sawtooth", "Triangular", "Square" }));
    // getText is private in AudioParameterChoice, so it is called through the base class. It takes
    // a normalised value: with four choices the last index is 3, so 1/3 selects index 1 and 1.0
    // selects index 3.
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (waveform)->getText (1.0f / 3.0f, 100), "Sawtooth");
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (waveform)->getText (1.0f, 100), "Square");

    // The modules start from the parameters' defaults.
    EXPECT_TRUE (processor.isListeningToMidi());
    EXPECT_FALSE (processor.isPreModulation());
    EXPECT_TRUE (processor.getMidiHandler().isHolding());
    // The gains follow an equal-power law: the dry gain is the root of one minus the mix and the
    // wet gain the root of the mix. At the default of 0.5 both are about 0.707.
    EXPECT_FLOAT_EQ (processor.getDryWet().getDryGain(), std::sqrt (0.5f));
    EXPECT_FLOAT_EQ (processor.getDryWet().getWetGain(), std::sqrt (0.5f));
    // The level count is two to the power of the bit depth less one, so the default of 24 bits
    // gives 2^23 = 8388608.
    EXPECT_EQ (processor.getBitCrusher().getQuantisationLevels(), 8388608.0);
    EXPECT_TRUE (processor.getOscillator().isActive());
    EXPECT_EQ (processor.getOscillator().getTargetFrequency(), 500.0f);
    EXPECT_EQ (processor.getOscillator().getFilter().getCutoff(), 1.0f);
    // The filter has no rate parameter of its own; it has to follow the oscillator's frequency.
    EXPECT_EQ (processor.getOscillator().getFilter().getRate(), 500.0f);
}

// Every value set here differs from its default, so a parameter that is not passed on to its
// module leaves the old value in place and fails its check.
TEST (QuarnelState, EachParameterReachesItsModule)
{
    QuarnelAudioProcessor processor;
    setParameter (processor, ids::midiListen, 0.0f);
    setParameter (processor, ids::midiHold, 0.0f);
    setParameter (processor, ids::preModulation, 1.0f);
    setParameter (processor, ids::degradationType, 2.0f);
    setParameter (processor, ids::inputGain, 12.5f);
    setParameter (processor, ids::bitDepth, 5.0f);
    setParameter (processor, ids::subsamplingFactor, 9.0f);
    setParameter (processor, ids::dryWet, 0.36f);
    setParameter (processor, ids::rate, 1234.5f);
    setParameter (processor, ids::waveform, 3.0f);
    setParameter (processor, ids::cutoff, 0.25f);

    // Values parked for the audio thread are in force after one block.
    processor.prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;
    // Run only to bring the parked values into force; the test looks at the modules afterwards,
    // not at the samples.
    processor.processBlock (buffer, midi);

    EXPECT_FALSE (processor.isListeningToMidi());
    EXPECT_FALSE (processor.getMidiHandler().isHolding());
    EXPECT_TRUE (processor.isPreModulation());
    EXPECT_EQ (processor.getBitCrusher().getDegradationType(), 2);
    EXPECT_FLOAT_EQ (processor.getBitCrusher().getInputGain(), 12.5f);
    // Five bits give 2^4 = 16 levels.
    EXPECT_EQ (processor.getBitCrusher().getQuantisationLevels(), 16.0);
    EXPECT_EQ (processor.getBitCrusher().getSubsamplingFactor(), 9u);
    // A mix of 0.36 gives round gains: the root of 0.64 is 0.8 and the root of 0.36 is 0.6.
    EXPECT_FLOAT_EQ (processor.getDryWet().getDryGain(), 0.8f);
    EXPECT_FLOAT_EQ (processor.getDryWet().getWetGain(), 0.6f);
    EXPECT_FLOAT_EQ (processor.getOscillator().getTargetFrequency(), 1234.5f);
    EXPECT_EQ (processor.getOscillator().getWaveform(), 3);
    EXPECT_FLOAT_EQ (processor.getOscillator().getFilter().getCutoff(), 0.25f);
    EXPECT_FLOAT_EQ (processor.getOscillator().getFilter().getRate(), 1234.5f);
}

TEST (QuarnelState, ValuesThatAreNotNumbersAndUnknownIdentifiersChangeNothing)
{
    // A host's NaN or infinity would stick in the filter and the glide.
    QuarnelAudioProcessor processor;
    // These calls go straight to the listener method, so no range conversion by the tree stands
    // between the bad value and the processor's own check.
    processor.parameterChanged (ids::inputGain, std::numeric_limits<float>::quiet_NaN());
    processor.parameterChanged (ids::rate, std::numeric_limits<float>::infinity());
    processor.parameterChanged (ids::dryWet, -std::numeric_limits<float>::infinity());
    // The real identifier has an underscore. Were this one accepted, 3 bits would give 4 levels
    // instead of the 8388608 expected below.
    processor.parameterChanged ("bit depth", 3.0f);
    // Without a valid change that gets through, a processor that ignored every call would pass as
    // well.
    processor.parameterChanged (ids::cutoff, 0.25f); // and a good one among them

    processor.prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> buffer (2, 32);
    // With silent input, a sample that is not finite can only come from the processor's own state.
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_EQ (processor.getBitCrusher().getInputGain(), 1.0f);
    EXPECT_EQ (processor.getBitCrusher().getQuantisationLevels(), 8388608.0);
    EXPECT_EQ (processor.getOscillator().getTargetFrequency(), 500.0f);
    EXPECT_FLOAT_EQ (processor.getDryWet().getWetGain(), std::sqrt (0.5f));
    EXPECT_EQ (processor.getOscillator().getFilter().getCutoff(), 0.25f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

TEST (QuarnelState, RoundTripRestoresEveryValue)
{
    QuarnelAudioProcessor original;
    setParameter (original, ids::midiHold, 0.0f);
    setParameter (original, ids::preModulation, 1.0f);
    setParameter (original, ids::degradationType, 1.0f);
    setParameter (original, ids::bitDepth, 6.0f);
    setParameter (original, ids::subsamplingFactor, 17.0f);
    setParameter (original, ids::dryWet, 0.81f);
    setParameter (original, ids::rate, 87.5f);
    setParameter (original, ids::waveform, 2.0f);
    setParameter (original, ids::cutoff, 0.3f);

    const auto saved = saveState (original);
    // Undoes the framework's binary wrapping and returns null when the data does not carry it,
    // hence the assertion before the XML is used.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    EXPECT_EQ (xml->getNumChildElements(), 11);
    // The wrapper's marker occupies the first four bytes of the blob.
    EXPECT_EQ (std::memcmp (saved.getData(), "VC2!", 4), 0);

    QuarnelAudioProcessor restored;
    restoreState (restored, saved);
    // Compares bytes, so saving, restoring and saving again must reproduce the blob exactly, not
    // just equivalent values.
    EXPECT_EQ (saveState (restored), saved);
    for (const auto* id : ids::allIds)
        EXPECT_EQ (parameterValue (restored, id), parameterValue (original, id)) << id;

    // The restored values reached the modules: both sound the same.
    for (auto* p : { &original, &restored })
        p->prepareToPlay (44100.0, 512);
    const auto input = noise (2, 512 * 4, 5);
    // Both processors are freshly prepared and run the same code on the same four blocks, so the
    // outputs must match exactly and no tolerance is needed.
    EXPECT_EQ (maxDifference (render (original, input, 512), render (restored, input, 512)), 0.0f);
}

// One counter serves both halves. The first must leave it empty, so that in the second the single
// entry can only come from the bit depth, the one value in which the two processors then differ.
TEST (QuarnelState, RestoringNotifiesOnlyWhatChanged)
{
    QuarnelAudioProcessor source;
    const auto defaults = saveState (source);

    QuarnelAudioProcessor processor;
    NotificationCounter counter (processor.getParameterTree());
    restoreState (processor, defaults);
    EXPECT_TRUE (counter.calls.empty()) << "restoring the current values calls nobody";

    setParameter (source, ids::bitDepth, 4.0f);
    restoreState (processor, saveState (source));
    // Checked before the lookup below, because indexing the map with a missing key would add an
    // entry and change its size.
    EXPECT_EQ (counter.calls.size(), 1u);
    EXPECT_EQ (counter.calls[ids::bitDepth], 1);
}

// The two processors differ in rate, waveform and degradation type, so a bad blob that is applied
// even in part shows up as a changed saved state.
TEST (QuarnelState, ForeignOrCorruptBlobsAreIgnored)
{
    QuarnelAudioProcessor processor;
    setParameter (processor, ids::rate, 2000.0f);
    setParameter (processor, ids::waveform, 1.0f);
    const auto before = saveState (processor);

    QuarnelAudioProcessor other;
    setParameter (other, ids::rate, 75.0f);
    setParameter (other, ids::degradationType, 2.0f);
    const auto otherState = saveState (other);

    const auto cases = suite::testing::badStateBlobs (otherState, ids::stateType, ids::rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restoreState (processor, c.blob);
        // Compared after every case, without resetting the processor, so the trace names the first
        // blob that altered it.
        EXPECT_EQ (saveState (processor), before);
    }

    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (processor), before);

    // Shows that the rejected blobs left restoring itself in working order, and that the unchanged
    // states above were not due to a processor that ignores everything.
    restoreState (processor, otherState);
    EXPECT_EQ (saveState (processor), otherState) << "still restoring after all that";
}

// Note 40 is about 82.4 Hz while the rate parameter stays at 500, so a note written back into the
// parameters would make the two saved states differ. Listening is on by default, so the note is
// not simply ignored.
TEST (QuarnelState, MidiStateIsNotSaved)
{
    QuarnelAudioProcessor processor;
    const auto before = saveState (processor);

    processor.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, 0.5f), 0);
    processor.processBlock (buffer, midi);

    EXPECT_EQ (saveState (processor), before);
}
