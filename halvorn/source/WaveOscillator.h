#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A phase-accumulating oscillator, used once as the LFO (six waveforms, free-running
// in hertz or locked to the host tempo) and once as the audio-rate sine carrier.
class WaveOscillator
{
public:
    enum Waveform
    {
        sinusoid = 0,
        triangular,
        sawUp,
        sawDown,
        square,
        sampleAndHold
    };

    // Sets the sample period and restarts the rate glide at its target.
    void prepare (double sampleRate) noexcept;

    // The carrier only needs the sample period; its rate is never used.
    void setSamplePeriod (double sampleRate) noexcept { samplePeriod = 1.0 / sampleRate; }

    // Target of the multiplicative rate glide, in hertz.
    void setRate (double hz) noexcept { rate.setTargetValue (hz); }
    void setWaveform (int newWaveform) noexcept { waveform = newWaveform; }
    void setSynced (bool shouldBeSynced) noexcept { synced = shouldBeSynced; }
    void setSyncLength (float beats) noexcept { syncLength = beats; }

    // Follows the host transport: the synced increment from the tempo, and while the
    // host plays, the phase from the position in the cycle. Does nothing unless synced.
    void updateSync (double bpm, double ppqPosition, bool isPlaying) noexcept;

    // Writes LFO values into every channel of the buffer, one phase step per sample.
    void renderLfo (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

    // Writes sine values into every channel of the buffer; frequencies[n] sets the
    // step taken after sample n.
    void renderCarrier (const double* frequencies, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // Value of the current waveform at the current phase, drawing a new
    // sample-and-hold value when the phase has wrapped since the last sample.
    double currentWaveValue() noexcept;

    void setPhase (double newPhase) noexcept { phase = lastPhase = newPhase; }
    double getPhase() const noexcept { return phase; }
    float getSyncedIncrement() const noexcept { return syncedIncrement; }
    float getSyncLength() const noexcept { return syncLength; }
    int getWaveform() const noexcept { return waveform; }
    bool isSynced() const noexcept { return synced; }
    double getCurrentRate() const noexcept { return rate.getCurrentValue(); }
    double getTargetRate() const noexcept { return rate.getTargetValue(); }

private:
    static double wrap (double x) noexcept { return x - (double) (juce::int64) x; }

    double phase = 0.0;
    double lastPhase = 0.0;
    double samplePeriod = 1.0;
    juce::Random random;
    float heldValue = 0.0f;
    int waveform = sinusoid;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> rate { 1.0 };
    float syncedIncrement = 0.0f;
    float syncLength = 1.0f;
    bool synced = false;
};
