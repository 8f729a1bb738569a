#pragma once

#include "AllocationCounter.h"

#include <functional>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace suite::testing
{
struct RealtimeCase
{
    double sampleRate;
    int blockSize;
};

inline std::vector<RealtimeCase> realtimeCases()
{
    std::vector<RealtimeCase> cases;
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
        for (auto block : { 1, 2, 7, 64, 256, 441, 512, 1024, 4096 })
            cases.push_back ({ rate, block });
    return cases;
}

struct RealtimeCheckOptions
{
    // Builds a fresh processor for every case.
    std::function<std::unique_ptr<juce::AudioProcessor>()> createProcessor;

    // Called on the test thread before block `blockIndex`, outside the counted
    // region: change parameters here so their hand-over is inside processBlock.
    std::function<void (juce::AudioProcessor&, int blockIndex)> beforeBlock;

    // Adds MIDI to an empty buffer before each block, outside the counted region.
    std::function<void (juce::MidiBuffer&, int blockSize, int blockIndex)> fillMidi;

    int blocksPerCase = 12;
};

// Prepares a processor at 44.1, 48 and 96 kHz with block sizes from 1 to 4096
// and proves that no processBlock call allocates on the heap.
inline void expectProcessBlockAllocatesNothing (const RealtimeCheckOptions& options)
{
    juce::Random random (1234);

    for (const auto& c : realtimeCases())
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, block " + juce::String (c.blockSize));

        auto processor = options.createProcessor();
        processor->prepareToPlay (c.sampleRate, c.blockSize);

        const auto channels =
            juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, c.blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        for (int block = 0; block < options.blocksPerCase; ++block)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

            midi.clear();
            if (options.fillMidi)
                options.fillMidi (midi, c.blockSize, block);

            if (options.beforeBlock)
                options.beforeBlock (*processor, block);

            std::size_t allocations = 0;
            {
                ScopedAllocationCounter counter;
                processor->processBlock (buffer, midi);
                allocations = counter.getCount();
            }
            ASSERT_EQ (allocations, 0u) << "processBlock allocated in block " << block;
        }

        processor->releaseResources();
    }
}
} // namespace suite::testing
