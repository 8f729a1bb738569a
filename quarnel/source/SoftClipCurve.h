#pragma once

#include "Lanes.h"

#include <cmath>
#include <cstdint>

// tanh for the soft clipper, from exp(−2|x|) − 1 in single precision with
// straight-line arithmetic the compiler runs several samples at a time. Within a few
// units in the last place of the true tanh (about 2e-7 at most, far below anything
// audible) at a small fraction of the C library's cost. NaN stays NaN; ±infinity
// gives ±1.
//
// Written once for one sample (float) and for eight at a time (Lanes::Floats8),
// which give the same bits. Static: each source file keeps its own copy, so the one
// built for wider vector units (OnePassAvx2.cpp) can never stand in for the portable
// one.
namespace SoftClipCurve
{
template <typename T> static inline T tanh (T x) noexcept
{
    auto a = Lanes::absolute (x);
    a = Lanes::select (a > 10.0f, Lanes::broadcast<T> (10.0f), a); // tanh(10) is 1 in single precision

    // exp(z), z = −2a, as 2^n · exp(r) with n the nearest integer to z / ln 2 and
    // |r| ≤ ln 2 / 2. Adding 1.5 · 2^23 rounds to an integer and leaves n in the
    // low bits, from which the exponent of 2^n is built.
    constexpr float shifter = 12582912.0f;
    constexpr float log2e = 1.44269504f;
    constexpr float ln2High = 0.693145752f, ln2Low = 1.42860677e-6f;

    const auto z = -2.0f * a;
    const auto k = z * log2e + shifter;
    const auto n = k - shifter;
    const auto r = (z - n * ln2High) - n * ln2Low;

    // exp(r) − 1 by its series to r^7 / 7!: below 2e-8 relative error for
    // |r| ≤ 0.35, and exact in its first term near zero, where tanh is nearly x.
    auto p = Lanes::broadcast<T> (1.0f / 5040.0f);
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    const auto expm1R = p * r;

    // 2^n: n + 127 in the exponent's bits.
    const auto scale = Lanes::addToBitsAndShift (k, 127, 23);

    // exp(z) − 1 = 2^n (exp(r) − 1) + (2^n − 1), and tanh(a) = −(exp(z) − 1) / (exp(z) + 1).
    const auto expm1Z = scale * expm1R + (scale - 1.0f);
    const auto t = -expm1Z / (2.0f + expm1Z);

    // tanh is odd: t (never negative) takes the sign of x; a NaN passes through t.
    return Lanes::copySign (t, x);
}
} // namespace SoftClipCurve
