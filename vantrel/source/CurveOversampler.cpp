#include "CurveOversampler.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The design of a polyphase half-band IIR filter from the elliptic prototype: the
// transition sets the modulus k and the nome q; each all-pass coefficient comes from
// the theta-function sums below.
double sumAbove (double q, int order, int c)
{
    double sum = 0.0, term = 0.0;
    int sign = 1;
    for (int i = 0; i == 0 || std::abs (term) > 1.0e-100; ++i, sign = -sign)
    {
        term = std::pow (q, (double) (i * (i + 1))) * std::sin ((2 * i + 1) * c * pi / order) * sign;
        sum += term;
    }
    return sum;
}

double sumBelow (double q, int order, int c)
{
    double sum = 0.0, term = 0.0;
    int sign = -1;
    for (int i = 1; i == 1 || std::abs (term) > 1.0e-100; ++i, sign = -sign)
    {
        term = std::pow (q, (double) (i * i)) * std::cos (2 * i * c * pi / order) * sign;
        sum += term;
    }
    return sum;
}
} // namespace

std::vector<double> CurveOversampler::designHalfBand (int numSections, double transition)
{
    auto k = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
    k *= k;
    const auto root = std::pow (1.0 - k * k, 0.25);
    const auto e = 0.5 * (1.0 - root) / (1.0 + root);
    const auto e4 = e * e * e * e;
    const auto q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const auto order = 2 * numSections + 1;

    std::vector<double> coefficients;
    for (int c = 1; c <= numSections; ++c)
    {
        const auto w = sumAbove (q, order, c) * std::pow (q, 0.25) / (sumBelow (q, order, c) + 0.5);
        const auto w2 = w * w;
        const auto x = std::sqrt ((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        coefficients.push_back ((1.0 - x) / (1.0 + x));
    }
    return coefficients;
}

namespace
{
template <size_t n>
std::array<float, n> asFloats (const std::vector<double>& values)
{
    std::array<float, n> result {};
    for (size_t i = 0; i < n; ++i)
        result[i] = (float) values[i];
    return result;
}

// The transition that ends the passband at 20 kHz for a faster rate of `rate`, held
// within what the design handles.
double transitionFor (double rate)
{
    return std::fmin (0.2, std::fmax (0.01, 0.25 - 20000.0 / rate));
}
} // namespace

std::array<float, CurveOversampler::firstStageSections> CurveOversampler::firstStageFor (double sampleRate)
{
    return asFloats<firstStageSections> (designHalfBand (firstStageSections, transitionFor (2.0 * sampleRate)));
}

std::array<float, CurveOversampler::secondStageSections> CurveOversampler::secondStageFor (double sampleRate)
{
    return asFloats<secondStageSections> (designHalfBand (secondStageSections, transitionFor (4.0 * sampleRate)));
}

namespace
{
using Lanes = DistortionCurves::Lanes;
typedef int Mask __attribute__ ((vector_size (16)));

// { even, even, odd, odd } per level: the even coefficients drive the first chain's
// two lanes.
template <size_t numSections>
std::array<Lanes, numSections / 2> asLanes (const std::array<float, numSections>& c)
{
    std::array<Lanes, numSections / 2> lanes {};
    for (size_t level = 0; level < numSections / 2; ++level)
        lanes[level] = Lanes { c[2 * level], c[2 * level], c[2 * level + 1], c[2 * level + 1] };
    return lanes;
}

// One sample through every section of both chains: y = (in − y₋₁) · c + x₋₁.
template <size_t levels>
inline Lanes step (std::array<Lanes, levels>& x, std::array<Lanes, levels>& y, const std::array<Lanes, levels>& c,
                   Lanes in) noexcept
{
    for (size_t level = 0; level < levels; ++level)
    {
        const auto out = (in - y[level]) * c[level] + x[level];
        x[level] = in;
        y[level] = out;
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

inline void store (float* p, Lanes v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }

// An infinite or NaN sample would stay in the sections for good: a chain whose state
// is no longer finite ends its history with the block.
template <size_t levels>
void keepFinite (std::array<Lanes, levels>& x, std::array<Lanes, levels>& y) noexcept
{
    for (size_t level = 0; level < levels; ++level)
        for (int lane = 0; lane < 4; ++lane)
            if (! std::isfinite (x[level][lane]) || ! std::isfinite (y[level][lane]))
            {
                x = {};
                y = {};
                return;
            }
}
} // namespace

void CurveOversampler::prepare (double sampleRate, int numChannels, int maximumBlock)
{
    firstCoefficients = asLanes (firstStageFor (sampleRate));
    secondCoefficients = asLanes (secondStageFor (sampleRate));
    pairs.resize ((size_t) (numChannels + 1) / 2);
    for (auto& pair : pairs)
        pair.oversampled.assign ((size_t) (2 * factor * maximumBlock), 0.0f);
    reset();
}

void CurveOversampler::reset() noexcept
{
    for (auto& pair : pairs)
    {
        pair.firstUp = pair.firstDown = {};
        pair.secondUp = pair.secondDown = {};
    }
}

void CurveOversampler::up (const float* const* channels, int numChannels, int numSamples) noexcept
{
    for (size_t p = 0; p < pairs.size(); ++p)
    {
        auto& pair = pairs[p];
        const auto* left = channels[2 * p];
        const auto* right = (int) (2 * p + 1) < numChannels ? channels[2 * p + 1] : nullptr;
        auto* out = pair.oversampled.data();

        // The state in registers for the block.
        auto x1 = pair.firstUp.x, y1 = pair.firstUp.y;
        auto x2 = pair.secondUp.x, y2 = pair.secondUp.y;
        const auto c1 = firstCoefficients;
        const auto c2 = secondCoefficients;

        for (int i = 0; i < numSamples; ++i)
        {
            // Both chains of the first stage take the sample: { left, right } of the
            // even sample at twice the rate, then of the odd one.
            const auto r = right != nullptr ? right[i] : 0.0f;
            const auto twice = step (x1, y1, c1, Lanes { left[i], r, left[i], r });
            const auto even = step (x2, y2, c2, __builtin_shuffle (twice, Mask { 0, 1, 0, 1 }));
            const auto odd = step (x2, y2, c2, __builtin_shuffle (twice, Mask { 2, 3, 2, 3 }));
            store (out + 8 * i, even);
            store (out + 8 * i + 4, odd);
        }

        keepFinite (x1, y1);
        keepFinite (x2, y2);
        pair.firstUp.x = x1;
        pair.firstUp.y = y1;
        pair.secondUp.x = x2;
        pair.secondUp.y = y2;
    }
}

void CurveOversampler::down (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto half = Lanes {} + 0.5f;
    for (size_t p = 0; p < pairs.size(); ++p)
    {
        auto& pair = pairs[p];
        auto* left = channels[2 * p];
        auto* right = (int) (2 * p + 1) < numChannels ? channels[2 * p + 1] : nullptr;
        const auto* in = pair.oversampled.data();

        auto x1 = pair.firstDown.x, y1 = pair.firstDown.y;
        auto x2 = pair.secondDown.x, y2 = pair.secondDown.y;
        const auto c1 = firstCoefficients;
        const auto c2 = secondCoefficients;

        // The mean of the two chains, { left, right } in the lower lanes.
        auto mean = [half] (Lanes v) { return half * (v + __builtin_shuffle (v, Mask { 2, 3, 0, 1 })); };

        for (int i = 0; i < numSamples; ++i)
        {
            // The later sample of each pair through the even chain, the earlier
            // through the odd one; their mean is the filtered sample at half the rate.
            const auto even = mean (step (x2, y2, c2, __builtin_shuffle (load (in + 8 * i), Mask { 2, 3, 0, 1 })));
            const auto odd = mean (step (x2, y2, c2, __builtin_shuffle (load (in + 8 * i + 4), Mask { 2, 3, 0, 1 })));
            const auto once = mean (step (x1, y1, c1, __builtin_shuffle (odd, even, Mask { 0, 1, 4, 5 })));
            left[i] = once[0];
            if (right != nullptr)
                right[i] = once[1];
        }

        keepFinite (x1, y1);
        keepFinite (x2, y2);
        pair.firstDown.x = x1;
        pair.firstDown.y = y1;
        pair.secondDown.x = x2;
        pair.secondDown.y = y2;
    }
}
