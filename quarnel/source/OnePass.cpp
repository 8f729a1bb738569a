/*
 * Hands out the portable copy of the kernel, compiled into this file, and picks between it and the
 * AVX2 copy.
 */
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
// On x86, OnePassAvx2.cpp defines this pair; a second definition here would clash at link time.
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
    return suite::fastestBuild<&portable, &avx2>();
}

CarrierChoice bestCarrier() noexcept
{
    return suite::fastestBuild<&portableCarrier, &avx2Carrier>();
}
} // namespace OnePass
