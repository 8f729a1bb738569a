#include "Waveshaper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BRENNICK_CURVE_LANES 1
#endif

namespace
{
constexpr float outputLimit = 0.9999f;

#if BRENNICK_CURVE_LANES
// The curves run on four samples at once. Their expm1 and tanh take, lane by
// lane, the very steps of the maths library's single-precision expm1f and tanhf
// (the classic argument reduction and rational approximation, every branch
// worked out and the right one kept), so each sample comes out bit for bit as
// the library gives it: the tone stack after the curves would carry even a
// last-place difference on as rounding noise far above it.
namespace lanes
{
inline __m128 splat (float x) noexcept
{
    return _mm_set1_ps (x);
}
inline __m128 asFloats (__m128i bits) noexcept
{
    return _mm_castsi128_ps (bits);
}
inline __m128i asBits (__m128 x) noexcept
{
    return _mm_castps_si128 (x);
}
inline __m128 pick (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}
inline __m128 pick (__m128i mask, __m128 a, __m128 b) noexcept
{
    return pick (_mm_castsi128_ps (mask), a, b);
}
inline __m128i above (__m128i a, int b) noexcept
{
    return _mm_cmpgt_epi32 (a, _mm_set1_epi32 (b));
}
inline __m128i below (__m128i a, int b) noexcept
{
    return _mm_cmplt_epi32 (a, _mm_set1_epi32 (b));
}
inline __m128i equal (__m128i a, int b) noexcept
{
    return _mm_cmpeq_epi32 (a, _mm_set1_epi32 (b));
}
inline __m128 negate (__m128 x) noexcept
{
    return _mm_xor_ps (x, splat (-0.0f));
}

// e^x − 1.
inline __m128 expm1 (__m128 x) noexcept
{
    constexpr float ln2Hi = 6.9313812256e-01f, ln2Lo = 9.0580006145e-06f;
    const auto bits = asBits (x);
    const auto negative = _mm_srai_epi32 (bits, 31);
    const auto hx = _mm_and_si128 (bits, _mm_set1_epi32 (0x7fffffff)); // |x|

    // Beyond ln 2 / 2: x = k ln 2 + r, with k = ±1 up to 1.5 ln 2.
    const auto reduced = above (hx, 0x3eb17218);
    const auto nearOne = below (hx, 0x3f851592);
    const auto kFar = _mm_cvttps_epi32 (
        _mm_add_ps (_mm_mul_ps (splat (1.4426950216e+00f), x), pick (negative, splat (-0.5f), splat (0.5f))));
    const auto kNear = _mm_or_si128 (negative, _mm_andnot_si128 (negative, _mm_set1_epi32 (1)));
    const auto k = _mm_and_si128 (reduced, asBits (pick (nearOne, asFloats (kNear), asFloats (kFar))));
    const auto kFloat = _mm_cvtepi32_ps (k);
    const auto hi = pick (nearOne, pick (negative, _mm_add_ps (x, splat (ln2Hi)), _mm_sub_ps (x, splat (ln2Hi))),
                          _mm_sub_ps (x, _mm_mul_ps (kFloat, splat (ln2Hi))));
    const auto lo = pick (nearOne, pick (negative, splat (-ln2Lo), splat (ln2Lo)), _mm_mul_ps (kFloat, splat (ln2Lo)));
    const auto hiLessLo = _mm_sub_ps (hi, lo);
    const auto c = _mm_sub_ps (_mm_sub_ps (hi, hiLessLo), lo);
    const auto r = pick (reduced, hiLessLo, x);

    // e^r − 1 on the primary range.
    const auto hfx = _mm_mul_ps (splat (0.5f), r);
    const auto hxs = _mm_mul_ps (r, hfx);
    auto q = _mm_mul_ps (hxs, splat (-2.0109921195e-07f));
    q = _mm_mul_ps (hxs, _mm_add_ps (splat (4.0082177293e-06f), q));
    q = _mm_mul_ps (hxs, _mm_add_ps (splat (-7.9365076090e-05f), q));
    q = _mm_mul_ps (hxs, _mm_add_ps (splat (1.5873016091e-03f), q));
    q = _mm_mul_ps (hxs, _mm_add_ps (splat (-3.3333335072e-02f), q));
    const auto r1 = _mm_add_ps (splat (1.0f), q);
    const auto t = _mm_sub_ps (splat (3.0f), _mm_mul_ps (r1, hfx));
    const auto e = _mm_mul_ps (hxs, _mm_div_ps (_mm_sub_ps (r1, t), _mm_sub_ps (splat (6.0f), _mm_mul_ps (r, t))));
    const auto forKZero = _mm_sub_ps (r, _mm_sub_ps (_mm_mul_ps (r, e), hxs));

    // Scaled back by 2^k, each range of k in its own way.
    const auto f = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (r, _mm_sub_ps (e, c)), c), hxs);
    const auto forKMinusOne = _mm_sub_ps (_mm_mul_ps (splat (0.5f), _mm_sub_ps (r, f)), splat (0.5f));
    const auto forKOne = pick (_mm_cmplt_ps (r, splat (-0.25f)),
                               _mm_mul_ps (splat (-2.0f), _mm_sub_ps (f, _mm_add_ps (r, splat (0.5f)))),
                               _mm_add_ps (splat (1.0f), _mm_mul_ps (splat (2.0f), _mm_sub_ps (r, f))));
    const auto exponentStep = _mm_slli_epi32 (k, 23);
    const auto scaled = [exponentStep] (__m128 y) { return asFloats (_mm_add_epi32 (asBits (y), exponentStep)); };
    const auto forKOutside = _mm_sub_ps (scaled (_mm_sub_ps (splat (1.0f), _mm_sub_ps (f, r))), splat (1.0f));
    const auto twoToMinusK = asFloats (_mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (0x7f), k), 23));
    const auto forKBelow23 = scaled (_mm_sub_ps (_mm_sub_ps (splat (1.0f), twoToMinusK), _mm_sub_ps (f, r)));
    const auto forKFrom23 = scaled (_mm_add_ps (_mm_sub_ps (r, _mm_add_ps (f, twoToMinusK)), splat (1.0f)));

    auto y = pick (below (k, 23), forKBelow23, forKFrom23);
    y = pick (_mm_or_si128 (below (k, -1), above (k, 56)), forKOutside, y);
    y = pick (equal (k, 1), forKOne, y);
    y = pick (equal (k, -1), forKMinusOne, y);
    y = pick (equal (k, 0), forKZero, y);

    // Below 2^−25 x itself; below −27 ln 2, −1; past the overflow threshold, ∞;
    // a NaN stays one.
    y = pick (_mm_andnot_si128 (reduced, below (hx, 0x33000000)), x, y);
    y = pick (_mm_and_si128 (negative, above (hx, 0x4195b844 - 1)), splat (-1.0f), y);
    y = pick (_mm_andnot_si128 (negative, above (hx, 0x42b17218 - 1)), asFloats (_mm_set1_epi32 (0x7f800000)), y);
    return pick (above (hx, 0x7f800000), _mm_add_ps (x, x), y);
}

inline __m128 tanh (__m128 x) noexcept
{
    const auto bits = asBits (x);
    const auto hx = _mm_and_si128 (bits, _mm_set1_epi32 (0x7fffffff));
    const auto sign = _mm_and_si128 (bits, _mm_set1_epi32 (std::numeric_limits<int>::min()));

    // From 1 up, 1 − 2 / (e^2|x| + 1); below, −t / (t + 2) with t = e^−2|x| − 1.
    const auto fromOne = above (hx, 0x3f800000 - 1);
    const auto twice = _mm_mul_ps (splat (2.0f), asFloats (hx));
    const auto t = expm1 (pick (fromOne, twice, negate (twice)));
    auto z = pick (fromOne, _mm_sub_ps (splat (1.0f), _mm_div_ps (splat (2.0f), _mm_add_ps (t, splat (2.0f)))),
                   _mm_div_ps (negate (t), _mm_add_ps (t, splat (2.0f))));
    z = pick (above (hx, 0x41b00000 - 1), splat (1.0f), z); // 1 from 22 up
    auto y = asFloats (_mm_xor_si128 (asBits (z), sign));

    y = pick (below (hx, 0x24000000), _mm_mul_ps (x, _mm_add_ps (splat (1.0f), x)), y);
    y = pick (equal (hx, 0), x, y);
    // ±∞ to ±1; a NaN stays one.
    const auto negative = _mm_srai_epi32 (bits, 31);
    const auto reciprocal = _mm_div_ps (splat (1.0f), x);
    const auto nonFinite =
        pick (negative, _mm_sub_ps (reciprocal, splat (1.0f)), _mm_add_ps (reciprocal, splat (1.0f)));
    return pick (above (hx, 0x7f800000 - 1), nonFinite, y);
}

// The limit as juce::jlimit takes it: a NaN passes.
inline __m128 limit (__m128 y) noexcept
{
    return _mm_min_ps (splat (outputLimit), _mm_max_ps (splat (-outputLimit), y));
}
} // namespace lanes
#endif

// The per-drive part of each curve, worked out once while the drive holds still.
struct Curve
{
    int type;
    float a;
    float scale;     // "Solid": 0.5 · (a − 0.01) / 199.99 / tanh a.  "Valve": 1 / tanh (0.1 a)
    float k;         // "Valve": 15 a
    float offset;    // "Valve": q / (1 − e^(k q))
    float atBias;    // "Valve": h at x = q exactly, 1/k + offset
    float innerGain; // "Valve": 0.1 a

    static Curve forDrive (int type, float a) noexcept
    {
        Curve c { type, a, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

        if (type == Waveshaper::solid)
        {
            c.scale = 0.5f * (a - 0.01f) / 199.99f / std::tanh (a);
        }
        else if (type == Waveshaper::valve)
        {
            c.k = 15.0f * a;
            c.offset = Waveshaper::valveBias / -std::expm1 (c.k * Waveshaper::valveBias);
            c.atBias = 1.0f / c.k + c.offset;
            c.innerGain = 0.1f * a;
            c.scale = 1.0f / std::tanh (c.innerGain);
        }

        return c;
    }

#if BRENNICK_CURVE_LANES
    void apply (float* samples, size_t numSamples) const noexcept
    {
        const Lanes constants (*this);
        size_t i = 0;
        for (; i + 4 <= numSamples; i += 4)
            _mm_storeu_ps (samples + i, constants.apply (_mm_loadu_ps (samples + i)));

        // The last few go through the lanes too.
        if (i < numSamples)
        {
            float rest[4] {};
            std::copy (samples + i, samples + numSamples, rest);
            _mm_storeu_ps (rest, constants.apply (_mm_loadu_ps (rest)));
            std::copy (rest, rest + (numSamples - i), samples + i);
        }
    }

    // The constants of one curve per lane: the same in all four, or, while the
    // drive glides, each sample's own.
    struct Lanes
    {
        int type;
        __m128 a, scale, k, offset, atBias, innerGain;

        explicit Lanes (const Curve& c) noexcept
            : type (c.type), a (_mm_set1_ps (c.a)), scale (_mm_set1_ps (c.scale)), k (_mm_set1_ps (c.k)),
              offset (_mm_set1_ps (c.offset)), atBias (_mm_set1_ps (c.atBias)), innerGain (_mm_set1_ps (c.innerGain))
        {
        }

        explicit Lanes (const Curve* c) noexcept
            : type (c[0].type), a (_mm_setr_ps (c[0].a, c[1].a, c[2].a, c[3].a)),
              scale (_mm_setr_ps (c[0].scale, c[1].scale, c[2].scale, c[3].scale)),
              k (_mm_setr_ps (c[0].k, c[1].k, c[2].k, c[3].k)),
              offset (_mm_setr_ps (c[0].offset, c[1].offset, c[2].offset, c[3].offset)),
              atBias (_mm_setr_ps (c[0].atBias, c[1].atBias, c[2].atBias, c[3].atBias)),
              innerGain (_mm_setr_ps (c[0].innerGain, c[1].innerGain, c[2].innerGain, c[3].innerGain))
        {
        }

        __m128 apply (__m128 x) const noexcept
        {
            if (type == Waveshaper::solid)
                return lanes::limit (_mm_mul_ps (lanes::tanh (_mm_mul_ps (a, x)), scale));

            if (type == Waveshaper::valve)
            {
                // (x − q) / (1 − e^(−k (x − q))): 1 − e^(−u) is −expm1 (−u), exact
                // for small u, so samples next to the bias meet the limit 1/k
                // smoothly.
                const auto d = _mm_sub_ps (x, lanes::splat (Waveshaper::valveBias));
                const auto e = lanes::expm1 (_mm_mul_ps (lanes::negate (k), d));
                const auto h = _mm_add_ps (_mm_div_ps (d, lanes::negate (e)), offset);
                const auto held = lanes::pick (_mm_cmpeq_ps (d, _mm_setzero_ps()), atBias, h);
                return lanes::limit (_mm_mul_ps (lanes::tanh (_mm_mul_ps (innerGain, held)), scale));
            }

            return lanes::limit (x);
        }
    };
#else
    float solidTanh (float x) const noexcept
    {
        return std::tanh (a * x);
    }

    float valveTanh (float x) const noexcept
    {
        const auto d = x - Waveshaper::valveBias;
        const auto h = d == 0.0f ? atBias : d / -std::expm1 (-k * d) + offset;
        return std::tanh (innerGain * h);
    }

    float apply (float x) const noexcept
    {
        float y = x;
        if (type == Waveshaper::solid)
            y = solidTanh (x) * scale;
        else if (type == Waveshaper::valve)
            y = valveTanh (x) * scale;
        return juce::jlimit (-outputLimit, outputLimit, y);
    }

    void apply (float* samples, size_t numSamples) const noexcept
    {
        for (size_t i = 0; i < numSamples; ++i)
            samples[i] = apply (samples[i]);
    }
#endif
};
} // namespace

float Waveshaper::solidCurve (float x, float a) noexcept
{
    return std::tanh (a * x) / std::tanh (a) * 0.5f * (a - 0.01f) / 199.99f;
}

float Waveshaper::valveCurve (float x, float a) noexcept
{
    const auto curve = Curve::forDrive (valve, a);
    const auto d = x - valveBias;
    const auto h = d == 0.0f ? curve.atBias : d / -std::expm1 (-curve.k * d) + curve.offset;
    return std::tanh (curve.innerGain * h) * curve.scale;
}

void Waveshaper::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maximumBlockSize = spec.maximumBlockSize;
    channels = spec.numChannels;

    factor = juce::jmax (1, juce::roundToInt (192000.0 / spec.sampleRate));
    oversampledRate = factor * spec.sampleRate;

    // A factor that is not a power of two runs at the power of two below it.
    const auto order = (size_t) std::floor (std::log2 ((double) factor));
    oversampler.prepare (juce::jmax (1, (int) channels), (int) order, (int) maximumBlockSize);

    drive.reset (oversampledRate, 0.01f);

    typeFadeLength = juce::jmax (1, juce::roundToInt (0.01 * oversampler.getFactor() * sampleRate));
    typeFadeLeft = 0;
    fadeScratch.assign ((size_t) juce::jmax (1, (int) maximumBlockSize) * (size_t) oversampler.getFactor(), 0.0f);
}

void Waveshaper::setType (float value) noexcept
{
    if (oversampler.isPrepared() && curveOf (value) != curveOf (type))
    {
        fadingType = curveOf (type);
        typeFadeLeft = typeFadeLength;
    }
    type = value;
}

void Waveshaper::reset() noexcept
{
    oversampler.reset();
}

int Waveshaper::getDriveRampSteps() const noexcept
{
    return (int) std::floor (oversampledRate * (double) 0.01f);
}

int Waveshaper::getOversamplingRatio() const noexcept
{
    return oversampler.isPrepared() ? oversampler.getFactor() : 1;
}

float Waveshaper::getLatencyInSamples() const noexcept
{
    return oversampler.isPrepared() ? oversampler.getLatencyInSamples() : 0.0f;
}

void Waveshaper::applyGliding (int curveType, float* samples, size_t numSamples) noexcept
{
    // Each sample has its own drive, so its own constants.
#if BRENNICK_CURVE_LANES
    Curve curves[4];
    for (size_t i = 0; i < numSamples; i += 4)
    {
        const auto count = juce::jmin ((size_t) 4, numSamples - i);
        for (size_t lane = 0; lane < 4; ++lane)
            curves[lane] = lane < count ? Curve::forDrive (curveType, drive.getNextValue()) : curves[0];

        float group[4] {};
        std::copy (samples + i, samples + i + count, group);
        _mm_storeu_ps (group, Curve::Lanes (curves).apply (_mm_loadu_ps (group)));
        std::copy (group, group + count, samples + i);
    }
#else
    for (size_t i = 0; i < numSamples; ++i)
        samples[i] = Curve::forDrive (curveType, drive.getNextValue()).apply (samples[i]);
#endif
}

void Waveshaper::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    if (context.isBypassed || ! oversampler.isPrepared())
        return;

    const auto& input = context.getInputBlock();
    auto& output = context.getOutputBlock();
    const auto numChannels = (int) juce::jmin (input.getNumChannels(), output.getNumChannels(), (size_t) channels);
    const auto totalSamples = (int) input.getNumSamples();
    // Truncated toward zero; a value too large for an int is no curve either.
    const auto t = curveOf (type);

    // The oversampler holds one prepared block; a longer one goes in slices.
    const auto sliceSize = juce::jmax (1, (int) maximumBlockSize);
    for (int start = 0; start < totalSamples; start += sliceSize)
    {
        const auto numSamples = juce::jmin (sliceSize, totalSamples - start);
        const auto numOversampled = (size_t) (numSamples * oversampler.getFactor());

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples =
                oversampler.processUp (channel, input.getChannelPointer ((size_t) channel) + start, numSamples);

            // A curve fading out plays beside the new one, at the drive where it stands.
            const auto fading = channel == 0 ? (size_t) juce::jmin ((int) numOversampled, typeFadeLeft) : (size_t) 0;
            if (fading > 0)
            {
                std::copy (samples, samples + fading, fadeScratch.data());
                Curve::forDrive (fadingType, drive.getCurrentValue()).apply (fadeScratch.data(), fading);
            }

            // The drive advances once per oversampled sample of the first channel;
            // the others use where it has got to.
            if (channel == 0 && drive.isSmoothing())
                applyGliding (t, samples, numOversampled);
            else
            {
                Curve::forDrive (t, drive.getCurrentValue()).apply (samples, numOversampled);
            }

            for (size_t i = 0; i < fading; ++i)
            {
                const auto weight = (float) (typeFadeLength - (typeFadeLeft - (int) i) + 1) / (float) typeFadeLength;
                samples[i] = fadeScratch[i] + (samples[i] - fadeScratch[i]) * weight;
            }
            typeFadeLeft -= (int) fading;

            oversampler.processDown (channel, output.getChannelPointer ((size_t) channel) + start, numSamples);
        }
    }
}
