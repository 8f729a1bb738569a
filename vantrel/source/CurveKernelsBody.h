#pragma once

// The body of the oversampled curves' kernels, included by each of their builds
// (CurveKernels.cpp, CurveKernelsAvx2.cpp) with `CurveVector` the widest lanes the
// build's curve loop takes. Everything here has internal linkage.

#include "CurveKernels.h"

namespace CurveKernels
{
namespace
{
typedef int Mask __attribute__ ((vector_size (16)));

// One sample through every section of both chains: y = (in − y₋₁) · c + x₋₁.
template <int levels> inline Lanes step (Chains& chains, const Stage& stage, Lanes in) noexcept
{
    for (int level = 0; level < levels; ++level)
    {
        const auto out = (in - chains.y[level]) * stage.coefficients[level] + chains.x[level];
        chains.x[level] = in;
        chains.y[level] = out;
        in = out;
    }
    return in;
}

inline Lanes load (const float* p) noexcept
{
    Lanes v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, Lanes v) noexcept
{
    __builtin_memcpy (p, &v, sizeof (v));
}

inline bool finite (float x) noexcept
{
    return x - x == 0.0f;
}

// An infinite or NaN sample would stay in the sections for good: chains whose state
// is no longer finite end their history with the block.
inline void keepFinite (Chains& chains) noexcept
{
    for (int level = 0; level < 4; ++level)
        for (int lane = 0; lane < 4; ++lane)
            if (! finite (chains.x[level][lane]) || ! finite (chains.y[level][lane]))
            {
                chains = {};
                return;
            }
}

// The mean of the two chains, { left, right } in the lower lanes.
inline Lanes mean (Lanes v) noexcept
{
    return 0.5f * (v + __builtin_shuffle (v, Mask { 2, 3, 0, 1 }));
}

template <int numStages>
void upThrough (const Stage* stages, Pair& pair, const float* left, const float* right, int numSamples) noexcept
{
    // The state and coefficients in registers for the block.
    Chains chains[numStages];
    Stage coefficients[numStages];
    for (int s = 0; s < numStages; ++s)
    {
        chains[s] = pair.up[s];
        coefficients[s] = stages[s];
    }
    constexpr int perSample = 2 << numStages;
    auto* out = pair.oversampled;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both chains of a stage take each sample: { left, right } of the even sample
        // at twice the rate, then of the odd one.
        const auto r = right != nullptr ? right[i] : 0.0f;
        const auto twice = step<4> (chains[0], coefficients[0], Lanes { left[i], r, left[i], r });
        if constexpr (numStages == 1)
        {
            store (out + perSample * i, twice);
        }
        else
        {
            for (int half = 0; half < 2; ++half)
            {
                const auto fourTimes = step<2> (chains[1], coefficients[1],
                                                half == 0 ? __builtin_shuffle (twice, Mask { 0, 1, 0, 1 })
                                                          : __builtin_shuffle (twice, Mask { 2, 3, 2, 3 }));
                if constexpr (numStages == 2)
                {
                    store (out + perSample * i + 4 * half, fourTimes);
                }
                else
                {
                    for (int quarter = 0; quarter < 2; ++quarter)
                        store (out + perSample * i + 8 * half + 4 * quarter,
                               step<1> (chains[2], coefficients[2],
                                        quarter == 0 ? __builtin_shuffle (fourTimes, Mask { 0, 1, 0, 1 })
                                                     : __builtin_shuffle (fourTimes, Mask { 2, 3, 2, 3 })));
                }
            }
        }
    }

    for (int s = 0; s < numStages; ++s)
    {
        keepFinite (chains[s]);
        pair.up[s] = chains[s];
    }
}

// Two samples of the faster rate, { left, right } each in the lower lanes: the later
// through the even chain, the earlier through the odd one; their mean is the sample
// at half the rate.
template <int levels> inline Lanes halve (Chains& chains, const Stage& stage, Lanes earlier, Lanes later) noexcept
{
    return mean (step<levels> (chains, stage, __builtin_shuffle (later, earlier, Mask { 0, 1, 4, 5 })));
}

template <int numStages>
void downThrough (const Stage* stages, Pair& pair, float* left, float* right, int numSamples) noexcept
{
    Chains chains[numStages];
    Stage coefficients[numStages];
    for (int s = 0; s < numStages; ++s)
    {
        chains[s] = pair.down[s];
        coefficients[s] = stages[s];
    }
    constexpr int perSample = 2 << numStages;
    const auto* in = pair.oversampled;

    // The innermost stage takes its pairs of samples straight from the buffer:
    // { left, right } of the earlier, then of the later.
    auto innermost = [&] (const float* at)
    {
        constexpr int s = numStages - 1;
        constexpr int levels = numStages == 1 ? 4 : numStages == 2 ? 2 : 1;
        return mean (step<levels> (chains[s], coefficients[s], __builtin_shuffle (load (at), Mask { 2, 3, 0, 1 })));
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto* at = in + perSample * i;
        Lanes once;
        if constexpr (numStages == 1)
        {
            once = innermost (at);
        }
        else if constexpr (numStages == 2)
        {
            // (Each stage's samples in their order, one statement each.)
            const auto earlier = innermost (at);
            const auto later = innermost (at + 4);
            once = halve<4> (chains[0], coefficients[0], earlier, later);
        }
        else
        {
            const auto a = innermost (at);
            const auto b = innermost (at + 4);
            const auto first = halve<2> (chains[1], coefficients[1], a, b);
            const auto c = innermost (at + 8);
            const auto d = innermost (at + 12);
            const auto second = halve<2> (chains[1], coefficients[1], c, d);
            once = halve<4> (chains[0], coefficients[0], first, second);
        }
        left[i] = once[0];
        if (right != nullptr)
            right[i] = once[1];
    }

    for (int s = 0; s < numStages; ++s)
    {
        keepFinite (chains[s]);
        pair.down[s] = chains[s];
    }
}

void up (const Stage* stages, int numStages, Pair& pair, const float* left, const float* right, int numSamples) noexcept
{
    if (numStages == 1)
        upThrough<1> (stages, pair, left, right, numSamples);
    else if (numStages == 2)
        upThrough<2> (stages, pair, left, right, numSamples);
    else
        upThrough<3> (stages, pair, left, right, numSamples);
}

void down (const Stage* stages, int numStages, Pair& pair, float* left, float* right, int numSamples) noexcept
{
    if (numStages == 1)
        downThrough<1> (stages, pair, left, right, numSamples);
    else if (numStages == 2)
        downThrough<2> (stages, pair, left, right, numSamples);
    else
        downThrough<3> (stages, pair, left, right, numSamples);
}

// The curve and the clean/distorted mix, `V` lanes at a time: the 2 × factor
// oversampled samples that stand for input sample i share its gains. Between two
// curves (`fade`) the new one's weight rises through the fade; otherwise `curve` is
// known here as `Curve`.
template <typename V, bool fade, int Curve>
void shapeWith (float* over, int numSamples, int factor, const Gains& g, int curve, int previous) noexcept
{
    const auto normaliser = DistortionCurves::fuzzNormaliser();
    auto shape = [normaliser] (int type, V x)
    { return type == 1 ? DistortionCurves::softClip (x) : DistortionCurves::fuzz (x, normaliser); };
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    const auto groups = 2 * factor / width;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto input = g.inputs[i], wet = g.wets[i], dry = g.drys[i];
        for (int group = 0; group < groups; ++group)
        {
            auto* at = over + 2 * factor * i + width * group;
            V x;
            __builtin_memcpy (&x, at, sizeof (x));
            const auto driven = x * input;
            V shaped;
            if constexpr (fade)
            {
                shaped = shape (curve, driven);
                if (i < g.fading)
                {
                    const auto before = shape (previous, driven);
                    shaped = before + (shaped - before) * g.weights[i];
                }
            }
            else if constexpr (Curve == 1)
                shaped = DistortionCurves::softClip (driven);
            else
                shaped = DistortionCurves::fuzz (driven, normaliser);
            const auto mixed = shaped * wet + x * dry;
            __builtin_memcpy (at, &mixed, sizeof (mixed));
        }
    }
}

template <typename V>
void shapeAndMixWith (float* over, int numSamples, int factor, const Gains& g, int curve, int previous) noexcept
{
    if (g.fading > 0)
        shapeWith<V, true, 0> (over, numSamples, factor, g, curve, previous);
    else if (curve == 1)
        shapeWith<V, false, 1> (over, numSamples, factor, g, curve, previous);
    else
        shapeWith<V, false, 2> (over, numSamples, factor, g, curve, previous);
}

void shapeAndMix (float* over, int numSamples, int factor, const Gains& g, int curve, int previous) noexcept
{
    // The widest lanes that fit one input sample's oversampled samples.
    if ((2 * factor) % (int) (sizeof (CurveVector) / sizeof (float)) == 0)
        shapeAndMixWith<CurveVector> (over, numSamples, factor, g, curve, previous);
    else
        shapeAndMixWith<Lanes> (over, numSamples, factor, g, curve, previous);
}

constexpr Functions functions { up, down, shapeAndMix };
} // namespace
} // namespace CurveKernels
