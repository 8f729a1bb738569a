#pragma once

#include <cmath>
#include <cstring>

// The two waveshapers. Both are odd and keep the sign of zero, so silence stays
// silence whichever way it is signed. Both are built on an exponential of a number
// at or below zero, worked out here in plain float steps (a Cody-Waite reduction and
// a polynomial, within about an ulp of the library's), so that four lanes at a time
// (`Lanes`) compute exactly what one sample at a time does: the curves run four times
// oversampled, where a library call per sample would cost most of the budget.
namespace DistortionCurves
{
typedef float Lanes __attribute__ ((vector_size (16)));
typedef int IntLanes __attribute__ ((vector_size (16)));
typedef unsigned int UIntLanes __attribute__ ((vector_size (16)));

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
    std::memcpy (&scale, &bits, sizeof (scale));
    return p * scale;
}

inline Lanes exponential (Lanes x) noexcept
{
    x = x < lowestExponent ? Lanes {} + lowestExponent : x;
    // A NaN lane converts to the lowest int; its result is a NaN all the same.
    const auto n = __builtin_convertvector (x * 1.44269504f - 0.5f, IntLanes);
    const auto fn = __builtin_convertvector (n, Lanes);
    const auto r = (x - fn * 0.693359375f) - fn * -2.12194440e-4f;
    Lanes p = Lanes {} + 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    return p * (Lanes) ((UIntLanes) (n + 127) << 23);
}

inline Lanes magnitude (Lanes x) noexcept { return (Lanes) ((IntLanes) x & 0x7fffffff); }
inline IntLanes signOf (Lanes x) noexcept { return (IntLanes) x & (int) 0x80000000; }

// Unity slope at zero, approaching ±1 without reaching it: ±(1 − e⁻¹) at |x| = 1.
inline float softClip (float x) noexcept
{
    return std::copysign (1.0f, x) * (1.0f - exponential (-std::abs (x)));
}

inline Lanes softClip (Lanes x) noexcept
{
    return (Lanes) ((IntLanes) (1.0f - exponential (-magnitude (x))) | signOf (x));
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

inline Lanes fuzz (Lanes x, float normaliser) noexcept
{
    return (Lanes) ((IntLanes) ((1.0f - exponential (-magnitude (3.0f * x))) / normaliser) | signOf (x));
}
} // namespace DistortionCurves
