#pragma once

#include <cmath>

// The two waveshapers. Both are odd and keep the sign of zero, so silence stays
// silence whichever way it is signed. Each is written in steps, the exponent, its
// exponential and the shape around it, so a block can take all its exponentials
// in one loop and the rest in loops that vectorise; composed, the steps give the
// curve itself to the bit.
namespace DistortionCurves
{
// −|x|, the exponent soft clipping is built on, and its exponential.
inline float softClipExponent (float x) noexcept
{
    return -std::abs (x);
}

inline float softClipDecay (float x) noexcept
{
    return std::exp (softClipExponent (x));
}

inline float softClipFromDecay (float x, float decay) noexcept
{
    return std::copysign (1.0f, x) * (1.0f - decay);
}

// Unity slope at zero, approaching ±1 without reaching it: ±(1 − e⁻¹) at |x| = 1.
inline float softClip (float x) noexcept
{
    return softClipFromDecay (x, softClipDecay (x));
}

// 1 − e⁻³, the fuzz curve's value at |x| = 1 before normalising.
inline float fuzzNormaliser() noexcept
{
    return 1.0f - std::exp (-3.0f);
}

// −|3x|, the exponent the fuzz curve is built on, and its exponential.
inline float fuzzExponent (float x) noexcept
{
    return -std::abs (3.0f * x);
}

inline float fuzzDecay (float x) noexcept
{
    return std::exp (fuzzExponent (x));
}

inline float fuzzFromDecay (float x, float decay, float normaliser) noexcept
{
    return std::copysign (1.0f, x) * (1.0f - decay) / normaliser;
}

// Three times steeper than soft clipping and scaled to pass exactly ±1 at |x| = 1
// (numerator and normaliser are the same float there); approaches ±1 / (1 − e⁻³).
inline float fuzz (float x, float normaliser) noexcept
{
    return fuzzFromDecay (x, fuzzDecay (x), normaliser);
}
} // namespace DistortionCurves
