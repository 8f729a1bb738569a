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

    // Moves the LFO on by numSamples exactly as renderLfo would, without computing
    // its values: the phase, the rate glide and the sample-and-hold draws advance.
    void advanceLfo (int numSamples) noexcept;

    // Writes sine values into every channel of the buffer; frequencies[n] sets the
    // step taken after sample n. Frequencies lie between 0 and the sample rate.
    void renderCarrier (const double* frequencies, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // The same at one frequency for the whole block.
    void renderCarrier (double frequency, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // sin (2π · phase) with 2π rounded to single precision, as both oscillators
    // have always used it: a polynomial on [−π/2, π/2] after folding the argument,
    // within a few units in the last place of std::sin for phases in [−0.25, 1.25).
    // Free of branches, so loops over it vectorise.
    static double sineOfPhase (double phase) noexcept;

    // Makes the sample-and-hold values repeatable (they are seeded randomly).
    void seedRandom (juce::int64 seed) noexcept { random.setSeed (seed); }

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

    // Calls visit (n, phase, previousPhase) for each of numSamples samples, before
    // the sample's own step, and leaves phase and lastPhase after the last step.
    template <typename Visit> void walkLfoPhase (int numSamples, Visit&& visit) noexcept;

    // Steps the carrier phase through numSamples samples, stepOf (n) cycles after
    // sample n, and writes the sine of each sample's phase into every channel.
    template <typename StepOf>
    void renderSine (StepOf&& stepOf, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    void drawHeldValue() noexcept;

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
