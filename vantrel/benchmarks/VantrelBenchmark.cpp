/*
 * Times the processor under four parameter settings, one function each. Every function builds a
 * new processor, so settings from one do not carry into another, and sets its parameters before
 * handing the processor to the shared runner. The automation case also passes a callback that
 * moves parameters during the run.
 */
#include "VantrelAudioProcessor.h"

#include <ParameterSetting.h>
#include <ProcessorBenchmark.h>

namespace ids = VantrelParameters;

namespace
{
using suite::testing::setParameter;
// Every setting at its default: no distortion, three flat bands.
void defaults (benchmark::State& state)
{
    VantrelAudioProcessor processor;
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// The heaviest steady setting: fuzz with every band switched on and boosting or cutting.
void fuzzAllBands (benchmark::State& state)
{
    VantrelAudioProcessor processor;
    setParameter (processor, ids::distortionType, (float) ids::fuzz);
    setParameter (processor, ids::inputGain, 18.0f);
    setParameter (processor, ids::cleanDistortion, 0.7f);
    setParameter (processor, ids::lowGain, 6.0f);
    setParameter (processor, ids::midGain, -9.0f);
    setParameter (processor, ids::highGain, 4.0f);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// Input gain and the clean/distorted mix stay at their defaults here, unlike in the steady fuzz
// case.
void softClippingAllBands (benchmark::State& state)
{
    VantrelAudioProcessor processor;
    setParameter (processor, ids::distortionType, (float) ids::softClipping);
    setParameter (processor, ids::lowGain, 3.0f);
    setParameter (processor, ids::midGain, 3.0f);
    setParameter (processor, ids::highGain, 3.0f);
    suite::benchmarking::runProcessorBenchmark (state, processor);
}

// Automation on every block: each gain ramps and every band recomputes its coefficients.
void fuzzWithAutomation (benchmark::State& state)
{
    VantrelAudioProcessor processor;
    setParameter (processor, ids::distortionType, (float) ids::fuzz);

    auto& tree = processor.getParameterTree();
    auto* mix = tree.getParameter (ids::cleanDistortion);

    // Declared outside the callback, which holds it by reference, so the ramp carries on from call
    // to call.
    float phase = 0.0f;
    suite::benchmarking::runProcessorBenchmark (
        state, processor,
        [&] (juce::MidiBuffer&)
        {
            phase = std::fmod (phase + 0.01f, 1.0f);
            mix->setValueNotifyingHost (phase);
            // These take normalised values from 0.5 to about 0.9: a phase of 0.25 gives 0.6. When
            // the phase wraps, all four drop back together.
            for (const auto* id : { ids::lowGain, ids::midGain, ids::highGain, ids::outputLevel })
                tree.getParameter (id)->setValueNotifyingHost (0.5f + 0.4f * phase);
        });
}
} // namespace

BENCHMARK (defaults);
BENCHMARK (fuzzAllBands);
BENCHMARK (softClippingAllBands);
BENCHMARK (fuzzWithAutomation);
