/*
 * Degrades one channel, multiplies it by the carrier and mixes it with the dry signal, in place
 * and in a single loop. onePass picks the degrader from the block's curve, chooseGains turns the
 * order flag and the zero gains into template arguments, and the loop that results tests none of
 * them per sample. The gains are read once per call, so a mix that is still moving needs another
 * path.
 */
#pragma once

// The body of the one-pass kernel, included by each of its builds (OnePass.cpp,
// OnePassAvx2.cpp). Everything here has internal linkage, so no build's copy can be
// taken for another's.

#include "OnePass.h"

#include <type_traits>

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
            degradeModulateAndMix<m, true, true, preDegraded> (samples, degraded, carrier, numSamples, degrade, wet, dry);
        else if (wet != 0.0f)
            degradeModulateAndMix<m, true, false, preDegraded> (samples, degraded, carrier, numSamples, degrade, wet, dry);
        else if (dry != 0.0f)
            degradeModulateAndMix<m, false, true, preDegraded> (samples, degraded, carrier, numSamples, degrade, wet, dry);
        else
            for (int i = 0; i < numSamples; ++i)
                samples[i] = 0.0f;
    };

    // The two types carry the flag as a compile-time constant, which a bool argument could not do.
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

    // Samples degraded beforehand win over the curve's type. Without them every type but
    // softClipping is quantised, so subsampled audio has to arrive through degraded.
    if (degraded != nullptr)
        chooseGains<true> (samples, degraded, carrier, numSamples, none, block);
    else if (curve.type == DegraderCurve::softClipping)
        chooseGains<false> (samples, degraded, carrier, numSamples,
                            [&curve] (float x) { return DegraderCurve::softClip (x, curve); }, block);
    else
        chooseGains<false> (samples, degraded, carrier, numSamples,
                            [&curve] (float x) { return DegraderCurve::quantise (x, curve); }, block);
}
} // namespace
