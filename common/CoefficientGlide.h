#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>

namespace suite
{
// The values a filter is designed from (gains as factors, frequencies, Qs: all
// positive), gliding to new targets in equal ratios over a set time, a step every
// `step` samples; the filter works out its coefficients again at each step, often
// enough that the glide itself is smooth, and the last step lands exactly on the
// targets, so a filter at rest has the coefficients its values give. A target that
// is not positive, or a glide from a value that is not, is taken at once.
//
// The filter's process runs in chunks: at a chunk's start stepIfDue() (true: the
// values moved), then at most samplesUntilNextStep() samples, then advance().
template <std::size_t numValues> class CoefficientGlide
{
public:
    static constexpr int step = 16;

    void prepare (double sampleRate, double seconds, const std::array<float, numValues>& values) noexcept
    {
        for (std::size_t i = 0; i < numValues; ++i)
        {
            glides[i].reset (sampleRate / step, seconds);
            glides[i].setCurrentAndTargetValue (values[i]);
        }
        toNextStep = 0;
    }

    void setTargets (const std::array<float, numValues>& values) noexcept
    {
        for (std::size_t i = 0; i < numValues; ++i)
        {
            if (values[i] > 0.0f && glides[i].getCurrentValue() > 0.0f)
                glides[i].setTargetValue (values[i]);
            else
                glides[i].setCurrentAndTargetValue (values[i]);
        }
        if (! isGliding())
            toNextStep = 0;
    }

    void jumpToTargets() noexcept
    {
        for (auto& glide : glides)
            glide.setCurrentAndTargetValue (glide.getTargetValue());
        toNextStep = 0;
    }

    bool isGliding() const noexcept
    {
        for (const auto& glide : glides)
            if (glide.isSmoothing())
                return true;
        return false;
    }

    bool stepIfDue() noexcept
    {
        if (toNextStep > 0 || ! isGliding())
            return false;

        for (auto& glide : glides)
            glide.getNextValue();
        toNextStep = isGliding() ? step : 0;
        return true;
    }

    int samplesUntilNextStep() const noexcept { return toNextStep > 0 ? toNextStep : step; }
    void advance (int numSamples) noexcept { toNextStep = juce::jmax (0, toNextStep - numSamples); }

    float operator[] (std::size_t index) const noexcept { return glides[index].getCurrentValue(); }

private:
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>, numValues> glides;
    int toNextStep = 0; // 0 whenever no glide runs
};
} // namespace suite
