// The one-pass kernel for processors with AVX2. This file alone is built with it
// (see CMakeLists.txt), and its kernel is only called where OnePass::best() found
// it.

#include "OnePassKernel.h"

namespace OnePass
{
Function avx2() noexcept
{
    return onePass;
}

CarrierChoice avx2Carrier() noexcept
{
    return chooseCarrier;
}
} // namespace OnePass
