// Vantrel in real hosts: the built LV2 bundle in an LV2 host on lilv, and the built
// standalone application on a JACK server. Expected outputs come from
// VantrelAudioProcessor run directly on the same input.

#include "Signals.h"
#include "StandaloneCaseRunner.h"
#include "VantrelAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace suite::hosts;
namespace P = VantrelParameters;
using Expect = StandaloneCase::Expect;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// After the first preparation every gain fades in: floor(48000 × 0.01f) steps.
constexpr int fadeInSamples = 479;

// Both sides run the same compiled code on the same samples.
constexpr float tolerance = 1.0e-6f;

// The clean copy alone: every band off and the mix at clean, so the output is the
// input once the gains have faded in.
const ParameterSettings cleanOnly {
    { P::cleanDistortion, 0.0f }, { P::lowActive, 0.0f }, { P::midActive, 0.0f }, { P::highActive, 0.0f }
};

const ParameterSettings fuzzAndBands { { P::distortionType, 2.0f },  { P::inputGain, 20.0f },
                                       { P::cleanDistortion, 0.7f }, { P::lowGain, 6.0f },
                                       { P::midFrequency, 700.0f },  { P::midQuality, 3.0f },
                                       { P::midGain, -9.0f },        { P::highGain, 5.0f },
                                       { P::outputLevel, -4.0f } };

juce::AudioBuffer<float> processorOutput (const HostScenario& s)
{
    return freshProcessorOutput<VantrelAudioProcessor> (s);
}

juce::MemoryBlock stateWith (const ParameterSettings& parameters)
{
    return freshProcessorState<VantrelAudioProcessor> (parameters);
}

//==============================================================================
// LV2: parameter settings whose output must be the processor's own.
class VantrelLv2Settings : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P (VantrelLv2Settings, GiveTheProcessorsOutput)
{
    const auto s = noiseScenarioWith<VantrelAudioProcessor> (GetParam());
    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    const auto expected = processorOutput (s);

    ASSERT_EQ (lv2.getNumChannels(), 2);
    EXPECT_LE (maxDifference (lv2, 0, expected, 0, lv2.getNumSamples()), tolerance);
}

INSTANTIATE_TEST_SUITE_P (Cases, VantrelLv2Settings,
                          ::testing::Values (SettingsCase { "Defaults", {} },
                                             SettingsCase { "FuzzAndBands", fuzzAndBands },
                                             SettingsCase { "SoftClippingMidBandOff",
                                                            { { P::distortionType, 1.0f },
                                                              { P::inputGain, 12.0f },
                                                              { P::cleanDistortion, 1.0f },
                                                              { P::midActive, 0.0f },
                                                              { P::midGain, 12.0f } } },
                                             SettingsCase { "RestoredState", fuzzAndBands, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// LV2: the clean copy alone is the input, however the host sets it.
class VantrelLv2CleanOnly : public ::testing::TestWithParam<bool>
{
};

TEST_P (VantrelLv2CleanOnly, PassesTheInputUnchanged)
{
    auto s = noiseScenario();
    if (GetParam())
        s.state = stateWith (cleanOnly);
    else
        s.parameters = cleanOnly;

    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);

    EXPECT_LE (maxDifference (lv2, fadeInSamples, s.input, fadeInSamples, lv2.getNumSamples() - fadeInSamples),
               tolerance);
}

INSTANTIATE_TEST_SUITE_P (Ways, VantrelLv2CleanOnly, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "ThroughState" : "ThroughPatchSet"; });

TEST (VantrelLv2, SavesTheStateItWasGiven)
{
    const auto blob = stateWith (fuzzAndBands);
    const auto plugin = builtLv2Plugin();

    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, blockSize });
    host.restoreState (lv2StateFor (plugin.uri, blob));

    EXPECT_EQ (stateBlobFromLv2 (plugin.uri, host.saveState()), blob);
}

//==============================================================================
// The standalone application on JACK: the settings file sets the state, our client
// plays stereo noise into Vantrel:in_1/in_2 and records Vantrel:out_1/out_2.
class VantrelStandalone : public ::testing::TestWithParam<StandaloneCase>
{
};

TEST_P (VantrelStandalone, ProcessesWhatItIsPlayed)
{
    // Nothing in the chain runs free: once the fade-in is over (two blocks) and
    // silence has emptied the filters, any count of silent blocks leads to the same.
    // The curves' oversampling filters delay by no whole number of samples: the
    // recording is lined up on the processor's own output.
    StandaloneCheck check;
    check.channels = 2;
    check.alignOnProcessorOutput = true;
    runStandaloneCase<VantrelAudioProcessor> (GetParam(), check);
}

INSTANTIATE_TEST_SUITE_P (Cases, VantrelStandalone,
                          ::testing::Values (StandaloneCase { "CleanOnly", cleanOnly, Expect::input },
                                             StandaloneCase { "FuzzAndBands", fuzzAndBands, Expect::processorOutput }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
