#include "BitCrusher.h"

#include "QuarnelParameters.h"

#include <cmath>
#include <limits>

void BitCrusher::setSubsamplingFactor (float value) noexcept
{
    // A factor of 0 would divide by zero; the parameter never goes below 1.
    subsamplingFactor = (unsigned int) juce::jlimit (1.0f, 100.0f, value);
}

static_assert ((int) DegraderCurve::softClipping == (int) QuarnelParameters::softClipping &&
               (int) DegraderCurve::quantisation == (int) QuarnelParameters::quantisation &&
               (int) DegraderCurve::aliasing == (int) QuarnelParameters::aliasing);

void BitCrusher::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto settings = getCurve();

    auto apply = [&] (auto shape)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = channels[ch];
            for (int i = 0; i < numSamples; ++i)
                samples[i] = shape (samples[i], settings);
        }
    };

    switch (settings.type)
    {
        case QuarnelParameters::softClipping:
            apply ([] (float x, const Curve& c) { return DegraderCurve::softClip (x, c); });
            break;
        case QuarnelParameters::quantisation:
            apply ([] (float x, const Curve& c) { return DegraderCurve::quantise (x, c); });
            break;
        case QuarnelParameters::aliasing: subsample (channels, nullptr, channels, numChannels, numSamples); break;
        default:
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (channels[ch], numSamples);
            break;
    }
}

namespace
{
// One channel-sample of the hold: the counter counts down to the next sample taken.
template <bool modulated>
inline float hold (float sample, const float* carrier, int i, unsigned int& untilHold, unsigned int factor,
                   float& held) noexcept
{
    if (--untilHold == 0)
    {
        held = modulated ? sample * carrier[i] : sample;
        untilHold = factor;
    }
    return held;
}
} // namespace

void BitCrusher::subsample (const float* const* source, const float* carrier, float* const* held, int numChannels,
                            int numSamples) noexcept
{
    const auto factor = subsamplingFactor;
    const auto count = (unsigned int) numChannels * (unsigned int) numSamples;
    auto value = heldSample;

    // The counter takes a sample each time it reaches a multiple of the factor,
    // channels from the last to the first at each index. Until it wraps at 2^32,
    // that is every factor-th step from where it stands, counted down without a
    // division per sample; a block that crosses the wrap counts the long way.
    if (count > std::numeric_limits<unsigned int>::max() - sampleCounter)
    {
        for (int i = 0; i < numSamples; ++i)
            for (int ch = numChannels; --ch >= 0;)
            {
                ++sampleCounter;
                if (sampleCounter % factor == 0)
                    value = carrier != nullptr ? source[ch][i] * carrier[i] : source[ch][i];
                held[ch][i] = value;
            }
    }
    else
    {
        auto untilHold = factor - sampleCounter % factor;
        auto run = [&] (auto modulated)
        {
            constexpr bool m = decltype (modulated)::value;
            if (numChannels == 2)
            {
                const auto *left = source[0], *right = source[1];
                auto *heldLeft = held[0], *heldRight = held[1];
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto r = right[i], l = left[i];
                    heldRight[i] = hold<m> (r, carrier, i, untilHold, factor, value);
                    heldLeft[i] = hold<m> (l, carrier, i, untilHold, factor, value);
                }
                return;
            }
            for (int i = 0; i < numSamples; ++i)
                for (int ch = numChannels; --ch >= 0;)
                    held[ch][i] = hold<m> (source[ch][i], carrier, i, untilHold, factor, value);
        };
        if (carrier != nullptr)
            run (std::true_type {});
        else
            run (std::false_type {});
        sampleCounter += count;
    }

    // A held sample that is not a number would be repeated into the next block.
    heldSample = std::isfinite (value) ? value : 0.0f;
}
