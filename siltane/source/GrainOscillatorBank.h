#pragma once

#include "PhaseOscillator.h"

#include <array>

// Seven oscillators, one per grain: the ramps that move each grain through its
// stretch of the sample. The voice steps their shared phase itself and works out each
// grain's Hann window from the same phase, offset and modulation.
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

    const PhaseOscillator& operator[] (int index) const noexcept { return oscillators[(size_t) index]; }
    PhaseOscillator& operator[] (int index) noexcept { return oscillators[(size_t) index]; }

private:
    std::array<PhaseOscillator, size> oscillators;
};
