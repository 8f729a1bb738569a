/*
 * Checks the signal-generating parts of the effect one at a time, without a plug-in or a host.
 * Settings go into an oscillator, a pitch control or a blender, a short block is rendered, and its
 * samples are compared with values worked out by hand. The order of calls matters throughout: a
 * setting made before the last prepare is expected to hold from the first sample, while one made
 * after it may glide. Objects keep their phase, rate and last note between calls, so later checks
 * in a test often build on earlier ones.
 */
#include "DryWetBlender.h"
#include "HalvornTestSupport.h"
#include "PitchControl.h"
#include "Signals.h"
#include "WaveOscillator.h"

#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace halvorn::testing;

namespace
{
// Renders a single sample from a fresh oscillator. Since a value is read before the phase moves
// on, that sample is the shape's value at exactly the given phase.
double lfoValueAt (int waveform, double phase)
{
    WaveOscillator lfo;
    lfo.setWaveform (waveform);
    lfo.setPhase (phase);
    juce::AudioBuffer<double> out (1, 1);
    lfo.renderLfo (out, 1);
    return out.getSample (0, 0);
}

// Takes the oscillator by reference, so its phase and rate glide carry on from one call to the
// next; the tests use this to advance time.
std::vector<double> renderLfo (WaveOscillator& lfo, int numSamples)
{
    juce::AudioBuffer<double> out (1, numSamples);
    lfo.renderLfo (out, numSamples);
    return { out.getReadPointer (0), out.getReadPointer (0) + numSamples };
}
} // namespace

TEST (WaveOscillatorShapes, ValuesAtKnownPhases)
{
    struct Case
    {
        int waveform;
        double phase;
        double expected;
    };

    // The saws are straight lines over the cycle: rising, phase 0.75 gives 2 * 0.75 - 1 = 0.5. The
    // square is zero exactly at 0.5, with its two levels on either side. The last row pins down
    // that an unknown waveform number gives silence.
    const std::vector<Case> cases {
        { WaveOscillator::sinusoid, 0.25, 1.0 },
        { WaveOscillator::sinusoid, 0.75, -1.0 },
        { WaveOscillator::triangular, 0.0, 1.0 },
        { WaveOscillator::triangular, 0.5, -1.0 },
        { WaveOscillator::triangular, 0.25, 0.0 },
        { WaveOscillator::sawUp, 0.0, -1.0 },
        { WaveOscillator::sawUp, 0.75, 0.5 },
        { WaveOscillator::sawDown, 0.0, 1.0 },
        { WaveOscillator::sawDown, 0.75, -0.5 },
        { WaveOscillator::square, 0.25, -1.0 },
        { WaveOscillator::square, 0.5, 0.0 },
        { WaveOscillator::square, 0.75, 1.0 },
        { WaveOscillator::square, 0.4999, -1.0 },
        { WaveOscillator::square, 0.5001, 1.0 },
        { 17, 0.3, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (lfoValueAt (c.waveform, c.phase), c.expected, 1e-6)
            << "waveform " << c.waveform << " at phase " << c.phase;
}

TEST (WaveOscillatorShapes, SampleAndHoldStartsAtZeroAndDrawsOncePerCycle)
{
    WaveOscillator lfo;
    lfo.setWaveform (WaveOscillator::sampleAndHold);
    lfo.prepare (1000.0);
    lfo.setRate (125.0);
    lfo.prepare (1000.0); // settles the rate glide: a cycle is exactly 8 samples

    const auto values = renderLfo (lfo, 160);

    for (int n = 0; n < 8; ++n)
        EXPECT_EQ (values[(size_t) n], 0.0) << "the first cycle holds zero";

    // Nineteen cycles follow the silent one. Asking for more than 10 distinct values leaves room
    // for chance repeats but fails if the draw gets stuck.
    std::set<double> distinct;
    for (int cycle = 1; cycle < 20; ++cycle)
    {
        const auto held = values[(size_t) cycle * 8];
        for (int n = 1; n < 8; ++n)
            EXPECT_EQ (values[(size_t) (cycle * 8 + n)], held) << "held through the cycle";
        EXPECT_GE (held, -1.0);
        // The upper bound lies 2^-22 below 1, so unlike -1 the value 1 itself is not allowed.
        EXPECT_LE (held, 1.0 - std::pow (2.0, -22.0));
        distinct.insert (held);
    }
    EXPECT_GT (distinct.size(), 10u) << "a new value is drawn at each wrap";
}

TEST (WaveOscillatorSync, IncrementAndPhaseFollowThePlayHead)
{
    WaveOscillator lfo;
    lfo.prepare (48000.0);
    lfo.setSyncLength (1.0f);

    lfo.updateSync (120.0, 2.5, true);
    EXPECT_EQ (lfo.getPhase(), 0.0) << "ignored while not synced";
    EXPECT_EQ (lfo.getSyncedIncrement(), 0.0f);

    lfo.setSynced (true);
    lfo.updateSync (120.0, 2.5, true);
    // 120 BPM is two beats a second, so a one-beat cycle takes 24000 samples at 48 kHz. Position
    // 2.5 lies half way through its beat, hence phase 0.5.
    EXPECT_FLOAT_EQ (lfo.getSyncedIncrement(), (float) (1.0 / 24000.0));
    EXPECT_DOUBLE_EQ (lfo.getPhase(), 0.5);

    // While stopped the phase runs on from where it was.
    renderLfo (lfo, 240);
    // The 240 samples rendered move the phase by 0.01 to 0.51. Position 7.0 would give phase 0 if
    // it were used while stopped.
    lfo.updateSync (120.0, 7.0, false);
    EXPECT_NEAR (lfo.getPhase(), 0.5 + 240.0 / 24000.0, 1e-9);

    // Longer cycles and other tempos.
    lfo.setSyncLength (4.0f);
    // With four beats to the cycle, 9 / 4 = 2.25 cycles, which leaves phase 0.25.
    lfo.updateSync (90.0, 9.0, true);
    EXPECT_FLOAT_EQ (lfo.getSyncedIncrement(), (float) (90.0 / 60.0 / 4.0 / 48000.0));
    EXPECT_DOUBLE_EQ (lfo.getPhase(), 0.25);
}

TEST (WaveOscillatorSync, HostValuesThatAreNotUsableAreIgnored)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        double bpm, ppq;
        // Tempo and position are judged separately: a bad one keeps its earlier value while a good
        // one beside it still takes effect. With a NaN tempo and position 1.25, the increment
        // stays 1/24000 but the phase moves to 0.25.
        bool tempoKept, positionKept;
    };

    const Case cases[] {
        { "tempo NaN", nan, 1.25, true, false },
        { "tempo infinite", inf, 1.25, true, false },
        { "tempo -infinite", -inf, 1.25, true, false },
        { "tempo negative", -120.0, 1.25, true, false },
        { "tempo zero", 0.0, 1.25, true, false },
        { "position NaN", 90.0, nan, false, true },
        { "position infinite", 90.0, inf, false, true },
        { "position -infinite", 90.0, -inf, false, true },
        { "both NaN", nan, nan, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        WaveOscillator lfo;
        lfo.prepare (48000.0);
        lfo.setSynced (true);
        lfo.setSyncLength (1.0f);
        lfo.setWaveform (WaveOscillator::sawUp);
        lfo.updateSync (120.0, 2.5, true); // the last good values

        lfo.updateSync (c.bpm, c.ppq, true);
        EXPECT_FLOAT_EQ (lfo.getSyncedIncrement(), (float) (c.tempoKept ? 1.0 / 24000.0 : 90.0 / 60.0 / 48000.0));
        EXPECT_DOUBLE_EQ (lfo.getPhase(), c.positionKept ? 0.5 : 0.25);

        for (auto value : renderLfo (lfo, 4800))
            ASSERT_TRUE (std::isfinite (value) && value >= -1.0 && value <= 1.0) << value;
    }
}

TEST (WaveOscillatorSync, PreRollPositionsLandInsideTheCycle)
{
    // Hosts report negative positions during count-in; the LFO must stay within
    // its range there, so the position is wrapped into the cycle.
    WaveOscillator lfo;
    lfo.prepare (48000.0);
    lfo.setSynced (true);
    lfo.setSyncLength (1.0f);
    lfo.setWaveform (WaveOscillator::sawUp);

    lfo.updateSync (120.0, -0.25, true);
    EXPECT_DOUBLE_EQ (lfo.getPhase(), 0.75);

    // One second at 120 BPM is two full cycles, so the phase also passes the wrap.
    for (auto value : renderLfo (lfo, 48000))
    {
        ASSERT_GE (value, -1.0);
        ASSERT_LE (value, 1.0);
    }
}

TEST (WaveOscillatorRate, GlidesMultiplicativelyOverTenMilliseconds)
{
    WaveOscillator lfo;
    lfo.prepare (48000.0);
    // Set after prepare, so the rate glides from 1 Hz instead of jumping. Ten milliseconds are 480
    // samples, each multiplying the rate by 100^(1/480), about 1.0096.
    lfo.setRate (100.0);

    std::vector<double> rates;
    for (int n = 0; n < 480; ++n)
    {
        renderLfo (lfo, 1);
        rates.push_back (lfo.getCurrentRate());
    }

    const auto ratio = std::pow (100.0, 1.0 / 480.0);
    EXPECT_NEAR (rates[0], ratio, 1e-9);
    for (size_t n = 1; n < rates.size(); ++n)
        ASSERT_NEAR (rates[n] / rates[n - 1], ratio, 1e-9) << "step " << n;
    EXPECT_NEAR (rates.back(), 100.0, 1e-9);

    renderLfo (lfo, 10);
    // Compared exactly: once the glide ends, the rate must be the target itself, with no rounding
    // left from the multiplications.
    EXPECT_EQ (lfo.getCurrentRate(), 100.0);
}

TEST (WaveOscillatorCarrier, ValueIsTakenBeforeItsOwnStep)
{
    WaveOscillator carrier;
    carrier.setSamplePeriod (8.0);
    const std::vector<double> frequencies { 1.0, 1.0, 2.0, 2.0 };
    juce::AudioBuffer<float> out (2, 4);
    carrier.renderCarrier (frequencies.data(), out, 4);

    // With 8.0 set above, a frequency of 1 moves the phase an eighth of a cycle. The phases read
    // are 0, 1/8, 2/8 and 4/8, because each frequency acts on the sample after its own. Stepping
    // first would start at 1/8.
    const std::vector<float> expected { 0.0f, std::sqrt (0.5f), 1.0f, 0.0f };
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 4; ++n)
            EXPECT_NEAR (out.getSample (ch, n), expected[(size_t) n], 1e-6f) << ch << ", " << n;
}

//==============================================================================
namespace
{
struct PitchFixture : ::testing::Test
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 64;

    PitchControl pitch;
    juce::AudioBuffer<double> modulation { 1, blockSize };

    void SetUp() override { pitch.prepare (sampleRate, blockSize); }

    // Frequencies of one block with the LFO silent.
    std::vector<double> frequencies (const juce::MidiBuffer& midi, int start = 0, int numSamples = blockSize)
    {
        // The buffer is both input and output: it goes in as LFO values and comes back as
        // frequencies. Without clearing, the last call's frequencies would be taken as modulation.
        modulation.clear();
        pitch.computeFrequencies (modulation, midi, start, numSamples);
        return { modulation.getReadPointer (0), modulation.getReadPointer (0) + numSamples };
    }
};
} // namespace

TEST_F (PitchFixture, SemitonesAreBoundBelowNyquist)
{
    pitch.setSemitones (139.0);
    pitch.prepare (sampleRate, blockSize);
    const auto unbound = midiNoteToHz (139.0);
    ASSERT_GT (unbound, 0.4999 * sampleRate);
    // Note 139 would be about 25088 Hz; the bound at this sample rate is 22045.59 Hz.
    for (auto f : frequencies ({}))
        EXPECT_DOUBLE_EQ (f, 0.4999 * sampleRate);

    pitch.setSemitones (-36.0);
    pitch.prepare (sampleRate, blockSize);
    EXPECT_NEAR (frequencies ({})[0], midiNoteToHz (-36.0), 1e-9);
    EXPECT_NEAR (frequencies ({})[0], 1.0219, 1e-4) << "no lower bound";
}

TEST_F (PitchFixture, MidiNotesTakeEffectAtTheirSample)
{
    pitch.setMidiMode (true);

    EXPECT_NEAR (frequencies ({})[0], 8.1758, 1e-4) << "note 0 before any note-on";

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 10);
    auto f = frequencies (midi);
    for (int n = 0; n < blockSize; ++n)
        EXPECT_NEAR (f[(size_t) n], n < 10 ? 8.1758 : 440.0, 1e-4) << n;

    // None of these events may move the pitch. The block starts at 440 Hz because the last note is
    // kept across calls, and it stays there after its note-off.
    juce::MidiBuffer later;
    later.addEvent (juce::MidiMessage::noteOff (1, 69), 3);
    later.addEvent (juce::MidiMessage::noteOn (2, 72, (juce::uint8) 0), 5); // velocity 0 is a note-off
    later.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 6);
    for (auto value : frequencies (later))
        EXPECT_NEAR (value, 440.0, 1e-9) << "only sounding note-ons change the pitch";

    juce::MidiBuffer together;
    together.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 20);
    // Channels 1 and 16 both count, so the channel does not select notes. At equal sample
    // positions the order of adding decides.
    together.addEvent (juce::MidiMessage::noteOn (16, 81, (juce::uint8) 90), 20);
    f = frequencies (together);
    EXPECT_NEAR (f[19], 440.0, 1e-9);
    EXPECT_NEAR (f[20], 880.0, 1e-9) << "the later of two note-ons at one sample wins";
}

TEST_F (PitchFixture, SlicesSeeOnlyTheirOwnEvents)
{
    pitch.setMidiMode (true);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 70);
    midi.addEvent (juce::MidiMessage::noteOn (1, 81, (juce::uint8) 100), 130);

    // Event positions count from the start of the whole MIDI buffer, not of the slice: 70 is index
    // 6 in the slice from 64, and 130 is index 2 in the slice from 128. A note beyond the slice
    // must not act early, and one from an earlier slice must still hold.
    auto first = frequencies (midi, 0, 64);
    EXPECT_NEAR (first.back(), 8.1758, 1e-4);
    auto second = frequencies (midi, 64, 64);
    EXPECT_NEAR (second[5], 8.1758, 1e-4);
    EXPECT_NEAR (second[6], 220.0, 1e-9);
    auto third = frequencies (midi, 128, 64);
    EXPECT_NEAR (third[1], 220.0, 1e-9);
    EXPECT_NEAR (third[2], 880.0, 1e-9);
}

TEST_F (PitchFixture, LfoDepthIsInSemitones)
{
    pitch.setAmount (12.0);
    pitch.prepare (sampleRate, blockSize);
    modulation.clear();
    // A constant LFO of 1.0 shows the full depth: the default note 45 rises to 57, which is 220
    // Hz.
    juce::FloatVectorOperations::fill (modulation.getWritePointer (0), 1.0, blockSize);
    pitch.computeFrequencies (modulation, {}, 0, blockSize);
    EXPECT_NEAR (modulation.getSample (0, 0), 220.0, 1e-9) << "45 + 12 semitones is A3";
}

TEST (DryWetBlenderLaw, GainsAreEqualPowerAfterTheRamp)
{
    for (float mix : { 0.0f, 0.1f, 0.5f, 0.9f, 1.0f })
    {
        DryWetBlender blender;
        blender.setMix (mix);
        blender.prepare (1000.0, 32);

        juce::AudioBuffer<float> block (2, 32);
        suite::testing::fillConstant (block, 0, 1.0f);
        suite::testing::fillConstant (block, 1, -1.0f);
        // The dry copy must be taken before the block is changed, as blend mixes it back into that
        // same block.
        blender.storeDry (block);
        block.applyGain (0.5f); // stands in for the ring modulation
        blender.blend (block);

        // The squares of the two gains add up to 1. For a mix of 0.5 both are 0.7071, so the left
        // channel ends at 0.7071 + 0.5 * 0.7071 = 1.0607. Only the last sample is checked, when
        // the ramp is over; the opposite sign on the right shows that the channels' dry signals
        // are not swapped.
        const auto dry = std::sqrt (1.0f - mix);
        const auto wet = std::sqrt (mix);
        EXPECT_NEAR (block.getSample (0, 31), dry + 0.5f * wet, 1e-6f) << mix;
        EXPECT_NEAR (block.getSample (1, 31), -(dry + 0.5f * wet), 1e-6f) << mix;
    }
}
