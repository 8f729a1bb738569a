// Real-time safety: no allocation in processBlock, and parameter changes from other
// threads while blocks run.

#include "BrennickTestSupport.h"

#include <AllocationCounter.h>
#include <atomic>
#include <RealtimeChecks.h>
#include <thread>
#include <ThreadSafetyRunner.h>

using namespace brennick::testing;

using suite::testing::randomiseParameters;

TEST (BrennickRealtime, ProcessBlockAllocatesNothing)
{
    juce::Random random (5);

    suite::testing::RealtimeCheckOptions options;
    options.createProcessor = [] { return std::make_unique<BrennickAudioProcessor>(); };
    // The blocks counted run the full chain, with the cabinet response loaded.
    options.afterPrepare = [] (juce::AudioProcessor& processor)
    { waitForCabinet (static_cast<BrennickAudioProcessor&> (processor)); };
    options.beforeBlock = [&random] (juce::AudioProcessor& processor, int blockIndex)
    {
        // Every third block the whole set changes: new filter coefficients, a new
        // drive glide, a curve switch, "Mic" and "Line".
        if (blockIndex % 3 == 1)
            randomiseParameters (processor, random);
    };

    BrennickAudioProcessor processor;
    options.layouts = suite::testing::commonLayouts (processor);
    suite::testing::expectProcessBlockAllocatesNothing (options);
}

TEST (BrennickRealtime, RecoversFromNonFiniteInput)
{
    // Defaults ("Solid" into the cabinet), and "Valve" driven hard at line level
    // with every filter boosting.
    const auto create = [] { return std::make_unique<BrennickAudioProcessor>(); };
    suite::testing::expectRecoversFromNonFiniteInput (create);
    suite::testing::expectRecoversFromNonFiniteInput (create,
                                                      [] (juce::AudioProcessor& p)
                                                      {
                                                          auto& processor = static_cast<BrennickAudioProcessor&> (p);
                                                          setParameter (processor, ids::typeOfFunction, 1.0f);
                                                          setParameter (processor, ids::isCabinetOn, 0.0f);
                                                          setParameter (processor, ids::gain, 10.0f);
                                                          setParameter (processor, ids::presence, 12.0f);
                                                          setParameter (processor, ids::bassGain, 12.0f);
                                                          setParameter (processor, ids::trebleGain, 12.0f);
                                                      });
}

TEST (BrennickRealtime, LongBlocksAndBadInputAllocateNothing)
{
    BrennickAudioProcessor processor;
    prepareWithCabinet (processor, 48000.0, 64);

    juce::MidiBuffer midi;
    for (const auto bad : { false, true })
    {
        auto buffer = noise (2, 1000, 3);
        if (bad)
            buffer.setSample (0, 500, std::numeric_limits<float>::quiet_NaN()); // the chain resets

        suite::testing::ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.getCount(), 0u) << (bad ? "with a NaN" : "clean");
    }
}

TEST (BrennickThreadSafety, ParameterChangesWhileProcessing)
{
    BrennickAudioProcessor processor;
    prepareWithCabinet (processor, 48000.0, 128);

    // A control surface moving every parameter; a second thread calling the listener
    // directly with in-range real values, unsnapped, as another host wrapper might;
    // and the LED reading the meter.
    std::atomic<bool> running { true };
    std::thread direct (
        [&]
        {
            juce::Random random (8);
            auto& tree = processor.getParameterTree();
            while (running.load())
                for (const auto& id : BrennickParameters::paramIDs)
                    processor.parameterChanged (id, tree.getParameterRange (id).convertFrom0to1 (random.nextFloat()));
        });

    std::thread led (
        [&]
        {
            float seen = 0.0f;
            while (running.load())
                seen = juce::jmax (seen, processor.getMeterLevel());
            EXPECT_TRUE (std::isfinite (seen));
        });

    suite::testing::CrossThreadRun run;
    run.automate = suite::testing::randomAutomation (processor, 7);
    run.blocks = 2000;
    suite::testing::processWhileAutomating (processor, run);

    running.store (false);
    direct.join();
    led.join();

    // The last values handed to the listener are the ones in force after the next
    // block. (The direct thread bypassed the tree, so the tree may already hold
    // these values and would not notify again.)
    processor.parameterChanged ("gain", 10.0f);
    processor.parameterChanged ("typeOfFunction", 1.0f);
    processor.parameterChanged ("isCabinetOn", 0.0f);
    processor.parameterChanged ("presence", 12.0f);
    processor.parameterChanged ("midGain", -40.0f);
    processor.parameterChanged ("masterVolume", 6.0f);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    process (processor, buffer);

    EXPECT_EQ (processor.getWaveshaper().getDriveTarget(), 200.0f);
    EXPECT_EQ (processor.getWaveshaper().getType(), 1.0f);
    EXPECT_FALSE (processor.isCabinetOn());
    EXPECT_FLOAT_EQ (processor.getPresenceCompensation(), 0.9f);
    EXPECT_FLOAT_EQ (processor.getToneStack().getBandGain (1), 0.01f);
    EXPECT_FLOAT_EQ (processor.getMasterGain(), juce::Decibels::decibelsToGain (6.0f));
}
