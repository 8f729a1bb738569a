#pragma once

#include "HostTestConfig.h"
#include "Signals.h"

#include <gtest/gtest.h>

// The body of every application's standalone-on-JACK case: start the built
// application with a row's state, play noise after a stretch of silence, record,
// align by the server's latency, and compare with the input or with the processor's
// own output.
namespace suite::hosts
{
struct StandaloneCheck
{
    int channels = 1; // played into <Product>:in_1.. and recorded from out_1..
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
};

template <typename Processor> void runStandaloneCase (const StandaloneCase& row, const StandaloneCheck& check)
{
    const auto leadIn = 32 * check.blockSize; // silence first
    const auto signalLength = 96 * check.blockSize;
    const auto maxLatency = 16 * check.blockSize;

    const auto state = freshProcessorState<Processor> (row.parameters);
    auto options = builtStandalone (state);
    options.sampleRate = check.sampleRate;
    options.blockSize = check.blockSize;
    options.numInputs = check.channels;
    options.numOutputs = check.channels;
    StandaloneSession session (options);

    juce::AudioBuffer<float> input (check.channels, leadIn + signalLength);
    for (int ch = 0; ch < check.channels; ++ch)
        suite::testing::fillNoise (input, ch, 33 + 11 * ch);
    input.clear (0, leadIn);

    const auto recorded = session.play (input, input.getNumSamples() + maxLatency);
    const auto latency = findLatency (input, recorded, maxLatency);

    juce::AudioBuffer<float> aligned (check.channels, input.getNumSamples());
    for (int ch = 0; ch < check.channels; ++ch)
        aligned.copyFrom (ch, 0, recorded, ch, latency, input.getNumSamples());

    if (row.expect == StandaloneCase::Expect::input)
    {
        EXPECT_LE (maxDifference (aligned, 0, input, 0, input.getNumSamples()), check.inputTolerance)
            << "latency " << latency;
        return;
    }

    const auto match =
        matchAfterSilence ([] { return std::make_unique<Processor>(); }, state, input, aligned, leadIn,
                           check.sampleRate, check.blockSize, check.minSilentBlocks, check.maxSilentBlocks);
    EXPECT_LE (match.maxDifference, check.processorTolerance)
        << "latency " << latency << ", best after " << match.silentBlocks << " silent blocks";
}
} // namespace suite::hosts
