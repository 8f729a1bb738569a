#include "OnePassKernel.h"

#include <CpuFeatures.h>

namespace OnePass
{
Function portable() noexcept
{
    return onePass;
}

CarrierChoice portableCarrier() noexcept
{
    return chooseCarrier;
}

#if ! (defined(__x86_64__) || defined(__i386__))
Function avx2() noexcept
{
    return nullptr;
}

CarrierChoice avx2Carrier() noexcept
{
    return nullptr;
}
#endif

Function best() noexcept
{
    static const auto chosen = suite::cpuHasAvx2() ? avx2() : portable();
    return chosen;
}

CarrierChoice bestCarrier() noexcept
{
    static const auto chosen = suite::cpuHasAvx2() ? avx2Carrier() : portableCarrier();
    return chosen;
}
} // namespace OnePass
