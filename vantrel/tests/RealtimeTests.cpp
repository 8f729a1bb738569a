// Real-time safety: no allocation in processBlock, and parameter changes from other
// threads while blocks run.

#include "VantrelTestSupport.h"

#include <AllocationCounter.h>
#include <atomic>
#include <RealtimeChecks.h>
#include <thread>
#include <ThreadSafetyRunner.h>

using namespace vantrel::testing;
namespace ids = VantrelParameters;

using suite::testing::randomiseParameters;

TEST (VantrelRealtime, ProcessBlockAllocatesNothing)
{
    juce::Random random (5);

    suite::testing::RealtimeCheckOptions options;
    options.createProcessor = [] { return std::make_unique<VantrelAudioProcessor>(); };
    options.beforeBlock = [&random] (juce::AudioProcessor& processor, int blockIndex)
    {
        // Every third block the whole set changes, so coefficient updates, new
        // ramps and curve switches are all handed over inside processBlock.
        if (blockIndex % 3 == 1)
            randomiseParameters (static_cast<VantrelAudioProcessor&> (processor), random);
    };

    VantrelAudioProcessor processor;
    options.layouts = suite::testing::commonLayouts (processor);
    suite::testing::expectProcessBlockAllocatesNothing (options);
}

TEST (VantrelRealtime, RecoversFromNonFiniteInput)
{
    // Defaults, and the fuzz curve driven hard into boosted and cut bands.
    const auto create = [] { return std::make_unique<VantrelAudioProcessor>(); };
    suite::testing::expectRecoversFromNonFiniteInput (create);
    suite::testing::expectRecoversFromNonFiniteInput (create,
                                                      [] (juce::AudioProcessor& p)
                                                      {
                                                          auto& processor = static_cast<VantrelAudioProcessor&> (p);
                                                          setParameter (processor, ids::distortionType, 2.0f);
                                                          setParameter (processor, ids::inputGain, 30.0f);
                                                          setParameter (processor, ids::lowGain, 12.0f);
                                                          setParameter (processor, ids::midQuality, 40.0f);
                                                          setParameter (processor, ids::highGain, -48.0f);
                                                      });
}

TEST (VantrelRealtime, LongBlocksAndExtraChannelsAllocateNothing)
{
    juce::Random random (6);

    VantrelAudioProcessor processor;
    const auto lcr = juce::AudioChannelSet::createLCR();
    ASSERT_TRUE (processor.setBusesLayout ({ { lcr }, { lcr } }));
    processor.prepareToPlay (48000.0, 64);

    juce::MidiBuffer midi;
    for (const auto channels : { 1, 3, 5 }) // fewer, as many as, and more than prepared
    {
        auto buffer = noise (channels, 1000, channels);
        randomiseParameters (processor, random);

        suite::testing::ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.getCount(), 0u) << channels << " channels";
    }
}

TEST (VantrelThreadSafety, ParameterChangesWhileProcessing)
{
    VantrelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    // A control surface moving every parameter, and a second thread calling the
    // listener directly with in-range real values, unsnapped, as another host
    // wrapper might.
    std::atomic<bool> running { true };
    std::thread direct (
        [&]
        {
            juce::Random random (8);
            auto& tree = processor.getParameterTree();
            while (running.load())
                for (const auto* id : ids::allIds)
                    processor.parameterChanged (id, tree.getParameterRange (id).convertFrom0to1 (random.nextFloat()));
        });

    suite::testing::CrossThreadRun run;
    run.automate = suite::testing::randomAutomation (processor, 7);
    suite::testing::processWhileAutomating (processor, run);

    running.store (false);
    direct.join();

    juce::AudioBuffer<float> buffer (2, 128);

    // The last values handed to the listener are the ones in force after the next
    // block. (The direct thread bypassed the tree, so the tree may already hold
    // these values and would not notify again.)
    processor.parameterChanged (ids::cleanDistortion, 0.25f);
    processor.parameterChanged (ids::distortionType, 2.0f);
    processor.parameterChanged (ids::midFrequency, 750.0f);
    processor.parameterChanged (ids::highActive, 0.0f);
    process (processor, buffer);

    EXPECT_FLOAT_EQ (processor.getMix().mix, 0.25f);
    EXPECT_EQ (processor.getDistortionType(), 2);
    EXPECT_FLOAT_EQ (processor.getBand (1).getFrequency(), 750.0f);
    EXPECT_FALSE (processor.getBand (2).isActive());
}
