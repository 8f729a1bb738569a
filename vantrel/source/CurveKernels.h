#pragma once

#include "DistortionCurves.h"

// The oversampled curves' inner loops, built twice: for any x86-64 processor and for
// those with AVX2 (CurveKernelsAvx2.cpp, chosen at run time), without fused
// multiply-adds, so both give the same bits. Plain data and plain arrays only: the
// AVX2 build includes nothing of the framework or the library whose inline
// functions could be taken for the other build's.
namespace CurveKernels
{
using DistortionCurves::Lanes;

// Sections per stage: the first stage 8, the second 4, the third 2; each level of
// the SIMD lanes holds one section of each of a stage's two chains for two channels:
// { left, right } of the even samples' chain, then of the odd ones'.
inline constexpr int maxStages = 3;
inline constexpr int levelsOfStage[maxStages] = { 4, 2, 1 };

struct Stage
{
    Lanes coefficients[4]; // { even, even, odd, odd } per level
};

struct Chains
{
    Lanes x[4], y[4]; // per level: the sections' last inputs and outputs
};

// One pair of channels: the chains of every stage up and down, and its oversampled
// signal, for input sample i 2 × factor floats from 2 × factor × i, left and right
// in turn.
struct Pair
{
    Chains up[maxStages], down[maxStages];
    float* oversampled;
};

// A block's gains at the device rate, and a fade's weights for its first `fading`
// samples (a fade from `previous` to `curve`, when both are curves).
struct Gains
{
    const float *inputs, *wets, *drys, *weights;
    int fading;
};

struct Functions
{
    void (*up) (const Stage* stages, int numStages, Pair& pair, const float* left, const float* right,
                int numSamples) noexcept;
    void (*down) (const Stage* stages, int numStages, Pair& pair, float* left, float* right, int numSamples) noexcept;
    // The curve and the clean/distorted mix over a pair's oversampled samples.
    void (*shapeAndMix) (float* oversampled, int numSamples, int factor, const Gains& gains, int curve,
                         int previous) noexcept;
};

Functions portable() noexcept;
Functions avx2() noexcept; // only where the processor has AVX2
Functions best() noexcept;
} // namespace CurveKernels
