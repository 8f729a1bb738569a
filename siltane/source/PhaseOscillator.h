#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One oscillator of the grain engine: an LFO (sine, triangle, two saws, square,
// sample and hold) or, inside a grain bank, the ramp or Hann window of one grain.
// Its phase can be offset and modulated by another signal; both amounts glide over
// 40 ms so a moving grain never clicks.
class PhaseOscillator
{
public:
    explicit PhaseOscillator (int channel = 0) noexcept : outputChannel (channel) {}

    void prepare (double sampleRate);

    // 0 Sine, 1 Triangle, 2 Saw up, 3 Saw down, 4 Square, 5 Sample and hold, 6 Window.
    void setWaveform (int newWaveform) noexcept { waveform = newWaveform; }
    void setFrequency (double newFrequency);
    void setPhaseOffset (double offset) noexcept { phaseOffset.setTargetValue (offset); }
    void setModulationDepth (double depth) noexcept { modulationDepth.setTargetValue (depth); }

    // Starts the cycle again; a sample-and-hold step follows at the next sample.
    void resetPhase() noexcept
    {
        phase = 0.0;
        holdCounter = 0;
    }

    // Sample and hold draws from a randomly seeded generator; a fixed seed repeats
    // its values.
    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    double nextSample (bool useInput, double input) noexcept;

    // Writes numSamples samples into this oscillator's channel of `buffer`; the phase
    // follows channel 0 of `modulation` when one is given.
    void process (juce::AudioBuffer<double>& buffer, int numSamples, const double* modulation) noexcept;

    // Moves on by numSamples exactly as that many calls of nextSample would, for an
    // oscillator whose output nobody reads: the waveform itself is not worked out.
    void advance (int numSamples) noexcept;

    // Low-passes an LFO written to channel 0 of `buffer` at ten times its frequency,
    // rounding off the jumps of the saws, the square and sample and hold.
    void smooth (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

    int getWaveform() const noexcept { return waveform; }
    double getFrequency() const noexcept { return frequency; }
    double getPhase() const noexcept { return phase; }
    int getHoldLength() const noexcept { return holdLength; }
    int getHoldCounter() const noexcept { return holdCounter; }
    double getPhaseOffsetTarget() const noexcept { return phaseOffset.getTargetValue(); }
    double getModulationDepthTarget() const noexcept { return modulationDepth.getTargetValue(); }
    const juce::IIRCoefficients& getSmoothingCoefficients() const noexcept { return coefficients; }

    // The lowest smoothing cutoff, and the one a slow LFO is smoothed at.
    static constexpr double lowestSmoothingCutoff = 40.0;

private:
    void updateSmoothingFilter (double cutoff);
    void updateStep() noexcept;

    int outputChannel;
    int waveform = 0;
    juce::SmoothedValue<double> phaseOffset { 0.0 };
    double phase = 0.0;
    double sampleRate = 1.0;
    double frequency = 440.0;
    double amplitude = 1.0;
    juce::Random random;
    int holdLength = 1;
    int holdCounter = 0;
    double heldValue = 0.0;
    juce::SmoothedValue<double> modulationDepth { 0.0 };
    juce::IIRFilter smoothingFilter;
    juce::IIRCoefficients coefficients;

    // frequency ÷ sample rate, kept with the hold length so neither is worked out
    // again every sample.
    double phaseStep = 440.0;
};
