// Quarnel in real hosts: the built LV2 bundle in an LV2 host on lilv, and the built
// standalone application on a JACK server. Expected outputs come from
// QuarnelAudioProcessor run directly on the same input.

#include "QuarnelAudioProcessor.h"
#include "Signals.h"
#include "StandaloneCaseRunner.h"

#include <gtest/gtest.h>

namespace
{
using namespace suite::hosts;
namespace P = QuarnelParameters;
using Expect = StandaloneCase::Expect;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Both sides run the same compiled code on the same samples.
constexpr float tolerance = 1.0e-6f;

const ParameterSettings aliasingSquarePost { { P::degradationType, 2.0f },
                                             { P::subsamplingFactor, 6.0f },
                                             { P::waveform, (float) P::square },
                                             { P::preModulation, 1.0f },
                                             { P::rate, 220.0f },
                                             { P::cutoff, 0.3f },
                                             { P::dryWet, 0.8f } };

juce::AudioBuffer<float> processorOutput (const HostScenario& s)
{
    return freshProcessorOutput<QuarnelAudioProcessor> (s);
}

juce::MemoryBlock stateWith (const ParameterSettings& parameters)
{
    return freshProcessorState<QuarnelAudioProcessor> (parameters);
}

//==============================================================================
class QuarnelLv2Settings : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P (QuarnelLv2Settings, GiveTheProcessorsOutput)
{
    const auto s = noiseScenarioWith<QuarnelAudioProcessor> (GetParam());
    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    const auto expected = processorOutput (s);

    ASSERT_EQ (lv2.getNumChannels(), 2);
    EXPECT_LE (maxDifference (lv2, 0, expected, 0, lv2.getNumSamples()), tolerance);
}

INSTANTIATE_TEST_SUITE_P (Cases, QuarnelLv2Settings,
                          ::testing::Values (SettingsCase { "Defaults", {} },
                                             SettingsCase { "AliasingSquarePost", aliasingSquarePost },
                                             SettingsCase { "QuantisedSawtooth",
                                                            { { P::degradationType, 1.0f },
                                                              { P::bitDepth, 4.0f },
                                                              { P::waveform, (float) P::sawtooth },
                                                              { P::inputGain, 30.0f } } },
                                             SettingsCase { "RestoredState", aliasingSquarePost, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (QuarnelLv2, SavesTheStateItWasGiven)
{
    const auto blob = stateWith (aliasingSquarePost);
    const auto plugin = builtLv2Plugin();

    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, blockSize });
    host.restoreState (lv2StateFor (plugin.uri, blob));

    EXPECT_EQ (stateBlobFromLv2 (plugin.uri, host.saveState()), blob);
}

//==============================================================================
// LV2: notes sent at exact frames with hold off. The oscillator takes every event
// of a block before rendering it, so a note acts from the start of the block it
// arrives in: a switch on or off at its first frame, a new pitch from the phase
// step after it.
struct MidiCase
{
    const char* name;
    std::vector<std::pair<int, juce::MidiMessage>> events; // frame, message
};

void PrintTo (const MidiCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuarnelLv2Midi : public ::testing::TestWithParam<MidiCase>
{
};

TEST_P (QuarnelLv2Midi, EventsActFromTheStartOfTheirBlock)
{
    auto s = noiseScenario();
    s.parameters = { { P::midiHold, 0.0f }, { P::dryWet, 1.0f } };
    for (const auto& [frame, message] : GetParam().events)
        s.midi.push_back ({ frame, message });

    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    EXPECT_LE (maxDifference (lv2, 0, processorOutput (s), 0, lv2.getNumSamples()), tolerance);

    // Without the first event the output is the same up to the start of its block,
    // and differs from there on.
    auto without = s;
    without.midi.erase (without.midi.begin());
    const auto frame = GetParam().events.front().first;
    const auto blockStart = frame - frame % blockSize;
    const auto departure = firstDifference (lv2, processorOutput (without), tolerance);
    EXPECT_GE (departure, blockStart);
    EXPECT_LE (departure, blockStart + 1);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, QuarnelLv2Midi,
    ::testing::Values (MidiCase { "NoteMidBlock", { { 3 * blockSize + 77, juce::MidiMessage::noteOn (1, 69, 0.8f) } } },
                       MidiCase { "NoteOnLastFrame",
                                  { { 5 * blockSize - 1, juce::MidiMessage::noteOn (1, 45, 0.8f) } } },
                       MidiCase { "NoteOffSwitchesOff",
                                  { { 4 * blockSize + 10, juce::MidiMessage::noteOff (1, 60) },
                                    { 9 * blockSize + 200, juce::MidiMessage::noteOn (1, 72, 0.5f) } } },
                       MidiCase { "PitchWheel", { { 6 * blockSize, juce::MidiMessage::pitchWheel (1, 81) } } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The standalone application on JACK: the settings file sets the state, our client
// plays stereo noise into Quarnel:in_1/in_2 and records Quarnel:out_1/out_2.
class QuarnelStandalone : public ::testing::TestWithParam<StandaloneCase>
{
};

TEST_P (QuarnelStandalone, ProcessesWhatItIsPlayed)
{
    // The oscillator has run since the application started, for a time the test
    // cannot know. At 375 Hz its single-precision phase steps by exactly 2^-7 at
    // 48 kHz, so it is back at the same value, to the bit, at the start of every
    // 256-sample block, however many the application has played: the processor here
    // gives the same output after any count of silent blocks. At the default 500 Hz
    // the phase gathers roundings with the time the application has run (after 16 s
    // of silence the output differs by 0.01 from that after 4 blocks), and a slow
    // start on a busy machine took the match past any fixed allowance.
    StandaloneCheck check;
    check.channels = 2;
    if (GetParam().expect == Expect::processorOutput)
    {
        const auto state = freshProcessorState<QuarnelAudioProcessor> (GetParam().parameters);
        const auto create = [] { return std::unique_ptr<juce::AudioProcessor> (new QuarnelAudioProcessor()); };
        juce::AudioBuffer<float> noise (2, 16 * check.blockSize);
        suite::testing::fillNoise (noise, 0, 5);
        suite::testing::fillNoise (noise, 1, 6);
        const auto soon = outputAfterSilence (create, state, noise, check.sampleRate, check.blockSize, 4);
        const auto late = outputAfterSilence (create, state, noise, check.sampleRate, check.blockSize, 4 + 3 * 1000);
        ASSERT_EQ (maxDifference (soon, 0, late, 0, noise.getNumSamples()), 0.0f) << "the carrier's phase drifts";
    }
    runStandaloneCase<QuarnelAudioProcessor> (GetParam(), check);
}

INSTANTIATE_TEST_SUITE_P (Cases, QuarnelStandalone,
                          ::testing::Values (StandaloneCase { "DryOnly", { { P::dryWet, 0.0f } }, Expect::input },
                                             StandaloneCase { "DefaultsWithAnExactCarrier",
                                                              { { P::rate, 375.0f } },
                                                              Expect::processorOutput }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

//==============================================================================
// The standalone application's JACK MIDI input: with "Midi active" on and hold off,
// a note-off sent into Quarnel:midi_in switches the oscillator off and a note-on
// switches it on again, each from the start of the block it arrives in. Half dry,
// so the input in the recording shows the server's latency, and what the
// oscillator adds is what the dry part leaves.
TEST (QuarnelStandaloneMidi, NotesSwitchTheOscillatorFromTheirBlock)
{
    auto options = builtStandalone (stateWith ({ { P::midiHold, 0.0f }, { P::dryWet, 0.5f } }));
    options.numInputs = options.numOutputs = 2;
    options.midiInput = true;
    StandaloneSession session (options);

    constexpr int length = 48 * blockSize, maxLatency = 4 * blockSize;
    constexpr int offFrame = 12 * blockSize + 30, onFrame = 30 * blockSize + 100;
    constexpr int offBlock = offFrame - offFrame % blockSize, onBlock = onFrame - onFrame % blockSize;
    juce::AudioBuffer<float> input (2, length);
    suite::testing::fillNoise (input, 0, 5);
    suite::testing::fillNoise (input, 1, 6);

    const auto recorded = session.play (
        input,
        { { offFrame, juce::MidiMessage::noteOff (1, 60) }, { onFrame, juce::MidiMessage::noteOn (1, 69, 0.8f) } },
        length + maxLatency);
    const auto latency = findLatency (input, recorded, maxLatency);

    // The output less the input scaled as the dry part scales it, fitted while the
    // oscillator is off: the carrier's filter rings out within the note-off's block,
    // and the degrader leaves a floor near 0.0015.
    const auto* x = input.getReadPointer (0);
    const auto* y = recorded.getReadPointer (0) + latency;
    double xy = 0.0, xx = 0.0;
    for (int n = offBlock + blockSize; n < onBlock; ++n)
    {
        xy += (double) x[n] * y[n];
        xx += (double) x[n] * x[n];
    }
    const auto gain = (float) (xy / xx);
    const auto added = [&] (int from, int to)
    {
        float peak = 0.0f;
        for (int n = from; n < to; ++n)
            peak = std::max (peak, std::abs (y[n] - gain * x[n]));
        return peak;
    };

    EXPECT_GT (gain, 0.1f);
    EXPECT_GT (added (offBlock - blockSize, offBlock), 0.05f) << "latency " << latency;
    EXPECT_LT (added (offBlock + blockSize, onBlock), 0.005f) << "latency " << latency;
    EXPECT_GT (added (onBlock, onBlock + blockSize), 0.05f) << "latency " << latency;
}
