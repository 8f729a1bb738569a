// The grains' kernels for processors with AVX2: four samples of a grain at a time.
// This file alone is built with it (see CMakeLists.txt), and its kernels are only
// called where GrainKernels::best() found it.

#include "GrainKernels.h"

#include "GrainKernelsBody.h"

#include <immintrin.h>

namespace
{
GrainKernels::Reach reachOf (const double* read, int numSamples) noexcept
{
    if (numSamples <= 0)
        return { 0.0, 0.0 };

    auto lowest = _mm256_set1_pd (read[0]);
    auto highest = lowest;
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto values = _mm256_loadu_pd (read + i);
        lowest = _mm256_min_pd (lowest, values);
        highest = _mm256_max_pd (highest, values);
    }

    alignas (32) double lows[4], highs[4];
    _mm256_store_pd (lows, lowest);
    _mm256_store_pd (highs, highest);
    GrainKernels::Reach reach { lows[0], highs[0] };
    for (int j = 1; j < 4; ++j)
    {
        reach.lowest = lows[j] < reach.lowest ? lows[j] : reach.lowest;
        reach.highest = highs[j] > reach.highest ? highs[j] : reach.highest;
    }
    for (; i < numSamples; ++i)
    {
        reach.lowest = read[i] < reach.lowest ? read[i] : reach.lowest;
        reach.highest = read[i] > reach.highest ? read[i] : reach.highest;
    }
    return reach;
}
} // namespace

namespace GrainKernels
{
Functions avx2() noexcept
{
    auto wide = functions;
    wide.reach = reachOf;
    return wide;
}
} // namespace GrainKernels
