#include "HalfBandOversampler.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BRENNICK_HALF_BAND_SSE 1
#endif

namespace
{
// One output of a symmetric half-band branch: the pairs h[i + j] and h[M + i − j]
// summed and weighted, from j = 0 up. Every path below adds in this same order, so
// the vector lanes and the scalar tail give the same sums.
inline float branchSample (const float* h, int m, const float* taps, int numTaps, int i) noexcept
{
    auto sum = 0.0f;
    for (int j = 0; j < numTaps; ++j)
        sum += (h[i + j] + h[m + i - j]) * taps[j];
    return sum;
}

#if BRENNICK_HALF_BAND_SSE
// Four neighbouring outputs, i to i + 3, one per lane.
inline __m128 branchFour (const float* h, int m, const float* taps, int numTaps, int i) noexcept
{
    auto sum = _mm_setzero_ps();
    const auto* early = h + i;
    const auto* late = h + m + i;
    for (int j = 0; j < numTaps; ++j)
        sum = _mm_add_ps (
            sum, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (early + j), _mm_loadu_ps (late - j)), _mm_set1_ps (taps[j])));
    return sum;
}

// Eight outputs, i to i + 7: two vectors share each coefficient.
inline void branchEight (const float* h, int m, const float* taps, int numTaps, int i, __m128& a, __m128& b) noexcept
{
    auto sumA = _mm_setzero_ps();
    auto sumB = _mm_setzero_ps();
    const auto* early = h + i;
    const auto* late = h + m + i;
    for (int j = 0; j < numTaps; ++j)
    {
        const auto tap = _mm_set1_ps (taps[j]);
        sumA = _mm_add_ps (sumA, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (early + j), _mm_loadu_ps (late - j)), tap));
        sumB =
            _mm_add_ps (sumB, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (early + j + 4), _mm_loadu_ps (late - j + 4)), tap));
    }
    a = sumA;
    b = sumB;
}
#endif
} // namespace

//==============================================================================
void HalfBandOversampler::HalfBand::design (float transitionWidth, float stopbandDecibels)
{
    // The framework's design, so the taps are the very ones its oversampler uses.
    const auto coefficients =
        juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDecibels);
    const auto* fir = coefficients->getRawCoefficients();
    order = (int) coefficients->getFilterOrder();
    halfOrder = order / 2;
    jassert (order % 4 == 2); // odd centre index: the taps at even indices are the live ones

    taps.clear();
    for (int k = 0; k < halfOrder; k += 2)
        taps.push_back (fir[k]);
    centre = fir[halfOrder];
}

void HalfBandOversampler::Stage::prepare (int numChannels, int index, int maximumInputBlock)
{
    // The framework's maximum-quality settings: the first stage, nearest the audio
    // band, twice as steep; each later stage 10 dB less stopband rejection.
    const auto widthUp = 0.10f * (index == 0 ? 0.5f : 1.0f);
    const auto widthDown = 0.12f * (index == 0 ? 0.5f : 1.0f);
    up.design (widthUp, -90.0f + 10.0f * (float) index);
    down.design (widthDown, -75.0f + 10.0f * (float) index);

    const auto oddDelay = (down.halfOrder + 1) / 2;

    const auto sized = [numChannels] (int length)
    { return std::vector<std::vector<float>> ((size_t) numChannels, std::vector<float> ((size_t) length, 0.0f)); };

    // Room for a few samples past the end: the vector loops read whole groups.
    upHistory = sized (up.halfOrder + maximumInputBlock + 8);
    evenHistory = sized (down.halfOrder + maximumInputBlock + 8);
    oddHistory = sized (oddDelay + maximumInputBlock + 8);
    oversampled = sized (2 * maximumInputBlock + 8);
}

void HalfBandOversampler::Stage::reset() noexcept
{
    for (auto* buffers : { &upHistory, &evenHistory, &oddHistory, &oversampled })
        for (auto& samples : *buffers)
            std::fill (samples.begin(), samples.end(), 0.0f);
}

void HalfBandOversampler::Stage::upsample (int channel, const float* input, int numSamples) noexcept
{
    const auto m = up.halfOrder;
    auto* h = upHistory[(size_t) channel].data();
    auto* out = oversampled[(size_t) channel].data();
    const auto* taps = up.taps.data();
    const auto numTaps = (int) up.taps.size();
    const auto centre = up.centre;

    // The gain of 2 that makes up for the zeros stuffed between the samples goes
    // on the input, not the taps: a sample near the largest float then overflows
    // to infinity, which the processor recognises and clears, instead of coming
    // out of the curve as a clipped sample.
    for (int i = 0; i < numSamples; ++i)
        h[m + i] = 2.0f * input[i];

    // Even outputs: the short branch. Odd outputs: the centre tap on the input
    // (M − 1) / 2 samples back.
    const auto* delayed = h + m - (m - 1) / 2;
    int i = 0;

#if BRENNICK_HALF_BAND_SSE
    const auto centreVector = _mm_set1_ps (centre);
    for (; i + 8 <= numSamples; i += 8)
    {
        __m128 evenA, evenB;
        branchEight (h, m, taps, numTaps, i, evenA, evenB);
        const auto oddA = _mm_mul_ps (_mm_loadu_ps (delayed + i), centreVector);
        const auto oddB = _mm_mul_ps (_mm_loadu_ps (delayed + i + 4), centreVector);
        _mm_storeu_ps (out + 2 * i, _mm_unpacklo_ps (evenA, oddA));
        _mm_storeu_ps (out + 2 * i + 4, _mm_unpackhi_ps (evenA, oddA));
        _mm_storeu_ps (out + 2 * i + 8, _mm_unpacklo_ps (evenB, oddB));
        _mm_storeu_ps (out + 2 * i + 12, _mm_unpackhi_ps (evenB, oddB));
    }
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto even = branchFour (h, m, taps, numTaps, i);
        const auto odd = _mm_mul_ps (_mm_loadu_ps (delayed + i), centreVector);
        _mm_storeu_ps (out + 2 * i, _mm_unpacklo_ps (even, odd));
        _mm_storeu_ps (out + 2 * i + 4, _mm_unpackhi_ps (even, odd));
    }
#endif

    for (; i < numSamples; ++i)
    {
        out[2 * i] = branchSample (h, m, taps, numTaps, i);
        out[2 * i + 1] = delayed[i] * centre;
    }

    std::copy (h + numSamples, h + numSamples + m, h);
}

void HalfBandOversampler::Stage::downsample (int channel, const float* input, float* output, int numSamples) noexcept
{
    const auto m = down.halfOrder;
    const auto oddDelay = (m + 1) / 2;
    auto* even = evenHistory[(size_t) channel].data();
    auto* odd = oddHistory[(size_t) channel].data();
    const auto* taps = down.taps.data();
    const auto numTaps = (int) down.taps.size();
    const auto centre = down.centre;

    // The even phase goes through the short branch; the odd phase meets only the
    // centre tap, (M + 1) / 2 samples late.
    for (int i = 0; i < numSamples; ++i)
    {
        even[m + i] = input[2 * i];
        odd[oddDelay + i] = input[2 * i + 1];
    }

    int i = 0;

#if BRENNICK_HALF_BAND_SSE
    const auto centreVector = _mm_set1_ps (centre);
    for (; i + 8 <= numSamples; i += 8)
    {
        __m128 a, b;
        branchEight (even, m, taps, numTaps, i, a, b);
        _mm_storeu_ps (output + i, _mm_add_ps (a, _mm_mul_ps (_mm_loadu_ps (odd + i), centreVector)));
        _mm_storeu_ps (output + i + 4, _mm_add_ps (b, _mm_mul_ps (_mm_loadu_ps (odd + i + 4), centreVector)));
    }
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto a = branchFour (even, m, taps, numTaps, i);
        _mm_storeu_ps (output + i, _mm_add_ps (a, _mm_mul_ps (_mm_loadu_ps (odd + i), centreVector)));
    }
#endif

    for (; i < numSamples; ++i)
        output[i] = branchSample (even, m, taps, numTaps, i) + odd[i] * centre;

    std::copy (even + numSamples, even + numSamples + m, even);
    std::copy (odd + numSamples, odd + numSamples + oddDelay, odd);
}

//==============================================================================
void HalfBandOversampler::ThiranDelay::prepare (int numChannels, float delay)
{
    // Split as the framework's delay line splits it: below 0.618 the fraction
    // takes one whole sample over, where the allpass keeps a flat delay.
    wholeSamples = (int) std::floor (delay);
    auto fraction = delay - (float) wholeSamples;
    if (fraction < 0.618f && wholeSamples >= 1)
    {
        fraction += 1.0f;
        --wholeSamples;
    }
    jassert (wholeSamples <= 1);
    allpass = fraction != 0.0f;
    alpha = (1.0f - fraction) / (1.0f + fraction);
    state.assign ((size_t) numChannels, { 0.0f, 0.0f, 0.0f });
}

void HalfBandOversampler::ThiranDelay::reset() noexcept
{
    for (auto& s : state)
        s = { 0.0f, 0.0f, 0.0f };
}

void HalfBandOversampler::ThiranDelay::process (int channel, float* samples, int numSamples) noexcept
{
    auto& s = state[(size_t) channel];
    auto previous = s[0], beforeThat = s[1], last = s[2];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        // The input wholeSamples back, and the one before it.
        const auto nearer = wholeSamples == 0 ? x : previous;
        const auto further = wholeSamples == 0 ? previous : beforeThat;
        const auto y = allpass ? further + alpha * (nearer - last) : nearer;
        last = y;
        beforeThat = previous;
        previous = x;
        samples[i] = y;
    }

    s = { previous, beforeThat, last };
}

void HalfBandOversampler::prepare (int numChannels, int order, int maximumBlockSize)
{
    numChannels = juce::jmax (1, numChannels);
    order = juce::jlimit (0, 4, order);
    maximumBlockSize = juce::jmax (1, maximumBlockSize);

    stages.clear();
    stages.resize ((size_t) order);
    auto blockSize = maximumBlockSize;
    for (int s = 0; s < order; ++s)
    {
        stages[(size_t) s].prepare (numChannels, s, blockSize);
        blockSize *= 2;
    }

    passThrough.assign ((size_t) numChannels, std::vector<float> ((size_t) maximumBlockSize, 0.0f));

    // Each stage's delay, (up order + down order) / 2 at its own upper rate, summed
    // at the base rate in single precision as the framework does.
    auto uncompensated = 0.0f;
    for (int s = 0; s < order; ++s)
    {
        const auto& stage = stages[(size_t) s];
        uncompensated += (float) (stage.up.order + stage.down.order) * 0.5f / (float) (2 << s);
    }

    // The allpass adds what brings the delay to a whole number of samples; below
    // 0.618 it takes one sample more, where the Thiran allpass keeps a flat delay.
    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    thiran.prepare (numChannels, fractionalDelay);
    latency = uncompensated + fractionalDelay;

    prepared = true;
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
    thiran.reset();
}

float* HalfBandOversampler::processUp (int channel, const float* input, int numSamples) noexcept
{
    if (stages.empty())
    {
        auto* samples = passThrough[(size_t) channel].data();
        std::copy (input, input + numSamples, samples);
        return samples;
    }

    const auto* source = input;
    auto n = numSamples;
    for (auto& stage : stages)
    {
        stage.upsample (channel, source, n);
        source = stage.oversampled[(size_t) channel].data();
        n *= 2;
    }
    return stages.back().oversampled[(size_t) channel].data();
}

void HalfBandOversampler::processDown (int channel, float* output, int numSamples) noexcept
{
    if (stages.empty())
    {
        const auto* samples = passThrough[(size_t) channel].data();
        std::copy (samples, samples + numSamples, output);
        return;
    }

    // Each stage brings its own 2× samples down into the buffer of the stage
    // before it, which holds half as many; the first stage into the output.
    auto n = numSamples << ((int) stages.size() - 1);
    for (auto s = stages.size() - 1; s > 0; --s)
    {
        stages[s].downsample (channel, stages[s].oversampled[(size_t) channel].data(),
                              stages[s - 1].oversampled[(size_t) channel].data(), n);
        n /= 2;
    }
    stages.front().downsample (channel, stages.front().oversampled[(size_t) channel].data(), output, numSamples);

    if (fractionalDelay > 0.0f)
        thiran.process (channel, output, numSamples);
}
