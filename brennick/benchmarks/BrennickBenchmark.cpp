#include "BrennickAudioProcessor.h"

#include <BrennickBinaryData.h>
#include <chrono>
#include <cstdlib>
#include <ParameterSetting.h>
#include <ProcessorBenchmark.h>
#include <thread>

namespace ids = BrennickParameters;

namespace
{
void setParameter (BrennickAudioProcessor& processor, ids::Index index, float realValue)
{
    suite::testing::setParameter (processor, ids::ids[index], realValue);
}

// Time only the full chain: the cabinet response is in place once prepared (the
// loop guards against a late one), after a preparation like the runner's.
void waitForCabinet (BrennickAudioProcessor& processor)
{
    processor.prepareToPlay (suite::benchmarking::benchmarkSampleRate, suite::benchmarking::benchmarkBlockSize);
    juce::AudioBuffer<float> silence (2, suite::benchmarking::benchmarkBlockSize);
    juce::MidiBuffer midi;
    for (int tries = 0; tries < 5000 && processor.getCabinetResponseLength() <= 1; ++tries)
    {
        silence.clear();
        processor.processBlock (silence, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Every setting at its default: "Solid" at gain 5 into the cabinet ("Mic").
void solidMic (benchmark::State& state)
{
    BrennickAudioProcessor processor;
    waitForCabinet (processor);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// The dearer curve: two exponentials and two tanh per oversampled sample.
void valveMic (benchmark::State& state)
{
    BrennickAudioProcessor processor;
    setParameter (processor, ids::typeOfFunction, 1.0f);
    setParameter (processor, ids::gain, 7.0f);
    setParameter (processor, ids::presence, 4.0f);
    setParameter (processor, ids::bassGain, 3.0f);
    setParameter (processor, ids::trebleGain, -3.0f);
    waitForCabinet (processor);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// Without the cabinet: the oversampled waveshaper and the filters alone.
void valveLine (benchmark::State& state)
{
    BrennickAudioProcessor processor;
    setParameter (processor, ids::typeOfFunction, 1.0f);
    setParameter (processor, ids::isCabinetOn, 0.0f);
    waitForCabinet (processor);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// Turning the gain knob on every block: the drive glides all the time (its curve
// constants per sample) and the pre-emphasis recomputes its coefficients.
void solidMicWithGainAutomation (benchmark::State& state)
{
    BrennickAudioProcessor processor;
    waitForCabinet (processor);
    auto* gain = processor.getParameterTree().getParameter (ids::paramIDs[ids::gain]);

    float phase = 0.0f;
    suite::benchmarking::runProcessorBenchmark (state, processor,
                                                [&] (juce::MidiBuffer&)
                                                {
                                                    phase = std::fmod (phase + 0.01f, 1.0f);
                                                    gain->setValueNotifyingHost (0.3f + 0.5f * phase);
                                                });
}
// The cabinet's convolution alone at the host block given, on the embedded response
// at the benchmark rate: its cost per frame should hardly depend on the block.
void cabinetAtBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    CabinetResponse response;
    response.load (BrennickBinaryData::cabinet_ir_wav, (size_t) BrennickBinaryData::cabinet_ir_wavSize);
    const auto atRate = response.atRate (suite::benchmarking::benchmarkSampleRate);

    PartitionedConvolver convolver;
    convolver.prepare (atRate.getReadPointer (0), atRate.getNumSamples(), blockSize);

    juce::Random random (5);
    std::vector<float> samples ((size_t) blockSize);
    for (auto& x : samples)
        x = random.nextFloat() - 0.5f;

    // SUITE_BENCHMARK_BLOCKS, when set, runs that many blocks of 256 frames' worth.
    if (const auto* blocks = std::getenv ("SUITE_BENCHMARK_BLOCKS"))
    {
        const auto frames = (std::int64_t) std::atoi (blocks) * 256;
        for (auto _ : state)
            for (std::int64_t done = 0; done < frames; done += blockSize)
            {
                convolver.process (samples.data(), blockSize);
                benchmark::DoNotOptimize (samples.data());
            }
        return;
    }

    for (auto _ : state)
    {
        convolver.process (samples.data(), blockSize);
        benchmark::DoNotOptimize (samples.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (cabinetAtBlock)->Arg (32)->Arg (64)->Arg (256)->Arg (1024);
BENCHMARK (solidMic);
BENCHMARK (valveMic);
BENCHMARK (valveLine);
BENCHMARK (solidMicWithGainAutomation);
