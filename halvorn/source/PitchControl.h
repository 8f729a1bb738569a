#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Turns the LFO output into the carrier frequency of every sample: the LFO value
// scaled by the depth in semitones, plus the semitone pitch or the MIDI note in
// force, converted to hertz and kept below Nyquist.
class PitchControl
{
public:
    void prepare (double sampleRate, int maximumBlockSize);
    void release();

    void setAmount (double depthInSemitones) noexcept { amount.setTargetValue (depthInSemitones); }
    void setSemitones (double midiNote) noexcept { semitones.setTargetValue (midiNote); }
    void setMidiMode (bool shouldFollowMidi) noexcept { midiMode = shouldFollowMidi; }

    // Fills the note buffer with the note in force at each sample of
    // [startSample, startSample + numSamples) of the MIDI buffer: the last note-on
    // at or before it, or the note carried over from earlier blocks.
    void fillNotes (const juce::MidiBuffer& midiMessages, int startSample, int numSamples) noexcept;

    // Replaces the LFO values in channel 0.. of the buffer by carrier frequencies.
    void computeFrequencies (juce::AudioBuffer<double>& modulation, const juce::MidiBuffer& midiMessages,
                             int startSample, int numSamples) noexcept;

    bool isMidiMode() const noexcept { return midiMode; }
    double getCurrentNote() const noexcept { return currentNote; }
    double getTargetSemitones() const noexcept { return semitones.getTargetValue(); }
    double getTargetAmount() const noexcept { return amount.getTargetValue(); }

private:
    juce::SmoothedValue<double> amount { 0.0 };
    juce::SmoothedValue<double> semitones { 45.0 };
    juce::AudioBuffer<double> noteBuffer;
    bool midiMode = false;
    double currentNote = 0.0;
    double sampleRate = 1.0;
};
