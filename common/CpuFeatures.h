#pragma once

namespace suite
{
// Whether the processor runs AVX2, for the kernels built a second time with it.
inline bool cpuHasAvx2() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // in case this runs before the library's own start-up has
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

// What the AVX2 build of a set of kernels gives where the processor runs AVX2, else
// what the portable build gives; asked once per pair of builds.
template <auto portable, auto avx2> auto fastestBuild() noexcept
{
    static const auto chosen = cpuHasAvx2() ? avx2() : portable();
    return chosen;
}
} // namespace suite
