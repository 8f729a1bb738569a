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
// The curves run on four samples at once, with their own exponential and tanh in
// straight-line code: within a few units in the last place of the library's, far
// below what the ear or the 24-bit output can tell. Limits are taken with the
// constant first, so a NaN sample stays NaN (the processor clears it) as it did.
namespace lanes
{
inline __m128 splat (float x) noexcept { return _mm_set1_ps (x); }

// e^r − 1 for |r| ≤ ln 2 / 2: the Taylor series to r^7, under 2e-8 off.
inline __m128 expm1Reduced (__m128 r) noexcept
{
    auto p = splat (1.0f / 5040.0f);
    p = _mm_add_ps (_mm_mul_ps (p, r), splat (1.0f / 720.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r), splat (1.0f / 120.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r), splat (1.0f / 24.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r), splat (1.0f / 6.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r), splat (0.5f));
    return _mm_add_ps (_mm_mul_ps (_mm_mul_ps (p, r), r), r);
}

// u split as n ln 2 + r, |r| ≤ ln 2 / 2, with 2^n; u beyond ±88 is held there
// (e^88 is near the largest float, e^−88 rounds 1 − e^u to 1).
inline void reduce (__m128 u, __m128& r, __m128& twoToN) noexcept
{
    u = _mm_max_ps (splat (-88.0f), _mm_min_ps (splat (88.0f), u));
    // Adding and taking away 1.5 · 2^23 rounds to the nearest whole number.
    const auto n = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (u, splat (1.44269504088896341f)), splat (12582912.0f)),
                               splat (12582912.0f));
    // ln 2 in two parts, the first exact in a few bits, so n · it is exact.
    r = _mm_sub_ps (_mm_sub_ps (u, _mm_mul_ps (n, splat (0.693359375f))), _mm_mul_ps (n, splat (-2.12194440e-4f)));
    const auto exponent = _mm_add_epi32 (_mm_cvttps_epi32 (n), _mm_set1_epi32 (127));
    twoToN = _mm_castsi128_ps (_mm_slli_epi32 (exponent, 23));
}

// e^u − 1, accurate near 0 as well: 2^n (e^r − 1) + (2^n − 1).
inline __m128 expm1 (__m128 u) noexcept
{
    __m128 r, twoToN;
    reduce (u, r, twoToN);
    return _mm_add_ps (_mm_mul_ps (twoToN, expm1Reduced (r)), _mm_sub_ps (twoToN, splat (1.0f)));
}

// e^u − 1 in double precision, for |u| up to 100 (further out it is held there).
inline __m128d expm1Double (__m128d u) noexcept
{
    u = _mm_max_pd (_mm_set1_pd (-100.0), _mm_min_pd (_mm_set1_pd (100.0), u));
    const auto n = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (u, _mm_set1_pd (1.4426950408889634)), _mm_set1_pd (6755399441055744.0)),
                               _mm_set1_pd (6755399441055744.0));
    const auto r = _mm_sub_pd (_mm_sub_pd (u, _mm_mul_pd (n, _mm_set1_pd (6.93147180369123816490e-01))),
                               _mm_mul_pd (n, _mm_set1_pd (1.90821492927058770002e-10)));

    // Taylor series to r^11: under 1e-14 off for |r| ≤ ln 2 / 2.
    auto p = _mm_set1_pd (1.0 / 39916800.0);
    for (const auto c : { 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                          1.0 / 24.0, 1.0 / 6.0, 0.5 })
        p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (c));
    p = _mm_add_pd (_mm_mul_pd (_mm_mul_pd (p, r), r), r);

    const auto exponent = _mm_add_epi32 (_mm_cvttpd_epi32 (n), _mm_set1_epi32 (1023));
    const auto twoToN = _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (exponent, _mm_setzero_si128()), 52));
    return _mm_add_pd (_mm_mul_pd (twoToN, p), _mm_sub_pd (twoToN, _mm_set1_pd (1.0)));
}

// (x − q) / (1 − e^(−k (x − q))), in double precision. At low drive it nearly
// cancels against the offset, which in single precision leaves the sum a few last
// places astray; worked out wider it lies closer to the true curve.
inline __m128d valveQuotient (__m128d d, double k) noexcept
{
    auto e = expm1Double (_mm_mul_pd (_mm_set1_pd (-k), d));
    // Where e^u − 1 is past the largest float the library's single-precision
    // result is infinite: the quotient then goes to 0, or to NaN for x = −∞.
    const auto overflows = _mm_cmpgt_pd (e, _mm_set1_pd ((double) std::numeric_limits<float>::max()));
    e = _mm_or_pd (_mm_and_pd (overflows, _mm_set1_pd (std::numeric_limits<double>::infinity())),
                   _mm_andnot_pd (overflows, e));
    // At x = q exactly the quotient's limit, 1/k.
    const auto atQ = _mm_cmpeq_pd (d, _mm_setzero_pd());
    return _mm_or_pd (_mm_and_pd (atQ, _mm_set1_pd (1.0 / k)),
                      _mm_andnot_pd (atQ, _mm_div_pd (d, _mm_sub_pd (_mm_setzero_pd(), e))));
}

inline __m128 valveInner (__m128 d, float k, float offset) noexcept
{
    const auto o = _mm_set1_pd ((double) offset);
    const auto low = _mm_cvtpd_ps (_mm_add_pd (valveQuotient (_mm_cvtps_pd (d), k), o));
    const auto high = _mm_cvtpd_ps (_mm_add_pd (valveQuotient (_mm_cvtps_pd (_mm_movehl_ps (d, d)), k), o));
    return _mm_movelh_ps (low, high);
}

inline __m128 tanh (__m128 z) noexcept
{
    const auto signBit = splat (-0.0f);
    const auto size = _mm_andnot_ps (signBit, z);

    // Near 0 an odd polynomial (Cephes' tanhf), exact in its leading term.
    const auto s = _mm_mul_ps (z, z);
    auto p = splat (-5.70498872745e-3f);
    p = _mm_add_ps (_mm_mul_ps (p, s), splat (2.06390887954e-2f));
    p = _mm_add_ps (_mm_mul_ps (p, s), splat (-5.37397155531e-2f));
    p = _mm_add_ps (_mm_mul_ps (p, s), splat (1.33314422036e-1f));
    p = _mm_add_ps (_mm_mul_ps (p, s), splat (-3.33332819422e-1f));
    const auto nearZero = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (p, s), z), z);

    // Further out 1 − 2 / (e^2|z| + 1), with the sign of z.
    const auto e = _mm_add_ps (expm1 (_mm_add_ps (size, size)), splat (2.0f));
    const auto far = _mm_or_ps (_mm_sub_ps (splat (1.0f), _mm_div_ps (splat (2.0f), e)), _mm_and_ps (signBit, z));

    const auto useNearZero = _mm_cmplt_ps (size, splat (0.625f));
    return _mm_or_ps (_mm_and_ps (useNearZero, nearZero), _mm_andnot_ps (useNearZero, far));
}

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
    // tanh (a x), and the "Valve" curve's tanh (0.1 a · h (x)), before the scale.
    __m128 solidTanh (__m128 x) const noexcept { return lanes::tanh (_mm_mul_ps (lanes::splat (a), x)); }

    __m128 valveTanh (__m128 x) const noexcept
    {
        // (x − q) / (1 − e^(−k (x − q))): 1 − e^(−u) is −expm1 (−u), exact for
        // small u, so samples next to the bias meet the limit 1/k smoothly.
        const auto d = _mm_sub_ps (x, lanes::splat (Waveshaper::valveBias));
        // In single precision the quotient at x = 0 is the offset negated by the
        // very same steps, so silence comes out exactly silent; the wider quotient
        // does not quite meet the single-precision offset, so 0 is set outright.
        const auto atZero = _mm_cmpeq_ps (x, _mm_setzero_ps());
        const auto held = _mm_andnot_ps (atZero, lanes::valveInner (d, k, offset));
        return lanes::tanh (_mm_mul_ps (lanes::splat (innerGain), held));
    }

    __m128 apply (__m128 x) const noexcept
    {
        if (type == Waveshaper::solid)
            return lanes::limit (_mm_mul_ps (solidTanh (x), lanes::splat (scale)));
        if (type == Waveshaper::valve)
            return lanes::limit (_mm_mul_ps (valveTanh (x), lanes::splat (scale)));
        return lanes::limit (x);
    }

    float apply (float x) const noexcept { return _mm_cvtss_f32 (apply (_mm_set1_ps (x))); }

    void apply (float* samples, size_t numSamples) const noexcept
    {
        size_t i = 0;
        for (; i + 4 <= numSamples; i += 4)
            _mm_storeu_ps (samples + i, apply (_mm_loadu_ps (samples + i)));

        // The last few go through the same lanes, so every sample meets the same curve.
        if (i < numSamples)
        {
            float rest[4] {};
            std::copy (samples + i, samples + numSamples, rest);
            _mm_storeu_ps (rest, apply (_mm_loadu_ps (rest)));
            std::copy (rest, rest + (numSamples - i), samples + i);
        }
    }
#else
    float solidTanh (float x) const noexcept { return std::tanh (a * x); }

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

#if BRENNICK_CURVE_LANES
float firstLane (__m128 x) noexcept
{
    return _mm_cvtss_f32 (x);
}
#endif
} // namespace

float Waveshaper::shape (float x, int type, float a) noexcept
{
    return Curve::forDrive (type, a).apply (x);
}

float Waveshaper::solidCurve (float x, float a) noexcept
{
    const auto curve = Curve::forDrive (solid, a);
#if BRENNICK_CURVE_LANES
    const auto t = firstLane (curve.solidTanh (_mm_set1_ps (x)));
#else
    const auto t = curve.solidTanh (x);
#endif
    return t / std::tanh (a) * 0.5f * (a - 0.01f) / 199.99f;
}

float Waveshaper::valveCurve (float x, float a) noexcept
{
    const auto curve = Curve::forDrive (valve, a);
#if BRENNICK_CURVE_LANES
    return firstLane (curve.valveTanh (_mm_set1_ps (x))) * curve.scale;
#else
    return curve.valveTanh (x) * curve.scale;
#endif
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

void Waveshaper::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    if (context.isBypassed || ! oversampler.isPrepared())
        return;

    const auto& input = context.getInputBlock();
    auto& output = context.getOutputBlock();
    const auto numChannels = (int) juce::jmin (input.getNumChannels(), output.getNumChannels(), (size_t) channels);
    const auto totalSamples = (int) input.getNumSamples();
    // Truncated toward zero; a value too large for an int is no curve either.
    const auto t = std::abs (type) < 1.0e9f ? (int) type : -1;

    // The oversampler holds one prepared block; a longer one goes in slices.
    const auto sliceSize = juce::jmax (1, (int) maximumBlockSize);
    for (int start = 0; start < totalSamples; start += sliceSize)
    {
        const auto numSamples = juce::jmin (sliceSize, totalSamples - start);
        const auto numOversampled = (size_t) (numSamples * oversampler.getFactor());

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = oversampler.processUp (channel, input.getChannelPointer ((size_t) channel) + start, numSamples);

            // The drive advances once per oversampled sample of the first channel;
            // the others use where it has got to.
            if (channel == 0 && drive.isSmoothing())
            {
                for (size_t i = 0; i < numOversampled; ++i)
                    samples[i] = Curve::forDrive (t, drive.getNextValue()).apply (samples[i]);
            }
            else
            {
                Curve::forDrive (t, drive.getCurrentValue()).apply (samples, numOversampled);
            }

            oversampler.processDown (channel, output.getChannelPointer ((size_t) channel) + start, numSamples);
        }
    }
}
