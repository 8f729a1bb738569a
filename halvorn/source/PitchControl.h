#pragma once

#include <cmath>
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

    // True while the LFO moves the pitch: its depth is not 0, or still gliding.
    bool followsLfo() const noexcept { return amount.isSmoothing() || amount.getTargetValue() != 0.0; }

    // True when neither the LFO, MIDI nor a glide moves the pitch, so every sample
    // of the next block has the frequency steadyFrequency() returns.
    bool isSteady() const noexcept { return ! followsLfo() && ! midiMode && ! semitones.isSmoothing(); }
    double steadyFrequency() const noexcept { return noteToFrequency (semitones.getCurrentValue()); }

    // Replaces the LFO values in channel 0.. of the buffer by carrier frequencies.
    // While the LFO does not move the pitch, the values are ignored.
    void computeFrequencies (juce::AudioBuffer<double>& modulation, const juce::MidiBuffer& midiMessages,
                             int startSample, int numSamples) noexcept;

    bool isMidiMode() const noexcept { return midiMode; }
    double getCurrentNote() const noexcept { return currentNote; }
    double getTargetSemitones() const noexcept { return semitones.getTargetValue(); }
    double getTargetAmount() const noexcept { return amount.getTargetValue(); }

private:
    // Hertz of a (fractional) MIDI note, kept below Nyquist.
    double noteToFrequency (double note) const noexcept
    {
        return juce::jmin (440.0 * std::exp2 ((note - 69.0) / 12.0), nyquistBound);
    }

    juce::SmoothedValue<double> amount { 0.0 };
    juce::SmoothedValue<double> semitones { 45.0 };
    juce::AudioBuffer<double> noteBuffer;
    bool midiMode = false;
    double currentNote = 0.0;
    double nyquistBound = 0.4999;
};
