// The grains' kernels, included once by each build (GrainKernels.cpp and
// GrainKernelsAvx2.cpp): everything here has internal linkage, so that each build
// keeps its own.

#include "HannWindow.h"

namespace
{
void settledGrain (const GrainKernels::SettledGrain& grain, float* levels, double* read, int numSamples) noexcept
{
    const auto* phases = grain.phases;
    const auto* movement = grain.movement;
    const auto* move = grain.excursion;
    const auto offset = grain.offset;
    const auto depth = grain.depth;
    const auto start = grain.start;
    const auto speed = grain.speed;
    const auto halfPeriod = grain.halfPeriod;
    const auto velocity = grain.velocity;

    if (movement != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = phases[i] + offset + (movement[i] + 1.0) * depth * 0.5;
            const auto p = x - (double) (int) x;
            levels[i] = velocity * (float) hannWindow (p);
            read[i] = start + speed * ((2.0 * p - 1.0 + 1.0) * halfPeriod) + move[i];
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = phases[i] + offset;
            const auto p = x - (double) (int) x;
            levels[i] = velocity * (float) hannWindow (p);
            read[i] = start + speed * ((2.0 * p - 1.0 + 1.0) * halfPeriod) + move[i];
        }
    }
}

constexpr GrainKernels::Functions functions { settledGrain };
} // namespace
