#pragma once

#include "SiltaneAudioProcessor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ProcessorTestHelpers.h>
#include <Signals.h>
#include <TestFiles.h>

namespace siltane::testing
{
using suite::testing::parameterValue;
using suite::testing::setParameter;
using suite::testing::TemporaryFolder;
namespace ids = SiltaneParameters;

// A sample whose every value tells where it was read from: v(i) = (i + 1) ÷ length
// on the first channel and its negative on the second.
inline juce::AudioBuffer<float> rampSample (int length, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, (ch == 0 ? 1.0f : -1.0f) * (float) (i + 1) / (float) length);
    return buffer;
}

inline juce::AudioBuffer<float> constantSample (int length, float value)
{
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, value);
    return buffer;
}

// Writes `sample` as a 32-bit float WAV file and points the processor at it.
inline bool loadSampleFile (SiltaneAudioProcessor& processor, const juce::File& file,
                            const juce::AudioBuffer<float>& sample, double fileRate)
{
    if (! suite::testing::writeWavFile (file, sample, fileRate, 32))
        return false;
    processor.setSamplePath (file);
    return processor.loadSample();
}

// Runs `numSamples` frames in blocks of `blockSize`, each with the events of `midi`
// that fall in it (positions from the start), and returns the output.
inline juce::AudioBuffer<float> render (SiltaneAudioProcessor& processor, int numSamples, int blockSize,
                                        const juce::MidiBuffer& midi = {}, int channels = 2)
{
    juce::AudioBuffer<float> output (channels, numSamples);
    output.clear();
    juce::MidiBuffer blockMidi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), channels, start, n);
        blockMidi.clear();
        blockMidi.addEvents (midi, start, n, -start);
        processor.processBlock (block, blockMidi);
    }
    return output;
}

inline juce::MidiBuffer notesOn (std::initializer_list<int> notes, int position = 0, float velocity = 1.0f)
{
    juce::MidiBuffer midi;
    for (const auto note : notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), position);
    return midi;
}

inline float peak (const juce::AudioBuffer<float>& buffer, int start = 0, int length = -1)
{
    if (length < 0)
        length = buffer.getNumSamples() - start;
    float result = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        result = juce::jmax (result, buffer.getMagnitude (ch, start, length));
    return result;
}
} // namespace siltane::testing
