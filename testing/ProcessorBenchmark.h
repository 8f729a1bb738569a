#pragma once

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>

namespace suite::benchmarking
{
constexpr double benchmarkSampleRate = 48000.0;
constexpr int benchmarkBlockSize = 256;

// Blocks processed per benchmark iteration: one, or SUITE_BENCHMARK_BLOCKS when set.
// `scripts/bench.sh --instructions` runs a single iteration of a known number of
// blocks under callgrind, so the instruction count belongs to a known number of frames.
inline int blocksPerIteration()
{
    const auto* text = std::getenv ("SUITE_BENCHMARK_BLOCKS");
    return text != nullptr ? juce::jmax (1, std::atoi (text)) : 1;
}

// Runs stereo 256-sample blocks at 48 kHz through a prepared processor and reports
// the time per sample frame as "time_per_frame" (seconds; 12.3n reads 12.3 ns).
inline void runProcessorBenchmark (benchmark::State& state, juce::AudioProcessor& processor,
                                   const std::function<void (juce::MidiBuffer&)>& fillMidi = {})
{
    processor.prepareToPlay (benchmarkSampleRate, benchmarkBlockSize);

    const auto channels = juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> input (channels, benchmarkBlockSize);
    juce::AudioBuffer<float> buffer (channels, benchmarkBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (42);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < benchmarkBlockSize; ++i)
            input.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

    const auto blocks = blocksPerIteration();

    // Every block starts from the same input (a copy is a few hundred bytes), so
    // repeated processing cannot drift towards silence or overflow.
    for (auto _ : state)
    {
        for (int block = 0; block < blocks; ++block)
        {
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, input, ch, 0, benchmarkBlockSize);
            midi.clear();
            if (fillMidi)
                fillMidi (midi);

            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    const auto frames = static_cast<double> (state.iterations()) * blocks * benchmarkBlockSize;
    state.counters["time_per_frame"] =
        benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    processor.releaseResources();
}
} // namespace suite::benchmarking
