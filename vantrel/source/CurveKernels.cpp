#include "CurveKernels.h"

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
#if defined(__x86_64__) || defined(__i386__)
    static const auto chosen = []
    {
        __builtin_cpu_init(); // in case this runs before the library's own start-up has
        return __builtin_cpu_supports ("avx2") ? avx2() : portable();
    }();
    return chosen;
#else
    return portable();
#endif
}
} // namespace CurveKernels
