/*
 * Passes each setting on to all seven oscillators, so they share one rate and waveform and differ
 * in phase offset and modulation depth, both scaled by grain index over grain count.
 */
#include "GrainOscillatorBank.h"

GrainOscillatorBank::GrainOscillatorBank() noexcept
    : oscillators { PhaseOscillator (0), PhaseOscillator (1), PhaseOscillator (2), PhaseOscillator (3),
                    PhaseOscillator (4), PhaseOscillator (5), PhaseOscillator (6) }
{
}

void GrainOscillatorBank::prepare (double sampleRate)
{
    for (auto& oscillator : oscillators)
        oscillator.prepare (sampleRate);
}

void GrainOscillatorBank::setWaveform (int waveform) noexcept
{
    for (auto& oscillator : oscillators)
        oscillator.setWaveform (waveform);
}

void GrainOscillatorBank::setFrequency (double frequency)
{
    for (auto& oscillator : oscillators)
        oscillator.setFrequency (frequency);
}

void GrainOscillatorBank::setOffsets (int grainNumber, float dispersion) noexcept
{
    // With fewer than two grains the offsets keep their earlier targets.
    if (grainNumber < 2)
        return;

    const auto n = (float) grainNumber;
    for (int k = 0; k < size; ++k)
    {
        // The two halves meet at k ÷ N. For k = 1 and N = 4, dispersion 0.25 gives 0.125 and 0.75
        // gives 0.625; at 1 every offset is a whole cycle.
        const auto offset = dispersion < 0.5f ? 2.0f * dispersion * (float) k / n
                                              : (2.0f - 2.0f * dispersion) * (float) k / n + (2.0f * dispersion - 1.0f);
        oscillators[(size_t) k].setPhaseOffset (offset);
    }
}

void GrainOscillatorBank::setDepths (float amount, int grainNumber) noexcept
{
    for (int k = 0; k < size; ++k)
        oscillators[(size_t) k].setModulationDepth ((float) k * amount / (float) grainNumber);
}

void GrainOscillatorBank::resetPhases() noexcept
{
    for (auto& oscillator : oscillators)
        oscillator.resetPhase();
}
