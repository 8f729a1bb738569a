#pragma once

#include "AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <limits>
#include <memory>

namespace suite::testing
{
struct RealtimeCase
{
    double sampleRate;
    int blockSize;
};

// The rates hosts run at; oversampling factors and filter corners change between them.
inline const std::vector<double>& realtimeSampleRates()
{
    static const std::vector<double> rates { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    return rates;
}

inline std::vector<RealtimeCase> realtimeCases()
{
    std::vector<RealtimeCase> cases;
    for (auto rate : realtimeSampleRates())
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

    // Called after each preparation, before any block is counted: wait here for
    // work the processor hands to a background thread when prepared.
    std::function<void (juce::AudioProcessor&)> afterPrepare;

    // The locks the processor may take in processBlock (the framework's own, such as
    // a synthesiser's), by address; any other lock fails the check.
    std::function<std::vector<const void*> (juce::AudioProcessor&)> allowedLocks;

    // Every bus layout to check; empty means the processor's own default layout.
    std::vector<juce::AudioProcessor::BusesLayout> layouts;

    int blocksPerCase = 12;
};

// The layouts among `candidates` that the processor accepts.
inline std::vector<juce::AudioProcessor::BusesLayout>
acceptedLayouts (juce::AudioProcessor& processor, const std::vector<juce::AudioProcessor::BusesLayout>& candidates)
{
    std::vector<juce::AudioProcessor::BusesLayout> accepted;
    for (const auto& layout : candidates)
        if (processor.checkBusesLayoutSupported (layout))
            accepted.push_back (layout);
    return accepted;
}

// Main input and output each mono, stereo or disabled (an input only), as hosts offer
// them; side chains as the processor declares them. An instrument, with no input
// bus, gets its outputs alone. Accepted or not.
inline std::vector<juce::AudioProcessor::BusesLayout> mainBusLayouts (juce::AudioProcessor& processor)
{
    using Set = juce::AudioChannelSet;
    std::vector<juce::AudioProcessor::BusesLayout> layouts;
    for (const auto& input : { Set::mono(), Set::stereo(), Set::disabled() })
        for (const auto& output : { Set::mono(), Set::stereo() })
        {
            auto layout = processor.getBusesLayout();
            if (! layout.inputBuses.isEmpty())
                layout.inputBuses.getReference (0) = input;
            if (! layout.outputBuses.isEmpty())
                layout.outputBuses.getReference (0) = output;
            if (std::find (layouts.begin(), layouts.end(), layout) == layouts.end())
                layouts.push_back (layout);
        }
    return layouts;
}

// The main-bus layouts the processor accepts.
inline std::vector<juce::AudioProcessor::BusesLayout> commonLayouts (juce::AudioProcessor& processor)
{
    return acceptedLayouts (processor, mainBusLayouts (processor));
}

// Prepares a processor in each layout at every rate from 22.05 to 192 kHz with block
// sizes from 1 to 4096 and proves that no processBlock call allocates on the heap or
// takes a lock other than the allowed ones.
inline void expectProcessBlockAllocatesNothing (const RealtimeCheckOptions& options)
{
    juce::Random random (1234);

    auto layouts = options.layouts;
    if (layouts.empty())
        layouts.push_back (options.createProcessor()->getBusesLayout());

    for (const auto& layout : layouts)
        for (const auto& c : realtimeCases())
        {
            SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, block " + juce::String (c.blockSize) + ", " +
                          juce::String (layout.getMainInputChannels()) + " in, " +
                          juce::String (layout.getMainOutputChannels()) + " out");

            auto processor = options.createProcessor();
            ASSERT_TRUE (processor->setBusesLayout (layout));
            processor->prepareToPlay (c.sampleRate, c.blockSize);
            if (options.afterPrepare)
                options.afterPrepare (*processor);

            std::vector<const void*> allowed;
            if (options.allowedLocks)
                allowed = options.allowedLocks (*processor);
            ASSERT_LE (allowed.size(), (size_t) ScopedLockCounter::maxAllowed);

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

                std::size_t allocations = 0, locks = 0;
                {
                    ScopedLockCounter lockCounter;
                    for (const auto* lock : allowed)
                        lockCounter.allow (lock);
                    ScopedAllocationCounter counter;
                    processor->processBlock (buffer, midi);
                    allocations = counter.getCount();
                    locks = lockCounter.getCount();
                }
                ASSERT_EQ (allocations, 0u) << "processBlock allocated in block " << block;
                ASSERT_EQ (locks, 0u) << "processBlock took a lock in block " << block;
            }

            processor->releaseResources();
        }
}

// After NaN or infinite input samples stop, the output must be finite again by the
// next block: state a processor keeps (filters, oversamplers, convolutions, voices)
// must not hold on to a non-finite value. `configure` sets a processor up before
// preparation (for one case of a table), `afterPrepare` after it (a sample to load,
// notes to start); either may be empty. Every sample rate from 22.05 to 192 kHz.
inline void
expectRecoversFromNonFiniteInput (const std::function<std::unique_ptr<juce::AudioProcessor>()>& createProcessor,
                                  const std::function<void (juce::AudioProcessor&)>& configure = {},
                                  int blocksToSettle = 4,
                                  const std::function<void (juce::AudioProcessor&)>& afterPrepare = {})
{
    constexpr int blockSize = 256;
    const float badValues[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };

    enum class Where
    {
        oneSample,
        lastSample,
        wholeBlock
    };

    for (const auto sampleRate : realtimeSampleRates())
        for (const auto bad : badValues)
            for (const auto where : { Where::oneSample, Where::lastSample, Where::wholeBlock })
            {
                SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + juce::String (bad) +
                              (where == Where::oneSample    ? ", one sample"
                               : where == Where::lastSample ? ", the last sample"
                                                            : ", the whole block"));

                auto processor = createProcessor();
                if (configure)
                    configure (*processor);
                processor->prepareToPlay (sampleRate, blockSize);
                if (afterPrepare)
                    afterPrepare (*processor);

                const auto channels =
                    juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
                juce::AudioBuffer<float> buffer (channels, blockSize);
                juce::MidiBuffer midi;
                juce::Random random (77);

                auto fill = [&]
                {
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
                };

                for (int block = 0; block < blocksToSettle; ++block)
                {
                    fill();
                    processor->processBlock (buffer, midi);
                }

                fill();
                for (int ch = 0; ch < channels; ++ch)
                {
                    if (where == Where::wholeBlock)
                        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), bad, blockSize);
                    else
                        buffer.setSample (ch, where == Where::oneSample ? blockSize / 3 : blockSize - 1, bad);
                }
                processor->processBlock (buffer, midi);

                fill();
                processor->processBlock (buffer, midi);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "channel " << ch << ", sample " << i;
            }
}
} // namespace suite::testing
