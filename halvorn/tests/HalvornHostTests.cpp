// Halvorn in real hosts: the built LV2 bundle in an LV2 host on lilv, and the built
// standalone application on a JACK server. Expected outputs come from
// HalvornAudioProcessor run directly on the same input: made by the plug-in factory
// as the plug-in wrappers make it for the LV2 cases, constructed as the standalone
// application has it for the standalone ones.

#include "HalvornAudioProcessor.h"
#include "NsmServer.h"
#include "Signals.h"
#include "StandaloneCaseRunner.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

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

// The processor the LV2 and VST3 wrappers play: the factory's, told which wrapper
// asks for it.
std::unique_ptr<juce::AudioProcessor> pluginProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

juce::AudioBuffer<float> processorOutput (const HostScenario& s)
{
    auto processor = pluginProcessor();
    return renderWithProcessor (*processor, s);
}

juce::MemoryBlock stateWith (const ParameterSettings& parameters)
{
    return freshProcessorState<HalvornAudioProcessor> (parameters);
}

// The plug-in's audio inputs in port order: left, right, side chain.
constexpr int sideChainChannel = 2;

// Independent noise on each of the three inputs.
HostScenario pluginNoiseScenario()
{
    auto s = noiseScenario (sampleRate, blockSize);
    juce::AudioBuffer<float> input (3, s.input.getNumSamples());
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        suite::testing::fillNoise (input, ch, 31 + ch);
    s.input = input;
    return s;
}

HostScenario pluginScenarioWith (const SettingsCase& row)
{
    auto s = pluginNoiseScenario();
    if (row.throughState)
        s.state = stateWith (row.parameters);
    else
        s.parameters = row.parameters;
    return s;
}

juce::AudioBuffer<float> mainInput (const HostScenario& s)
{
    juce::AudioBuffer<float> main (2, s.input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        main.copyFrom (ch, 0, s.input, ch, 0, s.input.getNumSamples());
    return main;
}

//==============================================================================
// LV2: parameter settings whose output must be the processor's own.
class HalvornLv2Settings : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P (HalvornLv2Settings, GiveTheProcessorsOutput)
{
    const auto s = pluginScenarioWith (GetParam());
    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    const auto expected = processorOutput (s);

    ASSERT_EQ (lv2.getNumChannels(), 2);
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
    auto s = pluginNoiseScenario();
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
    host.restoreState (lv2StateFor (plugin.uri, blob));

    EXPECT_EQ (stateBlobFromLv2 (plugin.uri, host.saveState()), blob);
}

//==============================================================================
// The LV2 description a host wires the plug-in by: a stereo main bus in and out, so
// a stereo track's two channels are both modulated, and a side chain marked as one
// (a host then routes nothing to it unasked) and optional (a host may leave it
// unconnected).
TEST (HalvornLv2, DescribesAStereoMainBusAndAnOptionalSideChain)
{
    const auto plugin = builtLv2Plugin();
    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, blockSize });
    const auto mainGroup = host.getMainInputGroup();
    ASSERT_FALSE (mainGroup.empty());

    const std::string core = "http://lv2plug.in/ns/lv2core#";
    std::vector<std::string> mainInputs, sideChains, outputs;
    for (const auto& port : host.describePorts())
    {
        if (! port.isAudio)
            continue;
        const auto has = [&] (const char* property) {
            return std::find (port.properties.begin(), port.properties.end(), core + property) != port.properties.end();
        };

        if (! port.isInput)
        {
            outputs.push_back (port.symbol);
            EXPECT_FALSE (has ("connectionOptional")) << port.symbol;
        }
        else if (port.group == mainGroup)
        {
            mainInputs.push_back (port.symbol);
            EXPECT_FALSE (has ("isSideChain")) << port.symbol;
            EXPECT_FALSE (has ("connectionOptional")) << port.symbol;
        }
        else
        {
            sideChains.push_back (port.symbol);
            EXPECT_TRUE (has ("isSideChain")) << port.symbol;
            EXPECT_TRUE (has ("connectionOptional")) << port.symbol;
        }
    }

    EXPECT_EQ (mainInputs, (std::vector<std::string> { "audio_in_1", "audio_in_2" }));
    EXPECT_EQ (sideChains, (std::vector<std::string> { "audio_in_3" }));
    EXPECT_EQ (outputs, (std::vector<std::string> { "audio_out_1", "audio_out_2" }));
}

// Each output channel is its own input channel modulated: no channel is lost to the
// side chain or copied from the other.
TEST (HalvornLv2, ModulatesEachChannelOfAStereoInput)
{
    auto s = pluginNoiseScenario();
    s.parameters = { { P::dryWet, 1.0f } };
    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    ASSERT_EQ (lv2.getNumChannels(), 2);

    // Wet only, the carrier is the output over the input, alike on both channels.
    int compared = 0;
    for (int i = fadeInSamples; i < lv2.getNumSamples(); ++i)
    {
        const auto left = s.input.getSample (0, i), right = s.input.getSample (1, i);
        if (std::abs (left) < 0.05f || std::abs (right) < 0.05f)
            continue;
        ASSERT_NEAR (lv2.getSample (0, i) / left, lv2.getSample (1, i) / right, 1.0e-3f) << "sample " << i;
        ++compared;
    }
    EXPECT_GT (compared, 1000);
    EXPECT_GT (lv2.getRMSLevel (1, fadeInSamples, lv2.getNumSamples() - fadeInSamples), 0.05f);
}

// A host that leaves the optional side chain unconnected: the plug-in plays as with
// a silent side chain, the carrier too when it is the side chain.
TEST (HalvornLv2, PlaysWithTheSideChainLeftUnconnected)
{
    for (const auto sideChainCarrier : { false, true })
    {
        SCOPED_TRACE (sideChainCarrier ? "side-chain carrier" : "sine carrier");
        auto s = pluginNoiseScenario();
        s.parameters = { { P::sideChain, sideChainCarrier ? 1.0f : 0.0f }, { P::dryWet, 0.8f } };
        const auto lv2 = renderInLv2Host (builtLv2Plugin(), s, true);

        auto silentSideChain = s;
        silentSideChain.input.clear (sideChainChannel, 0, s.input.getNumSamples());
        EXPECT_LE (maxDifference (lv2, 0, processorOutput (silentSideChain), 0, lv2.getNumSamples()), tolerance);
    }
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
    auto s = pluginNoiseScenario();
    suite::testing::fillConstant (s.input, 0, 0.5f);
    suite::testing::fillConstant (s.input, 1, 0.5f);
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
    auto s = pluginNoiseScenario();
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

INSTANTIATE_TEST_SUITE_P (
    Cases, HalvornLv2Sync,
    ::testing::Values (SyncCase { "QuarterNotesAt120", { 120.0, 2.5, true }, 12.0f, 0.0f },
                       SyncCase { "WholeNotesAt93", { 93.5, 7.25, true }, 18.0f, 2.0f },
                       SyncCase { "SixteenthTripletsAt150", { 150.0, 1.1, true }, 7.0f, 1.0f },
                       SyncCase { "EighthsStoppedAt140", { 140.0, 3.0, false }, 9.0f, 0.0f },
                       // As Ardour 7.3 sends the position: once, as bar and beat.
                       SyncCase { "ArdourQuarterNotesAt90", { 90.0, 2.5, true, 4.0f, true }, 12.0f, 4.0f },
                       SyncCase { "ArdourWaltzHalvesAt120", { 120.0, 7.25, true, 3.0f, true }, 15.0f, 1.0f },
                       SyncCase { "ArdourStoppedAt90", { 90.0, 5.0, false, 4.0f, true }, 12.0f, 0.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The VST3 build, as a host first sees it: the stereo main bus beside the mono side
// chain (the framework's wrapper declares every input bus after the first an
// auxiliary one, which is how a VST3 host tells a side chain).
TEST (HalvornVst3, StartsWithAStereoMainBusBesideAMonoSideChain)
{
    const auto instance = builtVst3 (sampleRate, blockSize);
    ASSERT_EQ (instance->getBusCount (true), 2);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 1), juce::AudioChannelSet::mono());
    EXPECT_EQ (instance->getBus (true, 1)->getName(), "SideChain");
}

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

// The server's cycle as the session starts, or changed while the application runs,
// as PipeWire changes its quantum: longer than the size the framework's JACK device
// was opened with, and shorter. Each note must arrive once, at its own frame.
class HalvornStandaloneMidi : public ::testing::TestWithParam<int>
{
};

TEST_P (HalvornStandaloneMidi, NotesMoveTheCarrierAtTheirFrames)
{
    const auto cycle = GetParam();
    auto options = builtStandalone (stateWith ({ { P::pitchFromMidi, 1.0f }, { P::dryWet, 1.0f } }));
    options.midiInput = true;
    StandaloneSession session (options);
    if (cycle != options.blockSize)
        session.setBufferSize (cycle);

    // Silence, then a constant the carrier multiplies: the first sound shows the
    // server's latency, a whole number of cycles (the carrier may start near zero).
    // Two notes, each late in a cycle of 1024 frames (in its third and fourth quarter),
    // so that one read in an earlier quarter arrives early: A3, then A5.
    constexpr int stepFrame = 4096, firstNoteFrame = stepFrame + 3 * 1024 + 543;
    constexpr int noteFrame = stepFrame + 7 * 1024 + 845;
    constexpr int length = noteFrame + 4096;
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
    const auto latency = (firstSound - stepFrame) / cycle * cycle;

    // From the second note's frame (or the next, as the processor takes a note-on)
    // the carrier leaves 220 Hz for 880 Hz, and not before: a note that arrived
    // twice, or early, would move it sooner.
    const auto before = sine::fitCosine (out, firstNoteFrame + latency + 8, noteFrame);
    EXPECT_NEAR (sine::frequency (before, sampleRate), 220.0, 0.01);

    const auto departure = sine::firstDeparture (out, firstNoteFrame + latency + 8, length, before, 1.0e-4);
    EXPECT_GE (departure, noteFrame + latency) << "latency " << latency;
    EXPECT_LE (departure, noteFrame + latency + 1) << "latency " << latency;

    const auto after = sine::fitCosine (out, noteFrame + latency + 8, length);
    EXPECT_NEAR (sine::frequency (after, sampleRate), 880.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Cycles, HalvornStandaloneMidi, ::testing::Values (blockSize, 1024, 64),
                          [] (const auto& info) { return "Of" + std::to_string (info.param) + "Frames"; });

//==============================================================================
// The standalone application's JACK transport: with "SYNC" on, the LFO follows the
// tempo and position of a JACK timebase master, and its fallback tempo without one.
// A square LFO over quarter notes moves the carrier between two pitches every half
// beat; those moves are found in the output.
namespace square
{
// Every frame from which the sine of the stretch before no longer continues. The
// sine is fitted over 48 frames; one that the stretch itself departs from held a
// change (the first stretch can), fits neither pitch, and may depart from the sound
// a few frames before the change: it gives no change, and the search goes on from
// there.
std::vector<int> pitchChanges (const float* s, int from, int to)
{
    constexpr int fitted = 48;
    std::vector<int> changes;
    for (auto start = from; start + 64 < to;)
    {
        const auto cosine = sine::fitCosine (s, start, start + fitted);
        const auto departure = sine::firstDeparture (s, start, to, cosine, 1.0e-3);
        if (departure < 0)
            break;
        if (departure >= start + fitted)
            changes.push_back (departure);
        start = departure + 8;
    }
    return changes;
}
} // namespace square

// Also on a server whose cycle grew past the one the application started with: each
// chunk of the cycle the processor gets has its own position.
class HalvornStandaloneTransport : public ::testing::TestWithParam<int>
{
};

TEST_P (HalvornStandaloneTransport, LfoFollowsTheJackTimebaseMaster)
{
    auto options = builtStandalone (stateWith ({ { P::sync, 1.0f },
                                                 { P::lfoTime, 12.0f }, // "1/4"
                                                 { P::waveform, 4.0f }, // "Square"
                                                 { P::lfoAmount, 12.0f },
                                                 { P::modulatorFrequency, 81.0f },
                                                 { P::dryWet, 1.0f } }));
    StandaloneSession session (options);
    auto& probe = session.getProbe();
    if (GetParam() != options.blockSize)
        session.setBufferSize (GetParam());

    // Silence, then a constant the carrier multiplies: the first sound shows the
    // server's latency, a whole number of cycles.
    constexpr int stepFrame = 4096, length = 80000;
    juce::AudioBuffer<float> input (1, length);
    input.clear();
    for (int i = stepFrame; i < length; ++i)
        input.setSample (0, i, 0.5f);

    struct Take
    {
        std::vector<int> changes; // output frames
        int latency = 0;
        std::int64_t transportFrame = 0;
        bool rolling = false;
    };
    const auto record = [&]
    {
        const auto recorded = session.play (input, length);
        const auto* out = recorded.getReadPointer (0);
        Take take;
        auto firstSound = stepFrame;
        while (firstSound < length && std::abs (out[firstSound]) < 1.0e-3f)
            ++firstSound;
        take.latency = (firstSound - stepFrame) / blockSize * blockSize;
        take.changes = square::pitchChanges (out, firstSound + blockSize, length);
        std::tie (take.transportFrame, take.rolling) = probe.transportAtRecordingStart();
        return take;
    };
    // A master gives the position in whole ticks (1920 to the beat here, as Ardour
    // does), so a block's position may be up to a tick early. A change is found a
    // few frames late now and then (runs have shown up to 7); half a millisecond
    // allows for that and still tells a block's offset in its cycle (256 frames and
    // more) or another tempo (thousands of frames) apart.
    const auto tickFrames = [] (double bpm) { return 60.0 / bpm * sampleRate / 1920.0; };
    constexpr double foundWithin = 24.0;
    // The transport starts and stops from the next cycle on, after its sync callbacks.
    const auto waitUntilRolling = [&] (bool rolling)
    {
        for (int i = 0; i < 500 && probe.transportRolling() != rolling; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_EQ (probe.transportRolling(), rolling) << "the transport did not start or stop within 5 s";
    };
    const auto expectSpacing = [] (const Take& take, double bpm, double tolerance, const char* what)
    {
        const auto halfBeat = 0.5 * 60.0 / bpm * sampleRate;
        ASSERT_GE (take.changes.size(), 3u) << what;
        for (std::size_t k = 1; k < take.changes.size(); ++k)
            EXPECT_NEAR (take.changes[k] - take.changes[k - 1], halfBeat, tolerance) << what << ", change " << k;
    };

    // No master: the fallback tempo, 120 BPM.
    const auto free = record();
    EXPECT_FALSE (free.rolling);
    expectSpacing (free, 120.0, foundWithin, "without a master");

    // A master at 90 BPM in 3/4, rolling from bar 1: the LFO's tempo, and its phase,
    // which lines up with the transport's half beats. The application processes the
    // probe's signal in the cycle the probe plays it, so an output frame was made at
    // the transport frame of its input frame.
    probe.becomeTimebaseMaster (90.0, 3.0, 4.0);
    probe.startTransportFromZero();
    waitUntilRolling (true);
    const auto rolling = record();
    EXPECT_TRUE (rolling.rolling);
    const auto tolerance = tickFrames (90.0) + foundWithin;
    expectSpacing (rolling, 90.0, tolerance, "rolling at 90 BPM");
    for (auto change : rolling.changes)
    {
        const auto transportFrame = rolling.transportFrame + change - rolling.latency;
        const auto intoHalfBeat = (double) (transportFrame % 16000);
        EXPECT_LE (std::min (intoHalfBeat, 16000.0 - intoHalfBeat), tolerance)
            << "change at output frame " << change << ", transport frame " << transportFrame;
    }

    // Stopped: the position no longer moves, and the LFO runs on at the last tempo
    // (one that took the stopped position as playing would stand still).
    probe.stopTransport();
    waitUntilRolling (false);
    const auto stopped = record();
    EXPECT_FALSE (stopped.rolling);
    expectSpacing (stopped, 90.0, foundWithin, "stopped");
}

INSTANTIATE_TEST_SUITE_P (Cycles, HalvornStandaloneTransport, ::testing::Values (blockSize, 1024),
                          [] (const auto& info) { return "Of" + std::to_string (info.param) + "Frames"; });

//==============================================================================
// The JACK server goes away under the running application: it says so in a window
// of its own, and runs on (its main window stays).
TEST (HalvornStandaloneDevice, ALostJackServerIsReportedAndNothingCrashes)
{
    StandaloneSession session (builtStandalone (stateWith ({})));
    session.stopServer();

    EXPECT_TRUE (session.showsWindow ("Halvorn: audio stopped")) << session.logs();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    EXPECT_TRUE (session.applicationRunning()) << session.logs();
    EXPECT_TRUE (session.showsWindow ("Halvorn")) << session.logs();
}

//==============================================================================
// Under a session manager (ours, in the test): the application keeps its state and
// audio settings in the session, written on "save" and back on the next "open"; the
// musician's own settings file is only read, to start a new session from. The
// application has no remote control, so what changes between the two opens is the
// musician's own settings: the second open must not take them.
TEST (HalvornStandaloneSession, SavedInTheSessionAndBackOnTheNextOpen)
{
    using namespace std::chrono_literals;
    TempDirectory sessions ("halvorn-session");
    const auto clientPath = sessions.getPath() + "/Halvorn.nTEST";

    // The output gain, dry only, on a constant past the server's latency.
    const auto gainHeard = [] (StandaloneSession& session)
    {
        constexpr int length = 8192;
        juce::AudioBuffer<float> input (1, length);
        juce::FloatVectorOperations::fill (input.getWritePointer (0), 0.5f, length);
        return session.play (input, length).getMagnitude (0, length / 2, length / 2) / 0.5f;
    };
    const auto quiet = juce::Decibels::decibelsToGain (-12.0f);

    {
        // A new session starts from the musician's settings (-12 dB) and saves them.
        NsmServer manager (clientPath);
        auto options = builtStandalone (stateWith ({ { P::dryWet, 0.0f }, { P::outputGain, -12.0f } }));
        options.environment = { "NSM_URL=" + manager.url() };
        StandaloneSession session (options);

        std::string message;
        ASSERT_TRUE (manager.waitForAnswer ("/nsm/client/open", 10s, &message)) << message;
        EXPECT_EQ (manager.announcedName(), "Halvorn :");
        EXPECT_NEAR (gainHeard (session), quiet, 1.0e-4f);

        const auto own = juce::File (session.userSettingsFile()).loadFileAsString();
        EXPECT_TRUE (manager.save (10s, &message)) << message;
        EXPECT_TRUE (session.quitApplication()) << session.logs();
        EXPECT_EQ (juce::File (session.userSettingsFile()).loadFileAsString(), own)
            << "the musician's own settings were written";
    }
    ASSERT_TRUE (juce::File (clientPath + "/Halvorn.settings").existsAsFile());

    {
        // The musician's own settings now say 0 dB; the session still says -12 dB.
        NsmServer manager (clientPath);
        auto options = builtStandalone (stateWith ({ { P::dryWet, 0.0f }, { P::outputGain, 0.0f } }));
        options.environment = { "NSM_URL=" + manager.url() };
        StandaloneSession session (options);

        std::string message;
        ASSERT_TRUE (manager.waitForAnswer ("/nsm/client/open", 10s, &message)) << message;
        EXPECT_NEAR (gainHeard (session), quiet, 1.0e-4f) << "the session's state did not come back";
    }
}
