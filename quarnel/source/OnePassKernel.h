#pragma once

// The body of the one-pass kernel, included by each of its builds (OnePass.cpp,
// OnePassAvx2.cpp). Everything here has internal linkage, so no build's copy can be
// taken for another's.

// Vectors wider than the portable build's units are passed between the kernel's
// and the curves' own inline functions only, never across an interface: their ABI
// does not matter. (For the rest of the file that includes this, which is the
// kernel's alone: the compiler speaks of them at its end.)
#pragma GCC diagnostic ignored "-Wpsabi"

#include "Lanes.h"
#include "OnePass.h"

#include <cstring>
#include <type_traits>

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace
{
// __restrict promises that samples overlaps neither degraded nor carrier; the loop may run several
// samples at once on that promise.
template <bool modulateFirst, bool wetOn, bool dryOn, bool preDegraded, typename Degrade>
void degradeModulateAndMix (float* __restrict samples, const float* __restrict degraded,
                            const float* __restrict carrier, int numSamples, Degrade degrade, float wet,
                            float dry) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = samples[i];
        auto out = 0.0f;
        if constexpr (wetOn)
        {
            // With modulateFirst, degraded already contains the carrier, so multiplying again here
            // would modulate twice.
            if constexpr (preDegraded)
                out = (modulateFirst ? degraded[i] : degraded[i] * carrier[i]) * wet;
            else
                out = (modulateFirst ? degrade (in * carrier[i]) : degrade (in) * carrier[i]) * wet;
        }
        if constexpr (dryOn)
            out += in * dry;
        samples[i] = out;
    }
}

template <bool preDegraded, typename Degrade>
void chooseGains (float* samples, const float* degraded, const float* carrier, int numSamples, Degrade degrade,
                  const OnePass::Block& block) noexcept
{
    auto run = [&] (auto modulateFirst)
    {
        constexpr bool m = decltype (modulateFirst)::value;
        const auto wet = block.wet, dry = block.dry;
        if (wet != 0.0f && dry != 0.0f)
            degradeModulateAndMix<m, true, true, preDegraded> (samples, degraded, carrier, numSamples, degrade, wet,
                                                               dry);
        else if (wet != 0.0f)
            degradeModulateAndMix<m, true, false, preDegraded> (samples, degraded, carrier, numSamples, degrade, wet,
                                                                dry);
        else if (dry != 0.0f)
            degradeModulateAndMix<m, false, true, preDegraded> (samples, degraded, carrier, numSamples, degrade, wet,
                                                                dry);
        else
            for (int i = 0; i < numSamples; ++i)
                samples[i] = 0.0f;
    };

    if (block.modulateFirst)
        run (std::true_type {});
    else
        run (std::false_type {});
}

void onePass (float* samples, const float* degraded, const float* carrier, int numSamples,
              const OnePass::Block& block) noexcept
{
    const auto& curve = *block.curve;
    auto none = [] (float x) { return x; };

    if (degraded != nullptr)
        chooseGains<true> (samples, degraded, carrier, numSamples, none, block);
    else if (curve.type == DegraderCurve::softClipping)
        chooseGains<false> (
            samples, degraded, carrier, numSamples, [&curve] (float x) { return DegraderCurve::softClip (x, curve); },
            block);
    else
        chooseGains<false> (
            samples, degraded, carrier, numSamples, [&curve] (float x) { return DegraderCurve::quantise (x, curve); },
            block);
}

// The first and the last four of eight floats, in double precision: in one
// instruction each where the build has AVX (the compiler's own conversion of a
// half goes through memory).
static inline Lanes::Doubles4 widenLow (Lanes::Floats8 x) noexcept
{
#if defined(__AVX__)
    return (Lanes::Doubles4) _mm256_cvtps_pd (_mm256_castps256_ps128 ((__m256) x));
#else
    return __builtin_convertvector(__builtin_shufflevector (x, x, 0, 1, 2, 3), Lanes::Doubles4);
#endif
}

static inline Lanes::Doubles4 widenHigh (Lanes::Floats8 x) noexcept
{
#if defined(__AVX__)
    return (Lanes::Doubles4) _mm256_cvtps_pd (_mm256_extractf128_ps ((__m256) x, 1));
#else
    return __builtin_convertvector(__builtin_shufflevector (x, x, 4, 5, 6, 7), Lanes::Doubles4);
#endif
}

// The steady carrier and the chain over two channels, eight samples at a time.
// The phases and the filter are chains of dependent steps, one sample after the
// other, and the curve of each stretch is a long chain of its own: the two
// channels' curves are interleaved step by step (Lanes::Floats8x2) and the compiler
// schedules them around the filter's steps, so that the processor works on all of
// them at once. The eight phases and the eight filtered samples are gathered in
// registers, not written one by one for a wide read to wait on.
//
// Two ways round, the same arithmetic and so the same bits. A long block works out
// each stretch's phases while the one before it is filtered, with no branch in the
// loop, so that the compiler interleaves those two chains too; that costs a few
// instructions a stretch and a stretch of phases too many at the end. A short
// block, where those weigh more than the time they save, works out each stretch's
// phases first, the wrap at 1 a branch seldom taken.
template <int shape, bool modulateFirst, bool longBlock, typename Degrade>
void carrierModulateAndMix (float* left, float* right, int numSamples, OnePass::Carrier& carrier, Degrade degrade,
                            float wet, float dry) noexcept
{
    using Lanes::Doubles4;
    using Lanes::Floats4;
    using Lanes::Floats8;
    using Lanes::Floats8x2;

    auto phase = carrier.phase;
    const auto step = carrier.step;
    const auto b0 = carrier.filter.b0, minusA1 = carrier.filter.minusA1, minusA2 = carrier.filter.minusA2;
    auto v1 = carrier.filter.v1, v2 = carrier.filter.v2;

    // As the oscillator steps while no glide runs and no step reaches a whole cycle:
    // the phase passes 1 at most once per step. In a short block a branch (the empty
    // statement keeps the compiler from making it a selection, which the next step
    // would wait for).
    const auto nextPhase = [&phase, step ]() noexcept __attribute__ ((always_inline))
    {
        const auto now = phase;
        if constexpr (longBlock)
        {
            const auto next = phase + step;
            phase = next >= 1.0f ? next - 1.0f : next;
        }
        else
        {
            phase += step;
            if (__builtin_expect (phase >= 1.0f, 0))
            {
                phase -= 1.0f;
#if defined(__x86_64__) || defined(__i386__)
                asm volatile("" : "+x"(phase));
#endif
            }
        }
        return now;
    };
    const auto nextPhases = [&]() noexcept __attribute__ ((always_inline))
    {
        const auto p0 = nextPhase(), p1 = nextPhase(), p2 = nextPhase(), p3 = nextPhase();
        const auto p4 = nextPhase(), p5 = nextPhase(), p6 = nextPhase(), p7 = nextPhase();
        return Floats8 { p0, p1, p2, p3, p4, p5, p6, p7 };
    };
    const auto chain = [&](auto in, auto wave) noexcept __attribute__ ((always_inline))
    {
        auto out = (modulateFirst ? degrade (in * wave) : degrade (in) * wave) * wet;
        out += in * dry;
        return out;
    };

    // The stretch's filter input, w = b0 · wave, and 2w, read back one at a time,
    // each load folded into the step that takes it, rather than taken apart lane by
    // lane.
    alignas (32) double w[8], twiceW[8];
    const auto filterInput = [&](Floats8 phases) noexcept __attribute__ ((always_inline))
    {
        const auto wave = CarrierWave::waveAt<shape> (phases);
        const auto low = b0 * widenLow (wave);
        const auto high = b0 * widenHigh (wave);
        const auto twiceLow = low + low, twiceHigh = high + high;
        std::memcpy (w, &low, sizeof (low));
        std::memcpy (w + 4, &high, sizeof (high));
        std::memcpy (twiceW, &twiceLow, sizeof (twiceLow));
        std::memcpy (twiceW + 4, &twiceHigh, sizeof (twiceHigh));
        asm("" : "+m"(w), "+m"(twiceW));
    };
    const auto filterAndMix = [&](int start) noexcept __attribute__ ((always_inline))
    {
        const auto filterStep = [&](int i) noexcept __attribute__ ((always_inline))
        {
            return CarrierWave::lowPassStep (w[i], twiceW[i], v1, v2, minusA1, minusA2);
        };
        const auto y0 = filterStep (0), y1 = filterStep (1), y2 = filterStep (2), y3 = filterStep (3);
        const auto y4 = filterStep (4), y5 = filterStep (5), y6 = filterStep (6), y7 = filterStep (7);
        const auto low = __builtin_convertvector((Doubles4 { y0, y1, y2, y3 }), Floats4);
        const auto high = __builtin_convertvector((Doubles4 { y4, y5, y6, y7 }), Floats4);
        const Floats8 wave = __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);

        const auto out = chain (Floats8x2 { Lanes::load<Floats8> (left + start), Lanes::load<Floats8> (right + start) },
                                Floats8x2 { wave, wave });
        Lanes::store (left + start, out.first);
        Lanes::store (right + start, out.second);
    };

    int start = 0;
    if constexpr (longBlock)
    {
        if (numSamples >= 8)
        {
            auto phases = nextPhases();
            for (; start + 8 <= numSamples; start += 8)
            {
                filterInput (phases);
                // The next stretch's phases, while this one is filtered; one stretch
                // too many at the end, taken back.
                const auto phaseHere = phase;
                phases = nextPhases();
                filterAndMix (start);
                if (start + 16 > numSamples)
                    phase = phaseHere;
            }
        }
    }
    else
    {
        for (; start + 8 <= numSamples; start += 8)
        {
            filterInput (nextPhases());
            filterAndMix (start);
        }
    }

    // The rest one sample at a time.
    for (; start < numSamples; ++start)
    {
        const auto x = b0 * (double) CarrierWave::waveAt<shape> (nextPhase());
        const auto wave = (float) CarrierWave::lowPassStep (x, x + x, v1, v2, minusA1, minusA2);
        left[start] = chain (left[start], wave);
        right[start] = chain (right[start], wave);
    }

    carrier.phase = phase;
    carrier.filter.v1 = v1;
    carrier.filter.v2 = v2;
}

// One kernel for each wave, order and curve (the soft clipper at a gain of 1 on its
// own: there the gain and its compensation change no bit, x · 1 and x / 1 being
// x), taking the block's gains and settings as it runs.
enum class CurveKind
{
    unitSoftClip,
    softClip,
    quantise
};

template <int shape, bool modulateFirst, CurveKind kind>
void carrierPass (float* left, float* right, int numSamples, OnePass::Carrier& carrier,
                  const OnePass::Block& block) noexcept
{
    // The settings by value: the channels written cannot be taken for them.
    const auto curve = *block.curve;
    const auto degrade = [curve] (auto x)
    {
        if constexpr (kind == CurveKind::unitSoftClip)
            return SoftClipCurve::tanh (x);
        else if constexpr (kind == CurveKind::softClip)
            return DegraderCurve::softClip (x, curve);
        else
            return DegraderCurve::quantise (x, curve);
    };
    // Blocks from this length on are long (about where the two ways cost the same).
    constexpr int longBlock = 64;
    if (numSamples >= longBlock)
        carrierModulateAndMix<shape, modulateFirst, true> (left, right, numSamples, carrier, degrade, block.wet,
                                                           block.dry);
    else
        carrierModulateAndMix<shape, modulateFirst, false> (left, right, numSamples, carrier, degrade, block.wet,
                                                            block.dry);
}

template <int shape, bool modulateFirst>
OnePass::CarrierFunction carrierFor (const DegraderCurve::Settings& curve) noexcept
{
    if (curve.type != DegraderCurve::softClipping)
        return carrierPass<shape, modulateFirst, CurveKind::quantise>;
    if (curve.gain == 1.0f && curve.compensation == 1.0f)
        return carrierPass<shape, modulateFirst, CurveKind::unitSoftClip>;
    return carrierPass<shape, modulateFirst, CurveKind::softClip>;
}

template <int shape> OnePass::CarrierFunction carrierFor (const OnePass::Block& block) noexcept
{
    return block.modulateFirst ? carrierFor<shape, true> (*block.curve) : carrierFor<shape, false> (*block.curve);
}

OnePass::CarrierFunction chooseCarrier (const OnePass::Block& block, int waveform) noexcept
{
    switch (waveform)
    {
        case CarrierWave::sine: return carrierFor<CarrierWave::sine> (block);
        case CarrierWave::sawtooth: return carrierFor<CarrierWave::sawtooth> (block);
        case CarrierWave::triangle: return carrierFor<CarrierWave::triangle> (block);
        default: return carrierFor<CarrierWave::square> (block);
    }
}
} // namespace
