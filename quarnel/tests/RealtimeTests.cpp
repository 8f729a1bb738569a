// Real-time safety: no allocation in processBlock, and parameter changes from other
// threads while blocks run with MIDI.

#include "QuarnelTestSupport.h"

#include <AllocationCounter.h>
#include <atomic>
#include <RealtimeChecks.h>
#include <thread>
#include <ThreadSafetyRunner.h>

using namespace quarnel::testing;
using suite::testing::randomiseParameters;
namespace ids = QuarnelParameters;

namespace
{
// Notes, note-offs, pitch wheel and a controller spread over a block.
void addMidi (juce::MidiBuffer& midi, int blockSize, int seed)
{
    // The seed alone decides the events, so the same seed replays the same block. The length must
    // be above zero, because positions are drawn below it.
    juce::Random random (seed);
    for (int i = 0; i < 6; ++i)
    {
        const auto position = random.nextInt (blockSize);
        const auto note = random.nextInt (128);
        // Six rounds over four cases give two note-ons, two note-offs, one wheel move and one
        // controller change. Notes are drawn independently, so a note-off need not match a note
        // that sounds.
        switch (i % 4)
        {
            case 0: midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), position); break;
            case 1: midi.addEvent (juce::MidiMessage::noteOff (1, note), position); break;
            case 2: midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), position); break;
            default: midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, note), position); break;
        }
    }
}
} // namespace

TEST (QuarnelRealtime, ProcessBlockAllocatesNothing)
{
    juce::Random random (5);

    suite::testing::RealtimeCheckOptions options;
    options.createProcessor = [] { return std::make_unique<QuarnelAudioProcessor>(); };
    options.beforeBlock = [&random] (juce::AudioProcessor& processor, int blockIndex)
    {
        // Block indices 1, 4, 7 and so on get new parameter values, and the two blocks after each
        // run on with them, so both the change and the settled state are covered.
        if (blockIndex % 3 == 1)
            randomiseParameters (processor, random);
    };
    options.fillMidi = [] (juce::MidiBuffer& midi, int blockSize, int blockIndex)
    { addMidi (midi, blockSize, blockIndex); };

    // Serves only to work out the layouts; createProcessor above supplies processors to the check.
    QuarnelAudioProcessor processor;
    options.layouts = suite::testing::commonLayouts (processor);
    suite::testing::expectProcessBlockAllocatesNothing (options);
}

TEST (QuarnelRealtime, RecoversFromNonFiniteInput)
{
    // Each degrader, before and after the modulation; subsampling holds a sample
    // for up to a hundred frames.
    for (int type = 0; type < 3; ++type)
        for (const auto post : { 0.0f, 1.0f })
            suite::testing::expectRecoversFromNonFiniteInput ([] { return std::make_unique<QuarnelAudioProcessor>(); },
                                                              [type, post] (juce::AudioProcessor& p)
                                                              {
                                                                  setParameter (p, ids::degradationType, (float) type);
                                                                  setParameter (p, ids::subsamplingFactor, 100.0f);
                                                                  // With 0 the degrader works on the input before the
                                                                  // carrier multiplies it, with 1 on the product of
                                                                  // the two.
                                                                  setParameter (p, ids::preModulation, post);
                                                              });
}

// Prepares for 64 samples with mono in and stereo out, then passes 1000-sample buffers of one, two
// and five channels. Storage sized to the prepared block or layout would have to grow here, and
// the counter would see it.
TEST (QuarnelRealtime, LongBlocksAndExtraChannelsAllocateNothing)
{
    juce::Random random (6);

    QuarnelAudioProcessor processor;
    // Asserted, since with the layout refused the rest would test a different setup. It comes
    // before prepareToPlay so that preparation sees the new buses.
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
    processor.prepareToPlay (48000.0, 64);

    for (const auto channels : { 1, 2, 5 })
    {
        auto buffer = noise (channels, 1000, channels);
        juce::MidiBuffer midi;
        // The events are built before the counter starts, so only allocations made during
        // processBlock count.
        midi.ensureSize (1024);
        addMidi (midi, 1000, channels);
        randomiseParameters (processor, random);

        suite::testing::ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.getCount(), 0u) << channels << " channels";
    }
}

TEST (QuarnelThreadSafety, ParameterChangesWhileProcessingWithMidi)
{
    QuarnelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    // A control surface moving every parameter, while MIDI retunes the oscillator
    // and its filter on the audio thread.
    suite::testing::CrossThreadRun run;
    run.automate = suite::testing::randomAutomation (processor, 7);
    run.fillMidi = [] (juce::MidiBuffer& midi, int blockSize, int block) { addMidi (midi, blockSize, block); };
    suite::testing::processWhileAutomating (processor, run);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    // This block still carries notes and a wheel move; with listening switched off below, they
    // must not replace the rate of 321.
    addMidi (midi, 128, 1);

    // The last values given are the ones in force after the next block.
    setParameter (processor, ids::midiListen, 0.0f);
    setParameter (processor, ids::rate, 321.0f);
    setParameter (processor, ids::cutoff, 0.5f);
    setParameter (processor, ids::bitDepth, 3.0f);
    setParameter (processor, ids::dryWet, 0.64f);
    processor.processBlock (buffer, midi);

    // The target is compared because the pitch may still be gliding: 128 samples at 48 kHz last
    // under 3 ms.
    EXPECT_FLOAT_EQ (processor.getOscillator().getTargetFrequency(), 321.0f);
    EXPECT_FLOAT_EQ (processor.getOscillator().getFilter().getRate(), 321.0f);
    EXPECT_FLOAT_EQ (processor.getOscillator().getFilter().getCutoff(), 0.5f);
    // Three bits give 2^(3 - 1) = 4 levels on each side of zero.
    EXPECT_EQ (processor.getBitCrusher().getQuantisationLevels(), 4.0);
    // The mix gain is the square root of the parameter: sqrt (0.64) = 0.8.
    EXPECT_FLOAT_EQ (processor.getDryWet().getWetGain(), 0.8f);
}
