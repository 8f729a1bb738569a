#pragma once

#include <cmath>
#include <cstring>

// The two waveshapers. Both are odd and keep the sign of zero, so silence stays
// silence whichever way it is signed. Both are built on an exponential of a number
// at or below zero, worked out here in plain float steps (a Cody-Waite reduction and
// a polynomial, within about an ulp of the library's), so that four or eight lanes at
// a time (`Lanes`, `Lanes8`) compute exactly what one sample at a time does: the
// curves run oversampled, where a library call per sample would cost most of the
// budget.
//
// Everything here has internal linkage: the curves' kernels are built twice, once for
// processors with AVX2 (CurveKernels.h), and neither build's copy may be taken for
// the other's.
namespace DistortionCurves
{
namespace
{
typedef float Lanes __attribute__ ((vector_size (16)));
typedef int IntLanes __attribute__ ((vector_size (16)));
typedef unsigned int UIntLanes __attribute__ ((vector_size (16)));
typedef float Lanes8 __attribute__ ((vector_size (32)));
typedef int IntLanes8 __attribute__ ((vector_size (32)));
typedef unsigned int UIntLanes8 __attribute__ ((vector_size (32)));

// The integer lanes of as many floats.
template <typename V> struct LaneTypes;
template <> struct LaneTypes<Lanes>
{
    using Int = IntLanes;
    using UInt = UIntLanes;
};
template <> struct LaneTypes<Lanes8>
{
    using Int = IntLanes8;
    using UInt = UIntLanes8;
};

// Below this e^x is under the smallest normal float; the curves are then at their
// asymptotes to the last bit.
inline constexpr float lowestExponent = -87.0f;

// e^x for x ≤ 0 (a NaN stays one).
inline float exponential (float x) noexcept
{
    if (x != x)
        return x;
    x = x < lowestExponent ? lowestExponent : x;
    const auto n = (int) (x * 1.44269504f - 0.5f); // x · log2 e rounded (toward zero from below)
    const auto fn = (float) n;
    const auto r = (x - fn * 0.693359375f) - fn * -2.12194440e-4f;
    auto p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const auto bits = (unsigned int) (n + 127) << 23;
    float scale;
    __builtin_memcpy (&scale, &bits, sizeof (scale));
    return p * scale;
}

template <typename V> inline V exponential (V x) noexcept
{
    using I = typename LaneTypes<V>::Int;
    using U = typename LaneTypes<V>::UInt;
    x = x < lowestExponent ? V {} + lowestExponent : x;
    // A NaN lane converts to the lowest int; its result is a NaN all the same.
    const auto n = __builtin_convertvector(x * 1.44269504f - 0.5f, I);
    const auto fn = __builtin_convertvector(n, V);
    const auto r = (x - fn * 0.693359375f) - fn * -2.12194440e-4f;
    V p = V {} + 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    return p * (V) ((U) (n + 127) << 23);
}

template <typename V> inline V magnitude (V x) noexcept
{
    return (V) ((typename LaneTypes<V>::Int) x & 0x7fffffff);
}

template <typename V> inline typename LaneTypes<V>::Int signOf (V x) noexcept
{
    return (typename LaneTypes<V>::Int) x & (int) 0x80000000;
}

// Unity slope at zero, approaching ±1 without reaching it: ±(1 − e⁻¹) at |x| = 1.
inline float softClip (float x) noexcept
{
    return std::copysign (1.0f, x) * (1.0f - exponential (-std::abs (x)));
}

template <typename V> inline V softClip (V x) noexcept
{
    return (V) ((typename LaneTypes<V>::Int) (1.0f - exponential (-magnitude (x))) | signOf (x));
}

// 1 − e⁻³, the fuzz curve's value at |x| = 1 before normalising.
inline float fuzzNormaliser() noexcept
{
    return 1.0f - exponential (-3.0f);
}

// Three times steeper than soft clipping and scaled to pass exactly ±1 at |x| = 1
// (numerator and normaliser are the same float there); approaches ±1 / (1 − e⁻³).
inline float fuzz (float x, float normaliser) noexcept
{
    return std::copysign (1.0f, x) * (1.0f - exponential (-std::abs (3.0f * x))) / normaliser;
}

template <typename V> inline V fuzz (V x, float normaliser) noexcept
{
    return (V) ((typename LaneTypes<V>::Int) ((1.0f - exponential (-magnitude (3.0f * x))) / normaliser) | signOf (x));
}
} // namespace
} // namespace DistortionCurves
