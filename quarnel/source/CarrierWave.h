#pragma once

#include "Lanes.h"

#include <cmath>

// The carrier's waves and its low-pass step, framework-free so that every build of
// the one-pass kernel (OnePass.cpp, OnePassAvx2.cpp) and the oscillator
// (Oscillator.cpp, Filter.cpp) run the same arithmetic. Static, as the tanh is:
// each source file keeps its own copy, built for the vector units it is built for.
namespace CarrierWave
{
// As the "waveform" parameter numbers them (QuarnelParameters::Waveform).
enum Shape
{
    sine = 0,
    sawtooth = 1,
    triangle = 2,
    square = 3
};

// sin (2π · phase) for a phase in [0, 1), with straight-line arithmetic the compiler
// runs several samples at a time. With q = phase − ½, sin (2π · phase) = −sin (2π q),
// and sin (2π q) = sign (q) · cos (2π (|q| − ¼)): a cosine of an argument within
// ±π/2, whose even series to x^12 / 12! is within 1e-8 of it.
//
// Each wave is written once for one sample (float) and for eight at a time
// (Lanes::Floats8), which give the same bits.
template <typename T> static inline T sineOfPhase (T phase) noexcept
{
    const auto q = phase - 0.5f; // exact above ¼
    const auto v = Lanes::absolute (q) - 0.25f;
    const auto v2 = v * v;

    // −cos (2π v), in powers of v².
    auto p = Lanes::broadcast<T> (-7.903536371e+00f);
    p = p * v2 + 2.642625678e+01f;
    p = p * v2 + -6.024464137e+01f;
    p = p * v2 + 8.545681721e+01f;
    p = p * v2 + -6.493939402e+01f;
    p = p * v2 + 1.973920880e+01f;
    p = p * v2 + -1.000000000e+00f;
    return Lanes::copySign (Lanes::broadcast<T> (1.0f), q) * p;
}

// The wave at a phase in [0, 1).
template <int shape, typename T> static inline T waveAt (T p) noexcept
{
    if constexpr (shape == sine)
        return sineOfPhase (p);
    else if constexpr (shape == sawtooth)
        return 2.0f * p - 1.0f;
    else if constexpr (shape == triangle)
        return 4.0f * Lanes::absolute (p - 0.5f) - 1.0f;
    else
        return Lanes::select (p >= 0.5f, Lanes::broadcast<T> (1.0f), Lanes::broadcast<T> (-1.0f));
}

// The low-pass (Filter.h): a second-order section in transposed direct form II,
// double precision, for a low-pass, whose b1 = 2 · b0 and b2 = b0, so that w = b0 · in
// serves all three products (doubling is exact). The feedback coefficients are
// kept negated: −a · y added is a − … rounded as the subtraction is, bit for bit.
struct LowPass
{
    double b0, minusA1, minusA2;
    double v1, v2;
};

// One sample through the filter, given w = b0 · in: the output, the state moved on.
static inline double lowPassStep (double w, double twiceW, double& v1, double& v2, double minusA1,
                                  double minusA2) noexcept
{
    const auto y = w + v1;
    v1 = (minusA1 * y + twiceW) + v2;
    v2 = minusA2 * y + w;
    return y;
}

// A state too small to hear is cleared, which also keeps denormals out; one that is
// not a number (it cannot be, the input is the oscillator) is too.
static inline double snapState (double v) noexcept
{
    return v > -1.0e-8 && v < 1.0e-8 ? 0.0 : std::isfinite (v) ? v : 0.0;
}
} // namespace CarrierWave
