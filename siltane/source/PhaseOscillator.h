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
        cycle.phase = 0.0;
        cycle.holdCounter = 0;
    }

    // Sample and hold draws from a randomly seeded generator; a fixed seed repeats
    // its values.
    void setRandomSeed (juce::int64 seed) noexcept { cycle.random.setSeed (seed); }

    double nextSample (bool useInput, double input) noexcept;

    // Writes numSamples samples into this oscillator's channel of `buffer`; the phase
    // follows channel 0 of `modulation` when one is given.
    void process (juce::AudioBuffer<double>& buffer, int numSamples, const double* modulation) noexcept;

    // Moves on by numSamples exactly as that many calls of nextSample would, for an
    // oscillator whose output nobody reads: the waveform itself is not worked out, and
    // however long the stretch, the phase moves in a few exact strides.
    void advance (juce::int64 numSamples) noexcept;

    // Low-passes an LFO written to channel 0 of `buffer` at ten times its frequency,
    // rounding off the jumps of the saws, the square and sample and hold.
    void smooth (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

    // For an LFO whose smoothed output nobody reads: moves on as `advance` does, and
    // the smoothing filter with it, as `process` and `smooth` would. The filter works
    // in float, and its roundings leave traces in its state that never die away, so
    // it has to see every sample.
    void advanceSmoothed (int numSamples) noexcept;

    // Whether advanceSmoothed would move this oscillator on through held values
    // alone: sample and hold at some frequency, its phase neither offset nor
    // modulated.
    bool movesOnHeldValues() const noexcept;

    // advanceSmoothed for several such oscillators at once: their smoothing filters run
    // side by side in the lanes of a SIMD register, with the same float operations in
    // the same order as one at a time, so to the bit the same; each draws from its
    // own generator at its own hold count.
    static void advanceHeldTogether (PhaseOscillator* const* oscillators, int count, int numSamples) noexcept;

    // Whether this oscillator, left unread, would move on exactly as `other` does:
    // the same waveform, step and smoothing, at the same point of the cycle, neither
    // gliding. Sample and hold draws from each oscillator's own generator, so no two
    // are in step.
    bool movesInStepWith (const PhaseOscillator& other) const noexcept;

    // Takes over the point `other` has moved on to, from a stretch that began with
    // the two in step: phase, hold count, glides and smoothing filter, not the
    // generator.
    void followMovementOf (const PhaseOscillator& other) noexcept;

    int getWaveform() const noexcept { return waveform; }
    double getFrequency() const noexcept { return frequency; }
    double getPhase() const noexcept { return cycle.phase; }
    int getHoldLength() const noexcept { return holdLength; }
    int getHoldCounter() const noexcept { return cycle.holdCounter; }
    double getPhaseOffsetTarget() const noexcept { return phaseOffset.getTargetValue(); }
    double getModulationDepthTarget() const noexcept { return modulationDepth.getTargetValue(); }
    const juce::IIRCoefficients& getSmoothingCoefficients() const noexcept { return coefficients; }

    // For a voice that works out its grains' ramps and windows itself, from the phase
    // all its grains share: the glides, the phase step, and the phase it has reached.
    juce::SmoothedValue<double>& getPhaseOffsetGlide() noexcept { return phaseOffset; }
    juce::SmoothedValue<double>& getModulationDepthGlide() noexcept { return modulationDepth; }
    double getPhaseStep() const noexcept { return phaseStep; }
    bool isGliding() const noexcept { return phaseOffset.isSmoothing() || modulationDepth.isSmoothing(); }
    // Moves the glides on by numSamples, exactly.
    void advanceGlides (int numSamples) noexcept
    {
        // Idle voices call this for every grain and block: settled glides cost a test.
        if (phaseOffset.isSmoothing() || modulationDepth.isSmoothing())
            stepGlides (numSamples);
    }
    // Moves the hold counter on by numSamples, exactly, and puts the phase at
    // `newPhase`, where the caller worked out numSamples steps take it.
    void advanceTo (double newPhase, juce::int64 numSamples) noexcept
    {
        advanceHold (cycle, numSamples);
        cycle.phase = newPhase;
    }

    // `phase` after numSamples steps of y = phase + step, phase = y − trunc (y), with
    // every rounding those steps make.
    static double advancePhase (double phase, double step, juce::int64 numSamples) noexcept;

    // The same steps, writing each phase before its step into `phases`, and the phase
    // after the last: to the bit what stepping one by one writes, in strides of
    // independent additions where the steps allow.
    static double fillPhases (double phase, double step, double* phases, int numSamples) noexcept;

    // sin (2πp) for p in [0, 1), within a few units in the last place of the
    // library's sine.
    static double sineOfCycle (double p) noexcept;

    // The lowest smoothing cutoff, and the one a slow LFO is smoothed at.
    static constexpr double lowestSmoothingCutoff = 40.0;

    // What moves from one sample to the next.
    struct Cycle
    {
        double phase = 0.0;
        int holdCounter = 0;
        double heldValue = 0.0;
        juce::Random random;
    };

    const Cycle& getCycle() const noexcept { return cycle; }

    // What `shape` would give from `state` on for numSamples samples of an oscillator
    // whose phase is neither offset nor modulated, one sample at a time; nothing of
    // this oscillator moves (sample and hold draws from the state's own generator).
    void render (int shape, Cycle state, double* out, int numSamples) const noexcept;

private:
    void updateSmoothingFilter (double cutoff);
    void updateStep() noexcept;
    double waveformAt (double p, Cycle& state) const noexcept { return shapeAt (waveform, p, state); }
    double shapeAt (int shape, double p, Cycle& state) const noexcept;
    void advanceCycle (Cycle& state, juce::int64 numSamples) const noexcept;
    void advanceHold (Cycle& state, juce::int64 numSamples) const noexcept
    {
        if (numSamples <= 0)
            return;
        if (waveform == 5)
        {
            drawHeld (state, numSamples);
            return;
        }
        state.holdCounter =
            state.holdCounter + 1 < holdLength ? state.holdCounter + 1 : (state.holdCounter + 1) % holdLength;
        state.holdCounter = (int) (((juce::int64) state.holdCounter + numSamples - 1) % holdLength);
    }
    void drawHeld (Cycle& state, juce::int64 numSamples) const noexcept;
    void stepGlides (int numSamples) noexcept;
    void stepCycle (Cycle& state) const noexcept;

    int outputChannel;
    int waveform = 0;
    juce::SmoothedValue<double> phaseOffset { 0.0 };
    double sampleRate = 1.0;
    double frequency = 440.0;
    double amplitude = 1.0;
    int holdLength = 1;
    Cycle cycle;
    juce::SmoothedValue<double> modulationDepth { 0.0 };
    // The framework's IIR filter, sample by sample, written out so that it inlines.
    struct SmoothingFilter
    {
        float process (float in) noexcept
        {
            auto out = c[0] * in + v1;
            if (! (out < -1.0e-8f || out > 1.0e-8f))
                out = 0.0f;
            v1 = c[1] * in - c[3] * out + v2;
            v2 = c[2] * in - c[4] * out;
            return out;
        }

        float c[5] {};
        float v1 = 0.0f, v2 = 0.0f;
    };
    SmoothingFilter smoothingFilter;
    juce::IIRCoefficients coefficients;

    // frequency ÷ sample rate, kept with the hold length so neither is worked out
    // again every sample.
    double phaseStep = 440.0;
};

inline double PhaseOscillator::sineOfCycle (double p) noexcept
{
    // sin (2πp) = −sin (πt) with t = 2p − 1 in [−1, 1), folded into [−½, ½] where the
    // odd Taylor series up to the 21st power is within 2e-18 of the sine.
    const auto t = 2.0 * p - 1.0;
    const auto fold = t > 0.5 ? 1.0 : (t < -0.5 ? -1.0 : 0.0);
    const auto r = fold + (fold == 0.0 ? 1.0 : -1.0) * t;
    const auto x = juce::MathConstants<double>::pi * r;
    const auto z = x * x;
    auto s = 1.0 / 51090942171709440000.0;  // 1/21!
    s = s * z - 1.0 / 121645100408832000.0; // −1/19!
    s = s * z + 1.0 / 355687428096000.0;    // 1/17!
    s = s * z - 1.0 / 1307674368000.0;      // −1/15!
    s = s * z + 1.0 / 6227020800.0;         // 1/13!
    s = s * z - 1.0 / 39916800.0;           // −1/11!
    s = s * z + 1.0 / 362880.0;             // 1/9!
    s = s * z - 1.0 / 5040.0;               // −1/7!
    s = s * z + 1.0 / 120.0;                // 1/5!
    s = s * z - 1.0 / 6.0;                  // −1/3!
    return -(x + x * (s * z));
}
