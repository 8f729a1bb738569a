#include "Waveshaper.h"

#include <cmath>

namespace
{
constexpr float outputLimit = 0.9999f;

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

    float apply (float x) const noexcept
    {
        float y = x;

        if (type == Waveshaper::solid)
        {
            y = std::tanh (a * x) * scale;
        }
        else if (type == Waveshaper::valve)
        {
            const auto d = x - Waveshaper::valveBias;
            // (x − q) / (1 − e^(−k (x − q))): 1 − e^(−u) is −expm1 (−u), exact for
            // small u, so samples next to the bias meet the limit 1/k smoothly.
            const auto h = d == 0.0f ? atBias : d / -std::expm1 (-k * d) + offset;
            y = std::tanh (innerGain * h) * scale;
        }

        return juce::jlimit (-outputLimit, outputLimit, y);
    }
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
    const auto numSamples = (int) input.getNumSamples();
    // Truncated toward zero; a value too large for an int is no curve either.
    const auto t = std::abs (type) < 1.0e9f ? (int) type : -1;
    const auto numOversampled = (size_t) (numSamples * oversampler.getFactor());

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = oversampler.processUp (channel, input.getChannelPointer ((size_t) channel), numSamples);

        // The drive advances once per oversampled sample of the first channel; the
        // others use where it has got to.
        if (channel == 0 && drive.isSmoothing())
        {
            for (size_t i = 0; i < numOversampled; ++i)
                samples[i] = Curve::forDrive (t, drive.getNextValue()).apply (samples[i]);
        }
        else
        {
            const auto curve = Curve::forDrive (t, drive.getCurrentValue());
            for (size_t i = 0; i < numOversampled; ++i)
                samples[i] = curve.apply (samples[i]);
        }

        oversampler.processDown (channel, output.getChannelPointer ((size_t) channel), numSamples);
    }
}
