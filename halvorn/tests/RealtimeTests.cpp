/*
 * Holds the processor to the demands of the audio thread: processing must not allocate, must
 * recover from non-finite input and must take parameter changes made on another thread. Three
 * tests hand a factory to a shared check, with callbacks that derive parameters and MIDI from the
 * block index, so the settings repeat from run to run. The other two prepare the processor
 * themselves, since one needs a block longer than prepared and the other reads the engine's state
 * after the last change.
 */
#include "HalvornTestSupport.h"
#include "RealtimeChecks.h"
#include "Signals.h"
#include "TestPlayHead.h"
#include "ThreadSafetyRunner.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace halvorn::testing;
namespace ids = HalvornParameters;

TEST (HalvornRealtime, ProcessBlockAllocatesNothingWithDefaults)
{
    suite::testing::RealtimeCheckOptions options;
    options.createProcessor = [] { return std::make_unique<HalvornAudioProcessor>(); };
    // Serves just to list the layouts; the processors under check come from createProcessor.
    HalvornAudioProcessor processor;
    options.layouts = suite::testing::commonLayouts (processor);
    suite::testing::expectProcessBlockAllocatesNothing (options);
}

TEST (HalvornRealtime, RecoversFromNonFiniteInput)
{
    const auto create = [] { return std::make_unique<HalvornAudioProcessor>(); };
    suite::testing::expectRecoversFromNonFiniteInput (create);

    // The side chain as the carrier, with the LFO and MIDI pitch on.
    suite::testing::expectRecoversFromNonFiniteInput (create,
                                                      [] (juce::AudioProcessor& p)
                                                      {
                                                          // The check passes the base class; the cast holds
                                                          // because create builds exactly this type.
                                                          auto& processor = static_cast<HalvornAudioProcessor&> (p);
                                                          setParameter (processor, ids::sideChain, 1.0f);
                                                          setParameter (processor, ids::lfoAmount, 12.0f);
                                                      });
}

TEST (HalvornRealtime, ProcessBlockAllocatesNothingWhileEverythingMoves)
{
    // Static, so the lambdas can use it without a capture and it outlives the processors that are
    // given its address.
    static suite::testing::TestPlayHead playHead;
    playHead.playing = true;

    suite::testing::expectProcessBlockAllocatesNothing ({
        []
        {
            auto processor = std::make_unique<HalvornAudioProcessor>();
            processor->setPlayHead (&playHead);
            setParameter (*processor, ids::lfoAmount, 7.0f);
            return processor;
        },
        [] (juce::AudioProcessor& p, int block)
        {
            auto& processor = static_cast<HalvornAudioProcessor&> (p);
            playHead.ppqPosition = block * 0.37;
            // The settings repeat with different periods, so they meet in changing combinations.
            // In block 7 the waveform is 1, sync, MIDI pitch and side chain are on, and the mix is
            // 2 / 4 = 0.5.
            setParameter (processor, ids::waveform, (float) (block % 6));
            setParameter (processor, ids::sync, (float) (block % 2));
            setParameter (processor, ids::pitchFromMidi, block % 3 == 0 ? 0.0f : 1.0f);
            setParameter (processor, ids::sideChain, block % 4 == 3 ? 1.0f : 0.0f);
            setParameter (processor, ids::lfoRate, 0.5f + (float) block * 7.0f);
            setParameter (processor, ids::lfoTime, (float) (block * 5 % 30));
            setParameter (processor, ids::modulatorFrequency, 30.0f + (float) block);
            setParameter (processor, ids::dryWet, (float) (block % 5) / 4.0f);
            setParameter (processor, ids::outputGain, -12.0f + (float) block);
        },
        [] (juce::MidiBuffer& midi, int blockSize, int block)
        {
            // The note starts in the middle of the block, so pitch has to change between two
            // samples of it. MIDI notes end at 127, which 40 + block reaches at block 87.
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block, (juce::uint8) 100), blockSize / 2);
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + block), blockSize - 1);
        },
    });
}

TEST (HalvornRealtime, ProcessBlockAllocatesNothingOnBlocksLongerThanPrepared)
{
    HalvornAudioProcessor processor;
    // Prepared for 32 samples but given 4096, 128 times as many, so a buffer sized for the
    // promised length cannot take the block whole.
    processor.prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> buffer (2, 4096);
    suite::testing::fillNoise (buffer, 0, 3);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3000);

    // Created last, because building the buffers and adding the MIDI event allocate too and must
    // not be counted.
    suite::testing::ScopedAllocationCounter counter;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (counter.getCount(), 0u);
}

// Automation from another thread while the audio thread processes: every change
// must be handed over without a data race (this test also runs under
// ThreadSanitizer), and the engine must end at the last values set.
TEST (HalvornThreadSafety, ParametersAutomatedFromAnotherThread)
{
    HalvornAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    suite::testing::CrossThreadRun run;
    run.blockSize = 64;
    // The flag stays unnamed: the loop makes its 2000 passes regardless, so the final values below
    // are always set.
    run.automate = [&processor] (const std::atomic<bool>&)
    {
        for (int i = 0; i < 2000; ++i)
        {
            // Sweeps from 0 to 0.99 and starts again every 100 passes; the output gain, for
            // example, runs from -24 to 5.7.
            const auto x = (float) (i % 100) / 100.0f;
            setParameter (processor, ids::dryWet, x);
            setParameter (processor, ids::outputGain, -24.0f + 30.0f * x);
            setParameter (processor, ids::modulatorFrequency, 20.0f + 60.0f * x);
            setParameter (processor, ids::lfoAmount, 24.0f * x);
            setParameter (processor, ids::lfoRate, 0.1f + 50.0f * x);
            setParameter (processor, ids::waveform, (float) (i % 6));
            setParameter (processor, ids::lfoTime, (float) (i % 30));
            setParameter (processor, ids::sync, (float) (i % 2));
            setParameter (processor, ids::pitchFromMidi, (float) (i % 3 == 0));
            setParameter (processor, ids::sideChain, (float) (i % 5 == 0));
        }

        // The last pass, i = 1999, leaves mix 0.99, waveform 1 and LFO time 19, so finding 0.125,
        // 3 and 18 in the engine proves that these later values arrived.
        setParameter (processor, ids::dryWet, 0.125f);
        setParameter (processor, ids::waveform, 3.0f);
        setParameter (processor, ids::lfoTime, 18.0f);
        setParameter (processor, ids::sideChain, 0.0f);
    };
    run.blocks = 1 << 30; // until the automation is done
    suite::testing::processWhileAutomating (processor, run);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // The last values may have been set after the final block of the run, so one more block lets
    // the engine take them up.
    processor.processBlock (buffer, midi);

    EXPECT_FLOAT_EQ (processor.getDryWet().getMix(), 0.125f);
    EXPECT_EQ (processor.getLfo().getWaveform(), WaveOscillator::sawDown);
    // LFO time is an index, not a length: entry 18 stands for 4 beats.
    EXPECT_FLOAT_EQ (processor.getLfo().getSyncLength(), 4.0f);
    EXPECT_FALSE (processor.isSideChainOn());
}
