#pragma once

#include "HalvornAudioProcessor.h"

#include <cmath>
#include <ParameterSetting.h>
#include <vector>

namespace halvorn::testing
{
using suite::testing::setParameter;

// Stereo in and out, no side chain: the layout of a plain insert.
inline void useStereoWithoutSideChain (HalvornAudioProcessor& processor)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
}

inline float getParameter (HalvornAudioProcessor& processor, const char* id)
{
    return processor.getParameterTree().getRawParameterValue (id)->load();
}

// Runs `input` (main channel 0; optional side-chain channel) through the processor
// in blocks of `blockSize`, with the MIDI events of each block taken from `midi`
// (positions relative to the start of the whole signal).
inline std::vector<float> render (HalvornAudioProcessor& processor, const std::vector<float>& input, int blockSize,
                                  const juce::MidiBuffer& midi = {}, const std::vector<float>& sideChain = {})
{
    std::vector<float> output (input.size());
    const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer blockMidi;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, input.size() - start);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, input[start + (size_t) i]);
            if (! sideChain.empty() && channels > 1)
                buffer.setSample (1, i, sideChain[start + (size_t) i]);
        }

        blockMidi.clear();
        blockMidi.addEvents (midi, (int) start, n, -(int) start);
        processor.processBlock (buffer, blockMidi);

        for (int i = 0; i < n; ++i)
            output[start + (size_t) i] = buffer.getSample (0, i);
    }
    return output;
}

inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> signal ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        signal[(size_t) i] =
            amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
    return signal;
}

// The carrier as the engine builds it: the value of a sample is taken before its
// own phase step.
inline std::vector<double> carrierFor (const std::vector<double>& frequencies, double sampleRate)
{
    std::vector<double> carrier (frequencies.size());
    double phase = 0.0;
    for (size_t n = 0; n < frequencies.size(); ++n)
    {
        carrier[n] = std::sin (2.0 * juce::MathConstants<double>::pi * phase);
        phase += frequencies[n] / sampleRate;
        phase -= std::floor (phase);
    }
    return carrier;
}

inline double midiNoteToHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}
} // namespace halvorn::testing
