// The oversampled curves' kernels for processors with AVX2: the curves eight lanes
// at a time. This file alone is built with it (see CMakeLists.txt), and its kernels
// are only called where CurveKernels::best() found it.

#include "CurveKernels.h"

#define CurveVector DistortionCurves::Lanes8
#include "CurveKernelsBody.h"
#undef CurveVector

namespace CurveKernels
{
Functions avx2() noexcept
{
    return functions;
}
} // namespace CurveKernels
