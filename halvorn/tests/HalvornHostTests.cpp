// Halvorn in real hosts: the built LV2 bundle in an LV2 host on lilv, and the built
// standalone application on a JACK server. Expected outputs come from
// HalvornAudioProcessor run directly on the same input.

#include "HalvornAudioProcessor.h"
#include "Signals.h"
#include "StandaloneCaseRunner.h"

#include <gtest/gtest.h>

namespace
{
using namespace suite::hosts;
namespace P = HalvornParameters;
using Expect = StandaloneCase::Expect;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// After the first preparation the dry and wet gains ramp in over 20 ms.
constexpr int fadeInSamples = 960;

// Both sides run the same compiled code on the same samples.
constexpr float tolerance = 1.0e-6f;

// A differing transport must show clearly.
constexpr float clearlyDifferent = 0.05f;

juce::AudioBuffer<float> processorOutput (const HostScenario& s)
{
    return freshProcessorOutput<HalvornAudioProcessor> (s);
}

juce::MemoryBlock stateWith (const ParameterSettings& parameters)
{
    return freshProcessorState<HalvornAudioProcessor> (parameters);
}

juce::AudioBuffer<float> mainInput (const HostScenario& s)
{
    juce::AudioBuffer<float> main (1, s.input.getNumSamples());
    main.copyFrom (0, 0, s.input, 0, 0, s.input.getNumSamples());
    return main;
}

//==============================================================================
// LV2: parameter settings whose output must be the processor's own.
class HalvornLv2Settings : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P (HalvornLv2Settings, GiveTheProcessorsOutput)
{
    const auto s = noiseScenarioWith<HalvornAudioProcessor> (GetParam());
    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    const auto expected = processorOutput (s);

    ASSERT_EQ (lv2.getNumChannels(), 1);
    EXPECT_LE (maxDifference (lv2, 0, expected, 0, lv2.getNumSamples()), tolerance);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, HalvornLv2Settings,
    ::testing::Values (
        SettingsCase { "Defaults", {} },
        SettingsCase { "GainAndPitch", { { P::outputGain, -6.0f }, { P::modulatorFrequency, 60.5f } } },
        SettingsCase { "SideChainCarrier", { { P::sideChain, 1.0f }, { P::dryWet, 0.8f } } },
        SettingsCase { "FreeLfo", { { P::lfoAmount, 12.0f }, { P::lfoRate, 7.0f }, { P::waveform, 1.0f } } },
        SettingsCase { "RestoredState",
                       { { P::dryWet, 0.3f }, { P::modulatorFrequency, 50.0f }, { P::outputGain, -3.0f } },
                       true }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// LV2: "DW" 0 leaves only the dry signal, however the host sets it.
class HalvornLv2DryOnly : public ::testing::TestWithParam<bool>
{
};

TEST_P (HalvornLv2DryOnly, PassesTheInputUnchanged)
{
    auto s = noiseScenario();
    if (GetParam())
        s.state = stateWith ({ { P::dryWet, 0.0f } });
    else
        s.parameters = { { P::dryWet, 0.0f } };

    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);

    EXPECT_LE (maxDifference (lv2, fadeInSamples, mainInput (s), fadeInSamples, lv2.getNumSamples() - fadeInSamples),
               tolerance);
}

INSTANTIATE_TEST_SUITE_P (Ways, HalvornLv2DryOnly, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "ThroughState" : "ThroughPatchSet"; });

TEST (HalvornLv2, SavesTheStateItWasGiven)
{
    const auto blob = stateWith ({ { P::dryWet, 0.25f }, { P::sync, 1.0f }, { P::lfoTime, 11.0f } });
    const auto plugin = builtLv2Plugin();

    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, blockSize });
    host.restoreState (juceLv2State (plugin.uri, blob));

    EXPECT_EQ (juceStateBlob (plugin.uri, host.saveState()), blob);
}

//==============================================================================
// LV2: MIDI note-ons with "MIDI" on. Wet only, on a constant input, so the output
// is the carrier itself.
struct MidiCase
{
    const char* name;
    std::vector<std::pair<int, int>> notes; // frame, note number
};

void PrintTo (const MidiCase& c, std::ostream* os)
{
    *os << c.name;
}

class HalvornLv2Midi : public ::testing::TestWithParam<MidiCase>
{
};

TEST_P (HalvornLv2Midi, NoteOnChangesTheCarrierAtItsFrame)
{
    auto s = noiseScenario();
    suite::testing::fillConstant (s.input, 0, 0.5f);
    s.parameters = { { P::pitchFromMidi, 1.0f }, { P::dryWet, 1.0f } };

    for (const auto& [frame, note] : GetParam().notes)
    {
        s.midi.push_back ({ frame, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
        s.midi.push_back ({ frame + 40, juce::MidiMessage::noteOff (1, note) });
    }

    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    EXPECT_LE (maxDifference (lv2, 0, processorOutput (s), 0, lv2.getNumSamples()), tolerance);

    // Without note k (and those after it) the output is the same up to its frame: a
    // note-on sets the step after its own sample, so the carrier departs on the
    // note's frame or the next one, and not a sample sooner.
    for (std::size_t k = 0; k < GetParam().notes.size(); ++k)
    {
        auto without = s;
        without.midi.resize (2 * k);
        const auto frame = GetParam().notes[k].first;
        const auto departure = firstDifference (lv2, processorOutput (without), tolerance);

        EXPECT_GE (departure, frame) << "note " << k;
        EXPECT_LE (departure, frame + 1) << "note " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, HalvornLv2Midi,
                          ::testing::Values (MidiCase { "MidBlock", { { 3 * blockSize + 77, 69 } } },
                                             MidiCase { "FirstFrameOfABlock", { { 4 * blockSize, 81 } } },
                                             MidiCase { "LastFrameOfABlock", { { 5 * blockSize - 1, 57 } } },
                                             MidiCase { "SeveralInOneBlock",
                                                        { { 6 * blockSize + 10, 60 },
                                                          { 6 * blockSize + 120, 72 },
                                                          { 9 * blockSize + 200, 48 } } }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// LV2: "SYNC" on, with the host's tempo and position as time:Position atoms.
struct SyncCase
{
    const char* name;
    Transport transport;
    float lfoTime; // "TIME" index
    float waveform;
};

void PrintTo (const SyncCase& c, std::ostream* os)
{
    *os << c.name;
}

class HalvornLv2Sync : public ::testing::TestWithParam<SyncCase>
{
};

TEST_P (HalvornLv2Sync, LfoFollowsTheHostTransport)
{
    const auto& c = GetParam();
    auto s = noiseScenario();
    s.transport = c.transport;
    s.parameters = { { P::sync, 1.0f },
                     { P::lfoAmount, 24.0f },
                     { P::lfoTime, c.lfoTime },
                     { P::waveform, c.waveform },
                     { P::dryWet, 1.0f } };

    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    EXPECT_LE (maxDifference (lv2, 0, processorOutput (s), 0, lv2.getNumSamples()), tolerance);

    // Another position (or, stopped, another tempo) sounds different, so the match
    // above shows the host's transport reached the LFO.
    auto elsewhere = s;
    if (c.transport.playing)
        elsewhere.transport->ppqAtStart += 0.25 * P::noteDivisionBeats ((int) c.lfoTime);
    else
        elsewhere.transport->bpm *= 1.5;

    EXPECT_GT (maxDifference (lv2, 0, processorOutput (elsewhere), 0, lv2.getNumSamples()), clearlyDifferent);
}

INSTANTIATE_TEST_SUITE_P (Cases, HalvornLv2Sync,
                          ::testing::Values (SyncCase { "QuarterNotesAt120", { 120.0, 2.5, true }, 12.0f, 0.0f },
                                             SyncCase { "WholeNotesAt93", { 93.5, 7.25, true }, 18.0f, 2.0f },
                                             SyncCase { "SixteenthTripletsAt150", { 150.0, 1.1, true }, 7.0f, 1.0f },
                                             SyncCase { "EighthsStoppedAt140", { 140.0, 3.0, false }, 9.0f, 0.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The standalone application on JACK: the settings file sets the state, our client
// plays noise into Halvorn:in_1 and records Halvorn:out_1.
class HalvornStandalone : public ::testing::TestWithParam<StandaloneCase>
{
};

TEST_P (HalvornStandalone, ProcessesWhatItIsPlayed)
{
    // The carrier has run since the application started. At 110 Hz it repeats every
    // 75 blocks of 256 samples at 48 kHz (44 cycles), so one of 75 consecutive counts
    // of preceding silent blocks gives its phase; from 4 blocks on the fade-in is over.
    StandaloneCheck check;
    check.maxSilentBlocks = 4 + 74;
    runStandaloneCase<HalvornAudioProcessor> (GetParam(), check);
}

INSTANTIATE_TEST_SUITE_P (Cases, HalvornStandalone,
                          ::testing::Values (StandaloneCase { "DryOnly", { { P::dryWet, 0.0f } }, Expect::input },
                                             StandaloneCase { "Defaults", {}, Expect::processorOutput }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

//==============================================================================
// The standalone application's JACK MIDI input: with "MIDI" on, a note sent into
// Halvorn:midi_in moves the carrier to the note at the note's own frame, in the
// block it arrives in.
namespace sine
{
// A sine keeps s[n - 1] + s[n + 1] = 2 cos(w) s[n]: cos(w) fitted over [from, to).
double fitCosine (const float* s, int from, int to)
{
    double num = 0.0, den = 0.0;
    for (int n = from + 1; n < to - 1; ++n)
    {
        num += ((double) s[n - 1] + s[n + 1]) * s[n];
        den += 2.0 * (double) s[n] * s[n];
    }
    return num / den;
}

double frequency (double cosine, double rate)
{
    return std::acos (cosine) * rate / juce::MathConstants<double>::twoPi;
}

// The first sample from `from` on that the relation with cos(w) no longer gives.
int firstDeparture (const float* s, int from, int to, double cosine, double tolerance)
{
    for (int n = from + 1; n < to - 1; ++n)
        if (std::abs ((double) s[n - 1] + s[n + 1] - 2.0 * cosine * s[n]) > tolerance)
            return n + 1;
    return -1;
}
} // namespace sine

TEST (HalvornStandaloneMidi, NotesMoveTheCarrierAtTheirFrames)
{
    auto options = builtStandalone (stateWith ({ { P::pitchFromMidi, 1.0f }, { P::dryWet, 1.0f } }));
    options.midiInput = true;
    StandaloneSession session (options);

    // Silence, then a constant the carrier multiplies: the first sound shows the
    // server's latency, a whole number of blocks (the carrier may start near zero).
    // Two notes, each mid-block: A3, then A5.
    constexpr int stepFrame = 8 * blockSize, length = 40 * blockSize;
    constexpr int firstNoteFrame = 10 * blockSize + 31, noteFrame = 20 * blockSize + 77;
    juce::AudioBuffer<float> input (1, length);
    input.clear();
    for (int i = stepFrame; i < length; ++i)
        input.setSample (0, i, 0.5f);

    const auto recorded = session.play (input,
                                        { { firstNoteFrame, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) },
                                          { noteFrame, juce::MidiMessage::noteOn (1, 81, (juce::uint8) 100) } },
                                        length);
    const auto* out = recorded.getReadPointer (0);

    auto firstSound = stepFrame;
    while (firstSound < length && std::abs (out[firstSound]) < 1.0e-3f)
        ++firstSound;
    ASSERT_LT (firstSound, firstNoteFrame) << "no sound before the first note";
    const auto latency = (firstSound - stepFrame) / blockSize * blockSize;

    // From the second note's frame (or the next, as the processor takes a note-on)
    // the carrier leaves 220 Hz for 880 Hz.
    const auto before = sine::fitCosine (out, firstNoteFrame + latency + 8, noteFrame);
    EXPECT_NEAR (sine::frequency (before, sampleRate), 220.0, 0.01);

    const auto departure = sine::firstDeparture (out, firstNoteFrame + latency + 8, length, before, 1.0e-4);
    EXPECT_GE (departure, noteFrame + latency) << "latency " << latency;
    EXPECT_LE (departure, noteFrame + latency + 1) << "latency " << latency;

    const auto after = sine::fitCosine (out, noteFrame + latency + 8, length);
    EXPECT_NEAR (sine::frequency (after, sampleRate), 880.0, 0.01);
}
