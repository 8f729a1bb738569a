#pragma once

// 0.5 − 0.5 cos (2πp), the Hann window over a grain's cycle, for p in (−1, 1): as
// cos² (πu) with u = p − ½ (or p + ½) in [−½, ½], from the Taylor series of the
// cosine up to its 20th power, whose first term left out is below 2e-17 there.
// Static, so that the AVX2 build's copy stays its own.
static inline double hannWindow (double p) noexcept
{
    constexpr double pi = 3.141592653589793;
    const auto u = (p + (p < 0.0 ? 1.0 : 0.0)) - 0.5;
    const auto z = (pi * pi) * (u * u);
    auto c = -1.0 / 2432902008176640000.0; // −1/20!
    c = c * z + 1.0 / 6402373705728000.0;  // 1/18!
    c = c * z - 1.0 / 20922789888000.0;    // −1/16!
    c = c * z + 1.0 / 87178291200.0;       // 1/14!
    c = c * z - 1.0 / 479001600.0;         // −1/12!
    c = c * z + 1.0 / 3628800.0;           // 1/10!
    c = c * z - 1.0 / 40320.0;             // −1/8!
    c = c * z + 1.0 / 720.0;               // 1/6!
    c = c * z - 1.0 / 24.0;                // −1/4!
    c = c * z + 0.5;                       // 1/2!
    c = 1.0 - c * z;
    return c * c;
}
