#pragma once

// 0.5 − 0.5 cos (2πp), the Hann window over a grain's cycle, for p in (−1, 1): as
// cos² (πu) with u = p − ½ (or p + ½) in [−½, ½], from the Taylor series of the
// cosine up to its 20th power, whose first term left out is below 2e-17 there.
// Static, so that the AVX2 build's copy stays its own.
namespace HannWindow
{
static constexpr double pi = 3.141592653589793;

// The series of (1 − cos² (πu)) ÷ z with z = (πu)², Horner's way from its highest
// power: ±1/n! for n = 20, 18, ... 4, then ½.
static constexpr int seriesLength = 10;
static constexpr double series[seriesLength] = {
    -1.0 / 2432902008176640000.0,
    1.0 / 6402373705728000.0,
    -1.0 / 20922789888000.0,
    1.0 / 87178291200.0,
    -1.0 / 479001600.0,
    1.0 / 3628800.0,
    -1.0 / 40320.0,
    1.0 / 720.0,
    -1.0 / 24.0,
    0.5,
};

static inline double squaredCycle (double p) noexcept
{
    const auto u = (p + (p < 0.0 ? 1.0 : 0.0)) - 0.5;
    return (pi * pi) * (u * u);
}

static inline double fromSeries (double c, double z) noexcept
{
    c = 1.0 - c * z;
    return c * c;
}
} // namespace HannWindow

static inline double hannWindow (double p) noexcept
{
    const auto z = HannWindow::squaredCycle (p);
    auto c = HannWindow::series[0];
    for (int k = 1; k < HannWindow::seriesLength; ++k)
        c = c * z + HannWindow::series[k];
    return HannWindow::fromSeries (c, z);
}
