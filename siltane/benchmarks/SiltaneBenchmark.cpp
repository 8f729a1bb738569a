#include "ParameterSetting.h"
#include "ProcessorBenchmark.h"
#include "SiltaneAudioProcessor.h"

namespace
{
using suite::testing::setParameter;
namespace ids = SiltaneParameters;

// Two seconds of stereo noise at 44.1 kHz, converted to the benchmark's 48 kHz.
struct SampleFile
{
    SampleFile()
    {
        juce::AudioBuffer<float> sample (2, 88200);
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sample.getNumSamples(); ++i)
                sample.setSample (ch, i, random.nextFloat() - 0.5f);

        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (sample, 0, sample.getNumSamples());
    }
    ~SampleFile() { file.deleteFile(); }

    juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("siltane-benchmark", ".wav", false);
};

void load (SiltaneAudioProcessor& processor)
{
    static SampleFile sample;
    processor.setSamplePath (sample.file);
    processor.loadSample();
}

// Notes given once, on the first block, and held.
std::function<void (juce::MidiBuffer&)> holdNotes (std::initializer_list<int> notes)
{
    return [first = true, list = std::vector<int> (notes)] (juce::MidiBuffer& midi) mutable
    {
        if (first)
            for (const auto note : list)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        first = false;
    };
}

// A sample loaded, no note: the ten voices' LFOs and grains run idle.
void SiltaneIdle (benchmark::State& state)
{
    SiltaneAudioProcessor processor;
    load (processor);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// One note, one grain, defaults.
void SiltaneOneNote (benchmark::State& state)
{
    SiltaneAudioProcessor processor;
    load (processor);
    suite::benchmarking::runProcessorBenchmark (state, processor, holdNotes ({ 57 }));
}

// Ten notes of seven grains each, both LFOs moving, the dispersion one smoothed.
void SiltaneTenNotesSevenGrains (benchmark::State& state)
{
    SiltaneAudioProcessor processor;
    load (processor);
    setParameter (processor, ids::grainNumber, 7.0f);
    setParameter (processor, ids::spread, 0.3f);
    setParameter (processor, ids::dispersionModAmount, 0.5f);
    setParameter (processor, ids::dispersionModFrequency, 6.0f);
    setParameter (processor, ids::dispersionModWaveform, (float) ids::sawUp);
    setParameter (processor, ids::positionModAmount, 0.2f);
    setParameter (processor, ids::positionModFrequency, 0.5f);
    suite::benchmarking::runProcessorBenchmark (state, processor,
                                                holdNotes ({ 45, 48, 52, 55, 57, 60, 64, 67, 69, 72 }));
}

// A sample loaded, no note, and every setting that keeps an idle voice busiest: seven
// grains, both movements as fast sample and hold with their full amounts, key sync.
void SiltaneIdleBusySettings (benchmark::State& state)
{
    SiltaneAudioProcessor processor;
    load (processor);
    processor.setKeySync (true);
    setParameter (processor, ids::grainNumber, 7.0f);
    setParameter (processor, ids::dispersionModAmount, 1.0f);
    setParameter (processor, ids::dispersionModFrequency, 20.0f);
    setParameter (processor, ids::dispersionModWaveform, (float) ids::sampleAndHold);
    setParameter (processor, ids::positionModAmount, 1.0f);
    setParameter (processor, ids::positionModFrequency, 20.0f);
    setParameter (processor, ids::positionModWaveform, (float) ids::sampleAndHold);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// A sample loaded, no note, seven grains and a smoothed dispersion movement (saw up):
// every voice filters the same movement.
void SiltaneIdleSmoothedMovement (benchmark::State& state)
{
    SiltaneAudioProcessor processor;
    load (processor);
    setParameter (processor, ids::grainNumber, 7.0f);
    setParameter (processor, ids::dispersionModAmount, 0.5f);
    setParameter (processor, ids::dispersionModFrequency, 6.0f);
    setParameter (processor, ids::dispersionModWaveform, (float) ids::sawUp);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// One low note of seven grains spread over the whole region, read at 1.5 times speed.
void SiltaneSevenGrainsWideSpread (benchmark::State& state)
{
    SiltaneAudioProcessor processor;
    load (processor);
    setParameter (processor, ids::grainNumber, 7.0f);
    setParameter (processor, ids::spread, 1.0f);
    setParameter (processor, ids::positionSpeed, 1.5f);
    suite::benchmarking::runProcessorBenchmark (state, processor, holdNotes ({ 40 }));
}

// A held chord of four three-grain notes while "position" moves every block, so the
// read positions glide all the time.
void SiltaneChordWhilePositionMoves (benchmark::State& state)
{
    SiltaneAudioProcessor processor;
    load (processor);
    setParameter (processor, ids::grainNumber, 3.0f);
    setParameter (processor, ids::spread, 0.2f);
    auto notes = holdNotes ({ 48, 55, 60, 64 });
    suite::benchmarking::runProcessorBenchmark (state, processor,
                                                [&processor, &notes, block = 0] (juce::MidiBuffer& midi) mutable
                                                {
                                                    notes (midi);
                                                    setParameter (processor, ids::position,
                                                                  0.5f + 0.4f * (float) std::sin (0.05 * block++));
                                                });
}
} // namespace

BENCHMARK (SiltaneIdle);
BENCHMARK (SiltaneIdleBusySettings);
BENCHMARK (SiltaneIdleSmoothedMovement);
BENCHMARK (SiltaneOneNote);
BENCHMARK (SiltaneTenNotesSevenGrains);
BENCHMARK (SiltaneSevenGrainsWideSpread);
BENCHMARK (SiltaneChordWhilePositionMoves);
