#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// tanh for the soft clipper, worked out in double precision from exp(−2|x|) − 1 with
// straight-line arithmetic the compiler can run several samples at a time. The
// result, rounded to single precision, is within one unit in the last place of
// the C library's tanhf, at a fraction of its cost. NaN stays NaN; ±infinity gives ±1.
namespace SoftClipCurve
{
inline float tanh (float x) noexcept
{
    auto a = std::abs ((double) x);
    a = a > 20.0 ? 20.0 : a; // tanh(20) is 1 in single precision

    // exp(z), z = −2a, as 2^n · exp(r) with n the nearest integer to z / ln 2 and
    // |r| ≤ ln 2 / 2. Adding 1.5 · 2^52 rounds to an integer and leaves n in the
    // low bits, from which the exponent of 2^n is built.
    constexpr double shifter = 6755399441055744.0;
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2High = 0.6931471803691238, ln2Low = 1.9082149292705877e-10;

    const auto z = -2.0 * a;
    const auto k = z * log2e + shifter;
    const auto n = k - shifter;
    const auto r = (z - n * ln2High) - n * ln2Low;

    // exp(r) − 1 by its series to r^12 / 12!: below 1e-16 relative error for
    // |r| ≤ 0.35, and exact in its first term near zero, where tanh is nearly x.
    auto p = 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    const auto expm1R = p * r;

    // Unsigned, so the high bits shifted out are dropped (for a signed type that
    // overflow would be undefined).
    std::uint64_t bits;
    std::memcpy (&bits, &k, sizeof (bits));
    bits = (bits + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof (scale));

    // exp(z) − 1 = 2^n (exp(r) − 1) + (2^n − 1), and tanh(a) = −(exp(z) − 1) / (exp(z) + 1).
    const auto expm1Z = scale * expm1R + (scale - 1.0);
    const auto t = -expm1Z / (2.0 + expm1Z);

    // tanh is odd; a NaN passes through t.
    const auto rounded = (float) t;
    return x < 0.0f ? -rounded : rounded;
}
} // namespace SoftClipCurve
