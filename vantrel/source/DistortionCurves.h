#pragma once

#include <cmath>

// The two waveshapers. Both are odd and keep the sign of zero, so silence stays
// silence whichever way it is signed.
namespace DistortionCurves
{
// Unity slope at zero, approaching ±1 without reaching it: ±(1 − e⁻¹) at |x| = 1.
inline float softClip (float x) noexcept
{
    return std::copysign (1.0f, x) * (1.0f - std::exp (-std::abs (x)));
}

// 1 − e⁻³, the fuzz curve's value at |x| = 1 before normalising.
inline float fuzzNormaliser() noexcept
{
    return 1.0f - std::exp (-3.0f);
}

// Three times steeper than soft clipping and scaled to pass exactly ±1 at |x| = 1
// (numerator and normaliser are the same float there); approaches ±1 / (1 − e⁻³).
inline float fuzz (float x, float normaliser) noexcept
{
    return std::copysign (1.0f, x) * (1.0f - std::exp (-std::abs (3.0f * x))) / normaliser;
}
} // namespace DistortionCurves
