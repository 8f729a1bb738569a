// The grains' kernels for processors with AVX2: four samples of a grain at a time.
// This file alone is built with it (see CMakeLists.txt), and its kernels are only
// called where GrainKernels::best() found it.

#include "GrainKernels.h"

#include "GrainKernelsBody.h"

namespace GrainKernels
{
Functions avx2() noexcept
{
    return functions;
}
} // namespace GrainKernels
