#include "OnePassKernel.h"

namespace OnePass
{
Function portable() noexcept
{
    return onePass;
}

#if ! (defined(__x86_64__) || defined(__i386__))
Function avx2() noexcept
{
    return nullptr;
}
#endif

Function best() noexcept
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
} // namespace OnePass
