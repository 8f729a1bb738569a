#pragma once

#include "SoftClipCurve.h"

#include <cmath>

// The degrader's per-sample curves, for soft clipping and quantisation, with the
// settings of one block. Static, as the tanh is: every source file that uses them
// gets its own copy, built for the vector units it is built for.
namespace DegraderCurve
{
// As the "degradation_type" parameter numbers them.
enum Type
{
    softClipping = 0,
    quantisation = 1,
    aliasing = 2
};

struct Settings
{
    int type;
    float gain, compensation;
    // 2^(bits − 1) and its inverse, both exact.
    float levels, step;
};

// Each curve is written once for one sample (float) and for eight at a time
// (Lanes::Floats8), which give the same bits.

// tanh (g · x) / √g.
template <typename T> static inline T softClip (T x, const Settings& settings) noexcept
{
    return SoftClipCurve::tanh (settings.gain * x) / settings.compensation;
}

// Rounded to the nearest whole step, ties to even, and held within the 32-bit
// integer range, so a loud sample saturates instead of wrapping.
//
// The levels are a power of two, so scaling by them and back is exact in single
// precision, and the whole step is found there: below 2^23 adding and taking away
// 2^23 rounds as the FPU does (ties to even), above it every float is whole
// already. The same steps as in double precision, several lanes at a time.
template <typename T> static inline T quantise (T x, const Settings& settings) noexcept
{
    constexpr auto twoTo23 = 8388608.0f;
    constexpr auto twoTo31 = 2147483648.0f;

    const auto scaled = x * settings.levels;
    const auto size = Lanes::absolute (scaled);
    const auto whole = Lanes::select (size < twoTo23, (size + twoTo23) - twoTo23, size);
    auto steps = Lanes::copySign (whole, scaled);
    steps = Lanes::select (steps < -twoTo31, Lanes::broadcast<T> (-twoTo31),
                           Lanes::select (steps > twoTo31, Lanes::broadcast<T> (twoTo31), steps));
    return steps * settings.step;
}
} // namespace DegraderCurve
