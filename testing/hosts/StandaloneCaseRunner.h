#pragma once

#include "HostTestConfig.h"
#include "Signals.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The body of every application's standalone-on-JACK case: start the built
// application with a row's state, play noise after a stretch of silence, record,
// align by the server's latency, and compare with the input or with the processor's
// own output.
namespace suite::hosts
{
// An instrument (no audio input, its output not carrying any) sets `inputs` to 0,
// `readiness` to windowShown and `alignOnProcessorOutput`, and expects
// processorOutput: the recording must be what its processor makes from the state
// with no input (MIDI cannot reach a standalone here).
struct StandaloneCheck
{
    int channels = 1; // recorded from <Product>:out_1..
    int inputs = -1;  // played into <Product>:in_1..; -1: as many as `channels`
    StandaloneReadiness readiness = StandaloneReadiness::inputComesBack;
    double sampleRate = 48000.0;
    int blockSize = 256;

    // Expect::input: the recording is the input within this.
    float inputTolerance = 1.0e-6f;

    // Expect::processorOutput: the application has processed silence since it
    // started, for a number of blocks the test cannot see; a processor that runs free
    // is matched after each count of silent blocks in this range, and the best match
    // must be within the tolerance.
    int minSilentBlocks = 4;
    int maxSilentBlocks = 6;
    float processorTolerance = 1.0e-5f;

    // Builds the processor the expected output comes from, set up as the standalone
    // wrapper sets it (for example narrowed to its first channel configuration);
    // empty: a fresh Processor.
    std::function<std::unique_ptr<juce::AudioProcessor>()> createProcessor;

    // Expect::processorOutput: find the server's latency against the processor's own
    // output (after minSilentBlocks of silence) rather than the input, for a
    // processor that delays the signal itself or changes it past recognition.
    bool alignOnProcessorOutput = false;
};

template <typename Processor> void runStandaloneCase (const StandaloneCase& row, const StandaloneCheck& check)
{
    const auto leadIn = 32 * check.blockSize; // silence first
    const auto signalLength = 96 * check.blockSize;
    const auto maxLatency = 16 * check.blockSize;

    const auto inputs = check.inputs < 0 ? check.channels : check.inputs;
    ASSERT_TRUE (inputs > 0 || (check.alignOnProcessorOutput && row.expect == StandaloneCase::Expect::processorOutput))
        << "with no input, only the processor's output can align the recording";

    const auto state = freshProcessorState<Processor> (row.parameters);
    auto options = builtStandalone (state);
    options.sampleRate = check.sampleRate;
    options.blockSize = check.blockSize;
    options.numInputs = inputs;
    options.numOutputs = check.channels;
    options.readiness = check.readiness;
    StandaloneSession session (options);

    juce::AudioBuffer<float> input (inputs, leadIn + signalLength);
    for (int ch = 0; ch < inputs; ++ch)
        suite::testing::fillNoise (input, ch, 33 + 11 * ch);
    input.clear (0, leadIn);

    const auto createProcessor = check.createProcessor ? check.createProcessor : [] {
        return std::unique_ptr<juce::AudioProcessor> (new Processor());
    };

    const auto recorded = session.play (input, input.getNumSamples() + maxLatency);
    const auto alignOnOutput = check.alignOnProcessorOutput && row.expect == StandaloneCase::Expect::processorOutput;
    const auto latency =
        findLatency (alignOnOutput ? outputAfterSilence (createProcessor, state, input, check.sampleRate,
                                                         check.blockSize, check.minSilentBlocks)
                                   : input,
                     recorded, maxLatency);

    juce::AudioBuffer<float> aligned (check.channels, input.getNumSamples());
    for (int ch = 0; ch < check.channels; ++ch)
        aligned.copyFrom (ch, 0, recorded, ch, latency, input.getNumSamples());

    if (row.expect == StandaloneCase::Expect::input)
    {
        EXPECT_LE (maxDifference (aligned, 0, input, 0, input.getNumSamples()), check.inputTolerance)
            << "latency " << latency;
        return;
    }

    const auto match = matchAfterSilence (createProcessor, state, input, aligned, leadIn, check.sampleRate,
                                          check.blockSize, check.minSilentBlocks, check.maxSilentBlocks);
    EXPECT_LE (match.maxDifference, check.processorTolerance)
        << "latency " << latency << ", best after " << match.silentBlocks << " silent blocks";
}
} // namespace suite::hosts
