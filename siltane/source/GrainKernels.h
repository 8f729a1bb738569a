#pragma once

// The grains' inner loops, built twice: for any x86-64 processor and for those with
// AVX2 (GrainKernelsAvx2.cpp, chosen at run time), without fused multiply-adds, so
// both give the same bits. Plain data and plain arrays only: the AVX2 build includes
// nothing of the framework or the library whose inline functions could be taken for
// the other build's.
namespace GrainKernels
{
// One grain over a block in which nothing of it glides: its phase is the voices'
// shared phase, offset and pushed by the dispersion movement (when there is one),
// and gives the grain's window and, as a ramp through the period, where it reads
// from its base point.
struct SettledGrain
{
    const double* phases;
    const double* movement;  // the dispersion movement, or null
    const double* excursion; // the position movement, in samples
    double offset, depth, start, speed, halfPeriod;
    float velocity;
};

// The lowest and the highest of a block's reads.
struct Reach
{
    double lowest, highest;
};

struct Functions
{
    // levels[i]: the window times the velocity; read[i]: where the grain reads.
    void (*settledGrain) (const SettledGrain& grain, float* levels, double* read, int numSamples) noexcept;

    // Where a block's reads reach, for the AVX2 build (the framework's own search
    // serves the other): the same lowest and highest of any finite reads.
    Reach (*reach) (const double* read, int numSamples) noexcept;
};

Functions portable() noexcept;
Functions avx2() noexcept; // only where the processor has AVX2
Functions best() noexcept;
} // namespace GrainKernels
