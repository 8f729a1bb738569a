/*
 * Turns a block of LFO values into carrier frequencies in place. The pitch is first summed in
 * semitones, from the scaled LFO or zero plus the MIDI note or the semitone setting, and a last
 * pass converts that sum to hertz. prepare must come first, with a maximum no smaller than any
 * later numSamples, because fillNotes writes into the note buffer without checking its size. The
 * current note outlives the block, so a pitch holds until another note-on arrives.
 */
#include "PitchControl.h"

#include <cmath>

void PitchControl::prepare (double newSampleRate, int maximumBlockSize)
{
    amount.reset (newSampleRate, 0.02);
    semitones.reset (newSampleRate, 0.02);
    noteBuffer.setSize (1, maximumBlockSize);
    noteBuffer.clear();
    // Just under half the sample rate, 23995.2 Hz at 48 kHz.
    nyquistBound = 0.4999 * newSampleRate;
}

void PitchControl::release()
{
    noteBuffer.setSize (0, 0);
}

void PitchControl::fillNotes (const juce::MidiBuffer& midiMessages, int startSample, int numSamples) noexcept
{
    auto* notes = noteBuffer.getWritePointer (0);
    const auto endSample = startSample + numSamples;
    int runStart = 0;

    for (auto it = midiMessages.findNextSamplePosition (startSample); it != midiMessages.cend(); ++it)
    {
        const auto event = *it;
        if (event.samplePosition >= endSample)
            break;

        const auto* data = event.data;
        // A note-on with velocity 0 means note-off in MIDI; it is skipped like other events, so
        // the last pitch stays in force.
        const bool isSoundingNoteOn = event.numBytes >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0;
        if (! isSoundingNoteOn)
            continue;

        const auto position = event.samplePosition - startSample;
        // A note-on at offset 10 of 64 leaves ten samples on the old note and 54 on the new. Of
        // two at one offset, the later wins.
        juce::FloatVectorOperations::fill (notes + runStart, currentNote, position - runStart);
        currentNote = (double) data[1];
        runStart = position;
    }

    juce::FloatVectorOperations::fill (notes + runStart, currentNote, numSamples - runStart);
}

void PitchControl::computeFrequencies (juce::AudioBuffer<double>& modulation, const juce::MidiBuffer& midiMessages,
                                       int startSample, int numSamples) noexcept
{
    const auto numChannels = modulation.getNumChannels();

    if (followsLfo())
        amount.applyGain (modulation, numSamples);
    else
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (modulation.getWritePointer (ch), numSamples);

    if (midiMode)
    {
        fillNotes (midiMessages, startSample, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::add (modulation.getWritePointer (ch), noteBuffer.getReadPointer (0),
                                              numSamples);
    }
    else if (semitones.isSmoothing())
    {
        // Samples form the outer loop so that all channels share one glide step per sample.
        for (int n = 0; n < numSamples; ++n)
        {
            const auto pitch = semitones.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
                modulation.getWritePointer (ch)[n] += pitch;
        }
    }
    else
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::add (modulation.getWritePointer (ch), semitones.getCurrentValue(), numSamples);
    }

    // Runs of one pitch (MIDI notes, a steady setting) convert once per run.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* values = modulation.getWritePointer (ch);
        // NaN differs from every value, so the first sample is always converted.
        auto note = std::numeric_limits<double>::quiet_NaN();
        auto frequency = 0.0;

        for (int n = 0; n < numSamples; ++n)
        {
            if (values[n] != note)
            {
                note = values[n];
                frequency = noteToFrequency (note);
            }
            values[n] = frequency;
        }
    }
}
