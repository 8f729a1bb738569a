/*
 * Builds the kernels with four-float lanes; off x86, avx2() returns this same set, so best() can
 * name both functions everywhere.
 */
#include "CurveKernels.h"

#include <CpuFeatures.h>

#define CurveVector DistortionCurves::Lanes
#include "CurveKernelsBody.h"
#undef CurveVector

namespace CurveKernels
{
Functions portable() noexcept
{
    return functions;
}

#if ! (defined(__x86_64__) || defined(__i386__))
Functions avx2() noexcept
{
    return functions;
}
#endif

Functions best() noexcept
{
    return suite::fastestBuild<&portable, &avx2>();
}
} // namespace CurveKernels
