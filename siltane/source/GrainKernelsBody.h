// The grains' kernels, included once by each build (GrainKernels.cpp and
// GrainKernelsAvx2.cpp): everything here has internal linkage, so that each build
// keeps its own.

#include "HannWindow.h"

namespace
{
// The window's series is a chain of dependent steps: four samples go through it side
// by side, one coefficient for all of them at a time (an AVX2 register's width, one
// instruction a step), and the processor overlaps the chains of the stretches that
// follow; each sample still takes the same steps in the same order. Wider stretches
// spill out of the registers.
template <bool moved>
void settledStretch (const GrainKernels::SettledGrain& grain, float* levels, double* read, int begin, int end) noexcept
{
    constexpr int width = 4;
    const auto offset = grain.offset;
    const auto depth = grain.depth;
    const auto phaseAt = [&] (int i)
    {
        const auto x =
            moved ? grain.phases[i] + offset + (grain.movement[i] + 1.0) * depth * 0.5 : grain.phases[i] + offset;
        return x - (double) (int) x;
    };
    const auto write = [&] (int i, double p, double window)
    {
        levels[i] = grain.velocity * (float) window;
        read[i] = grain.start + grain.speed * ((2.0 * p - 1.0 + 1.0) * grain.halfPeriod) + grain.excursion[i];
    };

    auto i = begin;
    for (; i + width <= end; i += width)
    {
        double p[width], z[width], c[width];
        for (int j = 0; j < width; ++j)
        {
            p[j] = phaseAt (i + j);
            z[j] = HannWindow::squaredCycle (p[j]);
            c[j] = HannWindow::series[0];
        }
        for (int k = 1; k < HannWindow::seriesLength; ++k)
            for (int j = 0; j < width; ++j)
                c[j] = c[j] * z[j] + HannWindow::series[k];
        for (int j = 0; j < width; ++j)
            write (i + j, p[j], HannWindow::fromSeries (c[j], z[j]));
    }
    for (; i < end; ++i)
    {
        const auto p = phaseAt (i);
        write (i, p, hannWindow (p));
    }
}

void settledGrain (const GrainKernels::SettledGrain& grain, float* levels, double* read, int numSamples) noexcept
{
    if (grain.movement != nullptr)
        settledStretch<true> (grain, levels, read, 0, numSamples);
    else
        settledStretch<false> (grain, levels, read, 0, numSamples);
}

constexpr GrainKernels::Functions functions { settledGrain, nullptr };
} // namespace
