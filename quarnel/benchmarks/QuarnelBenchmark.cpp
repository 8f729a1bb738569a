/*
 * Times the whole processor once per degradation type, each case building its own instance and
 * setting parameters before the shared runner takes over, so no case inherits another's state.
 */
#include "ParameterSetting.h"
#include "ProcessorBenchmark.h"
#include "QuarnelAudioProcessor.h"

namespace
{
using suite::testing::setParameter;
namespace ids = QuarnelParameters;

// Soft clipping, a filtered 500 Hz sine, half mix.
void QuarnelDefaults (benchmark::State& state)
{
    // Nothing is set, so changing a parameter's default changes what this case measures.
    QuarnelAudioProcessor processor;
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// Quantisation after the modulation, a square carrier.
void QuarnelQuantisePostModulation (benchmark::State& state)
{
    QuarnelAudioProcessor processor;
    setParameter (processor, ids::degradationType, (float) ids::quantisation);
    // 2^(6 − 1) = 32 levels, a step of 1/32.
    setParameter (processor, ids::bitDepth, 6.0f);
    setParameter (processor, ids::preModulation, 1.0f);
    setParameter (processor, ids::waveform, (float) ids::square);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// Subsampling, a note every block keeping the frequency gliding.
void QuarnelAliasingWithMidi (benchmark::State& state)
{
    QuarnelAudioProcessor processor;
    setParameter (processor, ids::degradationType, (float) ids::aliasing);
    // Counted in channel-samples: in stereo a new value is held every 4 frames, not 8.
    setParameter (processor, ids::subsamplingFactor, 8.0f);
    setParameter (processor, ids::waveform, (float) ids::sawtooth);

    // Lives outside the callback so the count carries on between calls: 48 up to 71, then 48
    // again, so consecutive notes always differ.
    int note = 0;
    suite::benchmarking::runProcessorBenchmark (
        state, processor,
        [&note] (juce::MidiBuffer& midi)
        { midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (note++ % 24), (juce::uint8) 100), 100); });
}
} // namespace

BENCHMARK (QuarnelDefaults);
BENCHMARK (QuarnelQuantisePostModulation);
BENCHMARK (QuarnelAliasingWithMidi);
