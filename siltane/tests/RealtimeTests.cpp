// Real-time safety: no allocation in processBlock with every voice playing, long
// blocks, and samples loaded and parameters moved from another thread while blocks
// run.

#include "SiltaneTestSupport.h"

#include <AllocationCounter.h>
#include <RealtimeChecks.h>
#include <thread>
#include <ThreadSafetyRunner.h>

using namespace siltane::testing;
using suite::testing::randomiseParameters;

namespace
{
// Enough notes to take all ten voices and steal some, and note-offs.
void addNotes (juce::MidiBuffer& midi, int blockSize, int seed)
{
    // The seed fixes the whole pattern, so a call repeated with the same seed and block size adds
    // the same events.
    juce::Random random (seed);
    for (int i = 0; i < 12; ++i)
    {
        // Positions run from 0 to blockSize - 1, so the events fall inside the block. The block
        // size must be above zero.
        const auto position = random.nextInt (blockSize);
        const auto note = 36 + random.nextInt (48);
        // The events with i = 3, 7 and 11 are note-offs, so one call adds nine note-ons and three
        // note-offs. A note-off draws its own note and often matches nothing that is held, so
        // notes pile up from call to call until voices must be stolen.
        if (i % 4 == 3)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), position);
        else
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (40 + random.nextInt (80))), position);
    }
}

const juce::File& sharedSampleFile()
{
    // Both statics are set up once, on the first call, and later calls return the same path. The
    // folder is declared first because the lambda below writes into it.
    static TemporaryFolder folder;
    static const auto file = []
    {
        auto f = folder.file ("noise.wav");
        juce::AudioBuffer<float> sample (2, 20000);
        suite::testing::fillNoise (sample, 0, 1);
        suite::testing::fillNoise (sample, 1, 2);
        suite::testing::writeWavFile (f, sample, 48000.0, 32);
        return f;
    }();
    return file;
}
} // namespace

TEST (SiltaneRealtime, ProcessBlockAllocatesNothingWithTenVoicesPlaying)
{
    // The beforeBlock callback captures this by reference, so it is declared ahead of the options
    // and outlives them.
    juce::Random random (5);

    suite::testing::RealtimeCheckOptions options;
    options.createProcessor = [] { return std::make_unique<SiltaneAudioProcessor>(); };
    // The sample is loaded after each preparation (converted to the case's rate);
    // the first counted block takes it over.
    options.afterPrepare = [] (juce::AudioProcessor& processor)
    {
        auto& siltane = dynamic_cast<SiltaneAudioProcessor&> (processor);
        siltane.setSamplePath (sharedSampleFile());
        // A failed ASSERT leaves this callback only; the check that called it carries on.
        ASSERT_TRUE (siltane.loadSample());
        // Seven is the largest number of grains a voice plays, so the first blocks carry the
        // heaviest load of sample reads. Sample and hold adds random draws and the smoothing of
        // the movement to it.
        setParameter (siltane, ids::grainNumber, 7.0f);
        setParameter (siltane, ids::dispersionModWaveform, (float) ids::sampleAndHold);
        setParameter (siltane, ids::dispersionModFrequency, 9.0f);
    };
    options.beforeBlock = [&random] (juce::AudioProcessor& processor, int blockIndex)
    {
        // Blocks 2, 6, 10 and so on start with new random settings. Blocks 0 and 1 therefore run
        // with the settings made after preparation, and block 6 has both new settings and a phase
        // reset to take over.
        if (blockIndex % 4 == 2)
            randomiseParameters (processor, random);
        if (blockIndex == 6)
            dynamic_cast<SiltaneAudioProcessor&> (processor).resetPhases();
    };
    // The block index is the seed, so successive blocks get different notes while a repeated run
    // gets the same ones.
    options.fillMidi = [] (juce::MidiBuffer& midi, int blockSize, int blockIndex)
    { addNotes (midi, blockSize, blockIndex); };
    // Locks are named by address. The synthesiser's own lock is the one entry, so it has to be
    // asked of the processor under test and not of the one below.
    options.allowedLocks = [] (juce::AudioProcessor& processor) -> std::vector<const void*>
    { return { &dynamic_cast<SiltaneAudioProcessor&> (processor).getSynthesiserLock() }; };

    // This processor only answers which layouts to try; the ones that are measured come from
    // createProcessor.
    SiltaneAudioProcessor processor;
    options.layouts = suite::testing::commonLayouts (processor);
    suite::testing::expectProcessBlockAllocatesNothing (options);
}

TEST (SiltaneRealtime, LongBlocksAndExtraChannelsAllocateNothing)
{
    SiltaneAudioProcessor processor;
    // Blocks of 1000 frames against a prepared length of 64 make 15 full lengths and a rest of 40.
    processor.prepareToPlay (48000.0, 64);
    processor.setSamplePath (sharedSampleFile());
    ASSERT_TRUE (processor.loadSample());

    for (const auto channels : { 1, 2, 5 })
    {
        juce::AudioBuffer<float> buffer (channels, 1000);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        addNotes (midi, 1000, channels);

        // Counting starts here, after the buffers and notes are built, so their own allocations
        // stay out of the count. It is read straight after processBlock, before the other check
        // runs.
        suite::testing::ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.getCount(), 0u) << channels << " channels";
        EXPECT_TRUE (suite::testing::isFinite (buffer));
    }
}

TEST (SiltaneRealtime, ALongBlockSoundsLikeTheSameFramesInPreparedBlocks)
{
    // Notes at frames inside each slice and on a slice boundary.
    juce::MidiBuffer midi;
    // With slices of 64 frames, 10 lies inside the first slice, 64 is the first frame of the
    // second, 130 lies in the third and 500 in the eighth.
    for (const auto [frame, note] : { std::pair { 10, 60 }, { 64, 67 }, { 130, 72 }, { 500, 48 } })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), frame);

    auto play = [&midi] (int preparedBlock, int hostBlock)
    {
        SiltaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, preparedBlock);
        processor.setSamplePath (sharedSampleFile());
        // The lambda returns a buffer, so ASSERT, which returns nothing, cannot be used here.
        EXPECT_TRUE (processor.loadSample());
        // The default LFOs are sines: nothing random differs between the two runs.
        return render (processor, 4096, hostBlock, midi);
    };

    // The host block is 1024 frames in both runs. Prepared for 64, the processor has 16 lengths to
    // play per block; prepared for 1024, it has one.
    const auto sliced = play (64, 1024);
    const auto whole = play (1024, 1024);
    // Two silent renderings would also agree, so the comparison counts only if something is heard.
    EXPECT_GT (peak (whole), 0.01f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (sliced.getSample (ch, i), whole.getSample (ch, i), 1.0e-6f) << ch << "/" << i;
}

TEST (SiltaneRealtime, RecoversFromNonFiniteInput)
{
    // The check means something only while the instrument sounds: every processor
    // has its sample and a held chord, and every block it plays must be heard.
    struct Playing : SiltaneAudioProcessor
    {
        explicit Playing (int& silentBlockCount) : silentBlocks (silentBlockCount) {}

        // Only a block whose samples are zero in every channel counts as silent. The block played
        // while the chord is started below goes through here too.
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            SiltaneAudioProcessor::processBlock (buffer, midi);
            if (buffer.getMagnitude (0, buffer.getNumSamples()) == 0.0f)
                ++silentBlocks;
        }
        using SiltaneAudioProcessor::processBlock;

        // The counter belongs to the test and must outlive the processors that refer to it.
        int& silentBlocks;
    };

    int silentBlocks = 0;
    suite::testing::expectRecoversFromNonFiniteInput (
        [&silentBlocks] { return std::make_unique<Playing> (silentBlocks); }, {}, 4,
        [] (juce::AudioProcessor& p)
        {
            auto& processor = dynamic_cast<Playing&> (p);
            processor.setSamplePath (sharedSampleFile());
            EXPECT_TRUE (processor.loadSample());
            juce::AudioBuffer<float> buffer (2, 256);
            // No note-off follows, so the chord is still held when the check goes on with this
            // processor.
            auto chord = notesOn ({ 48, 60, 67 });
            processor.processBlock (buffer, chord);
        });
    EXPECT_EQ (silentBlocks, 0);
}

TEST (SiltaneThreadSafety, SamplesAndParametersChangeWhileProcessing)
{
    TemporaryFolder folder;
    // The two files differ in channels, length and rate: mono, 3000 frames at 44100 Hz here,
    // stereo, 20000 frames at 48000 Hz for the shared one. Each switch therefore changes
    // everything a voice must know about its sample.
    juce::AudioBuffer<float> other (1, 3000);
    suite::testing::fillSine (other, 0, 440.0, 44100.0);
    const auto otherFile = folder.file ("sine.wav");
    ASSERT_TRUE (suite::testing::writeWavFile (otherFile, other, 44100.0, 16));

    SiltaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    processor.setSamplePath (sharedSampleFile());
    ASSERT_TRUE (processor.loadSample());
    // Saved while the shared sample is loaded. The loop below restores this same state again and
    // again while blocks run.
    const auto state = suite::testing::saveState (processor);

    // The editor loading, unloading and switching samples, syncing voices and
    // toggling key sync, while a control surface moves every parameter and MIDI
    // plays on the audio thread.
    suite::testing::CrossThreadRun run;
    const auto automateParameters = suite::testing::randomAutomation (processor, 7);
    run.automate = [&] (const std::atomic<bool>& keepGoing)
    {
        // The parameters move on a thread of their own, so they also change in the middle of a
        // load or a state restore in the loop below.
        std::thread parameters ([&] { automateParameters (keepGoing); });
        for (int i = 0; keepGoing.load(); ++i)
        {
            switch (i % 5)
            {
                case 0:
                    processor.setSamplePath (otherFile);
                    processor.loadSample();
                    break;
                case 1: processor.unloadSample(); break;
                case 2:
                    processor.setSamplePath (sharedSampleFile());
                    processor.loadSample();
                    break;
                case 3:
                    processor.resetPhases();
                    // This case sees i = 3, 8, 13, 18, which are odd and even in turn, so key sync
                    // goes off, on, off, on.
                    processor.setKeySync (i % 2 == 0);
                    break;
                default: processor.setStateInformation (state.getData(), (int) state.getSize()); break;
            }
            std::this_thread::yield();
        }
        // The thread must be joined before the lambda returns: it uses locals by reference, and
        // destroying a joinable std::thread ends the program.
        parameters.join();
    };
    run.fillMidi = [] (juce::MidiBuffer& midi, int blockSize, int block) { addNotes (midi, blockSize, block); };
    suite::testing::processWhileAutomating (processor, run);

    // Afterwards the last sample loaded is the one the voices play.
    processor.setSamplePath (otherFile);
    ASSERT_TRUE (processor.loadSample());
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    // A block has to run before the check, because the voices take a loaded sample over at the
    // start of one.
    processor.processBlock (buffer, midi);
    // The converted length in whole numbers: 3000 * 48000 / 44100 = 144000000 / 44100, which
    // truncates to 3265. Multiplying first keeps the precision and still fits an int. The shared
    // sample would give 20000.
    EXPECT_EQ (processor.getVoice (0).getSample()->getNumSamples(), 3000 * 48000 / 44100);
}
