// Brennick in real hosts: the built LV2 bundle in an LV2 host on lilv, and the built
// standalone application on a JACK server. Both open mono in and mono out, the first
// of the plug-in's channel configurations. Expected outputs come from
// BrennickAudioProcessor run directly on the same input.

#include "BrennickAudioProcessor.h"
#include "BrennickTestSupport.h"
#include "HostTestConfig.h"
#include "Loudness.h"
#include "Signals.h"
#include "StandaloneCaseRunner.h"
#include "Vst3RawHost.h"

#include <gtest/gtest.h>

namespace
{
using namespace suite::hosts;
namespace P = BrennickParameters;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Both sides run the same compiled code on the same samples.
constexpr float tolerance = 1.0e-6f;

juce::String id (P::Index index)
{
    return P::paramIDs[index];
}

const ParameterSettings valveLineTone { { id (P::typeOfFunction), 1.0f }, { id (P::isCabinetOn), 0.0f },
                                        { id (P::gain), 7.5f },           { id (P::bassGain), 6.0f },
                                        { id (P::midGain), -12.0f },      { id (P::trebleGain), 3.0f },
                                        { id (P::presence), 8.0f },       { id (P::masterVolume), -6.0f } };

const ParameterSettings solidHighGainMic { { id (P::gain), 10.0f },
                                           { id (P::presence), -20.0f },
                                           { id (P::masterVolume), 4.5f } };

// A processor with the channels the plug-in formats give it: mono in, mono out.
std::unique_ptr<BrennickAudioProcessor> monoProcessor()
{
    auto processor = std::make_unique<BrennickAudioProcessor>();
    processor->setPlayConfigDetails (1, 1, sampleRate, blockSize);
    return processor;
}

// The noise scenario's first channel, the plug-in's one input.
HostScenario monoScenario (const SettingsCase& row)
{
    auto s = noiseScenario (sampleRate, blockSize);
    juce::AudioBuffer<float> mono (1, s.input.getNumSamples());
    mono.copyFrom (0, 0, s.input, 0, 0, mono.getNumSamples());
    s.input = mono;

    if (row.throughState)
        s.state = freshProcessorState<BrennickAudioProcessor> (row.parameters);
    else
        s.parameters = row.parameters;
    return s;
}

juce::AudioBuffer<float> processorOutput (const HostScenario& s)
{
    auto processor = monoProcessor();
    return renderWithProcessor (*processor, s);
}

//==============================================================================
// LV2: parameter settings whose output must be the processor's own.
class BrennickLv2Settings : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P (BrennickLv2Settings, GiveTheProcessorsOutput)
{
    const auto s = monoScenario (GetParam());
    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    const auto expected = processorOutput (s);

    ASSERT_EQ (lv2.getNumChannels(), 1);
    EXPECT_GT (expected.getRMSLevel (0, 0, expected.getNumSamples()), 0.01f);
    EXPECT_LE (maxDifference (lv2, 0, expected, 0, lv2.getNumSamples()), tolerance);
}

INSTANTIATE_TEST_SUITE_P (Cases, BrennickLv2Settings,
                          ::testing::Values (SettingsCase { "Defaults", {} },
                                             SettingsCase { "ValveLineTone", valveLineTone },
                                             SettingsCase { "SolidHighGainMic", solidHighGainMic },
                                             SettingsCase { "RestoredState", valveLineTone, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BrennickLv2, ReportsTheOversamplersLatency)
{
    const auto plugin = builtLv2Plugin();
    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, blockSize });
    ASSERT_EQ (host.getNumAudioInputs(), 1);
    ASSERT_EQ (host.getNumAudioOutputs(), 1);

    // A small impulse, where "Solid" at full drive is still nearly linear, comes
    // out in "Line" after the latency the host is told. Silence first, while the
    // switch from "Mic" glides over.
    juce::AudioBuffer<float> impulse (1, blockSize), output (1, blockSize);
    host.setParameter ("isCabinetOn", 0.0f);
    host.setParameter ("gain", 10.0f);
    const auto* in = impulse.getReadPointer (0);
    auto* out = output.getWritePointer (0);
    for (int done = 0; done < (int) (0.05 * sampleRate); done += blockSize)
    {
        impulse.clear();
        host.run (&in, &out, blockSize);
    }

    impulse.clear();
    suite::testing::fillImpulse (impulse, 0, 10, 1.0e-5f);
    host.run (&in, &out, blockSize);

    auto reference = monoProcessor();
    reference->prepareToPlay (sampleRate, blockSize);
    const auto latency = reference->getLatencySamples();
    ASSERT_GT (latency, 0);
    EXPECT_EQ (host.getControlOutput ("latency"), (float) latency);

    int loudest = 0;
    for (int i = 0; i < blockSize; ++i)
        if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, loudest)))
            loudest = i;
    EXPECT_EQ (loudest, 10 + latency);
}

// The output is the input, `latency` samples late, to the bit.
void expectDryInputLateBy (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int latency)
{
    float largest = 0.0f;
    for (int i = latency; i < output.getNumSamples(); ++i)
        largest = std::max (largest, std::abs (output.getSample (0, i) - input.getSample (0, i - latency)));
    EXPECT_EQ (largest, 0.0f);
    EXPECT_GT (output.getRMSLevel (0, latency, output.getNumSamples() - latency), 0.1f);
}

// The VST3 build bypassed by its host (the bypass parameter, as Ardour and every
// VST3 host switch it) plays the dry input late by exactly the latency it reports,
// so the host's compensation keeps the bypassed track in time.
TEST (BrennickVst3Bypass, PlaysTheDryInputLateByTheReportedLatency)
{
    RawVst3Host host (built::vst3Bundle);
    std::uint32_t bypass = 0;
    ASSERT_TRUE (host.findBypassParameter (bypass));
    ASSERT_TRUE (host.setArrangement ({ 1 }, { 1 }));
    host.start (sampleRate, blockSize);

    BrennickAudioProcessor probe;
    ASSERT_TRUE (probe.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    probe.prepareToPlay (sampleRate, blockSize);
    const auto latency = probe.getLatencySamples();
    ASSERT_GT (latency, 0);

    constexpr int blocks = 20;
    juce::AudioBuffer<float> input (1, blocks * blockSize), output (1, blocks * blockSize);
    suite::testing::fillNoise (input, 0, 41);
    std::vector<float> in ((std::size_t) blockSize), out ((std::size_t) blockSize);
    std::vector<RawVst3Host::Bus> ins { { { in.data() } } }, outs { { { out.data() } } };
    for (int b = 0; b < blocks; ++b)
    {
        std::copy_n (input.getReadPointer (0, b * blockSize), blockSize, in.begin());
        host.process (ins, outs, blockSize, { { bypass, 1.0 } });
        output.copyFrom (0, b * blockSize, out.data(), blockSize);
    }

    expectDryInputLateBy (input, output, latency);
}

// The LV2 build bypassed by its host (its lv2:enabled port off, which Ardour uses for
// its bypass) plays the dry input late by the latency it reports.
TEST (BrennickLv2, BypassedPlaysTheDryInputLateByTheReportedLatency)
{
    const auto plugin = builtLv2Plugin();
    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, blockSize });
    host.setControl ("enabled", 0.0f);

    constexpr int blocks = 20;
    juce::AudioBuffer<float> input (1, blocks * blockSize), output (1, blocks * blockSize);
    suite::testing::fillNoise (input, 0, 43);
    for (int b = 0; b < blocks; ++b)
    {
        const float* in = input.getReadPointer (0, b * blockSize);
        float* out = output.getWritePointer (0, b * blockSize);
        host.run (&in, &out, blockSize);
    }
    const auto latency = (int) host.getControlOutput ("latency");
    ASSERT_GT (latency, 0);

    expectDryInputLateBy (input, output, latency);
}

// A guitar-like line: plucked strings (a decaying, filtered delay line each) from E2
// up two octaves, at about −25 LUFS as a guitar's pickup gives it.
juce::AudioBuffer<float> pluckedLine (double rate)
{
    juce::AudioBuffer<float> line (1, (int) (8 * rate));
    line.clear();
    juce::Random random (51);
    const double notes[] { 40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67, 69, 71, 74, 76 };
    const auto noteLength = line.getNumSamples() / (int) std::size (notes);
    for (size_t n = 0; n < std::size (notes); ++n)
    {
        const auto period = (int) std::lround (rate / juce::MidiMessage::getMidiNoteInHertz ((int) notes[n]));
        std::vector<float> string ((size_t) period);
        for (auto& s : string)
            s = random.nextFloat() * 2.0f - 1.0f;
        auto* out = line.getWritePointer (0, (int) n * noteLength);
        for (int i = 0, at = 0; i < noteLength; ++i, at = (at + 1) % period)
        {
            const auto next = (at + 1) % period;
            out[i] = string[(size_t) at];
            string[(size_t) at] = 0.498f * (string[(size_t) at] + string[(size_t) next]);
        }
    }
    const auto loudness = suite::testing::integratedLoudness (line.getReadPointer (0), line.getNumSamples(), rate);
    line.applyGain ((float) std::pow (10.0, (-24.7 - loudness) / 20.0));
    return line;
}

// Each factory preset plays that line within 3 LU of the dry line, where the master
// volume's range allows (a preset at its end of the range is checked to sit there).
TEST (BrennickPresets, SoundWithinThreeLuOfTheDrySignal)
{
    constexpr double rate = 48000.0;
    const auto dry = pluckedLine (rate);
    const auto dryLoudness = suite::testing::integratedLoudness (dry.getReadPointer (0), dry.getNumSamples(), rate);

    const auto xml = juce::XmlDocument::parse (juce::File (built::factoryPresetList));
    ASSERT_NE (xml, nullptr);
    int checked = 0;
    for (const auto* preset : xml->getChildWithTagNameIterator ("preset"))
    {
        const auto name = preset->getStringAttribute ("name");
        SCOPED_TRACE (name.toStdString());
        auto processor = monoProcessor();
        float master = 0.0f;
        for (const auto* param : preset->getChildWithTagNameIterator ("param"))
        {
            suite::testing::setParameter (*processor, param->getStringAttribute ("id"),
                                          (float) param->getDoubleAttribute ("value"));
            if (param->getStringAttribute ("id") == id (P::masterVolume))
                master = (float) param->getDoubleAttribute ("value");
        }
        brennick::testing::prepareWithCabinet (*processor, rate, blockSize);
        const auto wet = brennick::testing::processCopy (*processor, dry, blockSize);
        const auto difference =
            suite::testing::integratedLoudness (wet.getReadPointer (0), wet.getNumSamples(), rate) - dryLoudness;
        std::cout << "[ loudness ] " << name << ": " << juce::String (difference, 1) << " LU, master " << master
                  << "\n";

        if (master >= 12.0f)
            EXPECT_LT (difference, 3.0) << "at the top of the master's range";
        else if (master <= -12.0f)
            EXPECT_GT (difference, -3.0) << "at the bottom of the master's range";
        else
            EXPECT_NEAR (difference, 0.0, 3.0);
        ++checked;
    }
    EXPECT_GE (checked, 8);
}

TEST (BrennickLv2, SavesTheStateItWasGiven)
{
    const auto blob = freshProcessorState<BrennickAudioProcessor> (valveLineTone);
    const auto plugin = builtLv2Plugin();

    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, blockSize });
    host.restoreState (lv2StateFor (plugin.uri, blob));

    EXPECT_EQ (stateBlobFromLv2 (plugin.uri, host.saveState()), blob);
}

//==============================================================================
// The standalone application on JACK: the settings file sets the state, our client
// plays noise into Brennick:in_1 and records Brennick:out_1.
class BrennickStandalone : public ::testing::TestWithParam<StandaloneCase>
{
};

TEST_P (BrennickStandalone, ProcessesWhatItIsPlayed)
{
    // The recording holds the oversampler's latency on top of the server's, and the
    // amplifier reshapes the noise: align on the processor's own output. Silence
    // leaves nothing running in the chain, so any count of silent blocks before the
    // signal leads to the same output.
    StandaloneCheck check;
    check.createProcessor = [] { return std::unique_ptr<juce::AudioProcessor> (monoProcessor()); };
    check.alignOnProcessorOutput = true;
    // The application starts on the defaults and then takes the case's state: the
    // curve cross-fades and the filters glide to it, and the line output's coupling
    // (5 Hz) settles from the one curve's offset to the other's over a fraction of a
    // second; what is left of it when the recording starts depends on how long that
    // took (−66 dB or less) while the processor here starts on the case's state.
    check.processorTolerance = 5.0e-4f;
    // On a loaded machine the application may play a good many silent blocks before
    // the recording starts: the search for how many goes up to a third of a second.
    check.maxSilentBlocks = 64;
    runStandaloneCase<BrennickAudioProcessor> (GetParam(), check);
}

// Found ready by its window, the way an instrument that lets no input through is:
// what is recorded after that has been processed.
TEST (BrennickStandaloneReadiness, WindowShownMeansProcessing)
{
    StandaloneCheck check;
    check.createProcessor = [] { return std::unique_ptr<juce::AudioProcessor> (monoProcessor()); };
    check.alignOnProcessorOutput = true;
    check.readiness = StandaloneReadiness::windowShown;
    runStandaloneCase<BrennickAudioProcessor> (
        StandaloneCase { "ValveLineTone", valveLineTone, StandaloneCase::Expect::processorOutput }, check);
}

INSTANTIATE_TEST_SUITE_P (Cases, BrennickStandalone,
                          ::testing::Values (StandaloneCase { "Defaults", {}, StandaloneCase::Expect::processorOutput },
                                             StandaloneCase { "ValveLineTone", valveLineTone,
                                                              StandaloneCase::Expect::processorOutput }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
