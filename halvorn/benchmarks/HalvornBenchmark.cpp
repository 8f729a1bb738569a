/*
 * Times the processor's block processing through runProcessorBenchmark in two set-ups: the
 * parameters as constructed, and one with the LFO, host sync and MIDI pitch switched on. Both use
 * the stereo layout without side chain.
 */
#include "../tests/HalvornTestSupport.h"
#include "ProcessorBenchmark.h"
#include "TestPlayHead.h"

using namespace halvorn::testing;

namespace
{
void HalvornDefaults (benchmark::State& state)
{
    HalvornAudioProcessor processor;
    useStereoWithoutSideChain (processor);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// LFO sweeping the pitch, locked to a playing host, pitch from MIDI notes.
void HalvornLfoSyncMidi (benchmark::State& state)
{
    HalvornAudioProcessor processor;
    useStereoWithoutSideChain (processor);

    suite::testing::TestPlayHead playHead;
    playHead.playing = true;
    processor.setPlayHead (&playHead);

    setParameter (processor, HalvornParameters::lfoAmount, 12.0f);
    setParameter (processor, HalvornParameters::waveform, 1.0f);
    setParameter (processor, HalvornParameters::sync, 1.0f);
    setParameter (processor, HalvornParameters::lfoTime, 12.0f);
    setParameter (processor, HalvornParameters::pitchFromMidi, 1.0f);

    int note = 0;
    suite::benchmarking::runProcessorBenchmark (
        state, processor,
        [&] (juce::MidiBuffer& midi)
        {
            playHead.ppqPosition += 256.0 / 24000.0;
            // Each call adds one note-on and no note-off, and steps through 24 pitches: 48 up to
            // 71, then 48 again, as 24 % 24 is 0. The pitch thus differs from one call to the
            // next.
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (note++ % 24), (juce::uint8) 100), 100);
        });
}
} // namespace

BENCHMARK (HalvornDefaults);
BENCHMARK (HalvornLfoSyncMidi);
