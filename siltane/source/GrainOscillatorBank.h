#pragma once

#include "PhaseOscillator.h"

#include <array>

// Seven oscillators, one per grain, each writing its own channel (0 to 6). The
// voice runs two: the ramps that move each grain through its stretch of the sample,
// and the Hann windows that shape them.
class GrainOscillatorBank
{
public:
    static constexpr int size = 7;

    GrainOscillatorBank() noexcept;

    void prepare (double sampleRate);
    void setWaveform (int waveform) noexcept;
    void setFrequency (double frequency);

    // Spreads the grains over the period: dispersion 0.5 spaces N grains evenly,
    // 0 and 1 put them all in phase. One grain has nothing to spread.
    void setOffsets (int grainNumber, float dispersion) noexcept;

    // How far the dispersion LFO pushes each grain's phase: grain k by k ÷ N of
    // `amount`, so the first grain stays put.
    void setDepths (float amount, int grainNumber) noexcept;

    void resetPhases() noexcept;

    // The first `numAudible` oscillators write their channels of `buffer`, all
    // following `modulation`; the others only move on, as nothing reads them.
    void process (juce::AudioBuffer<double>& buffer, int numSamples, const double* modulation,
                  int numAudible = size) noexcept;

    const PhaseOscillator& operator[] (int index) const noexcept { return oscillators[(size_t) index]; }
    PhaseOscillator& operator[] (int index) noexcept { return oscillators[(size_t) index]; }

private:
    std::array<PhaseOscillator, size> oscillators;
};
