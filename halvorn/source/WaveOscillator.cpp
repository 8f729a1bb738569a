#include "WaveOscillator.h"

#include <cmath>

namespace
{
// 2π rounded to single precision, then used in double arithmetic.
constexpr double twoPi = (double) juce::MathConstants<float>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;

// The largest single-precision value below 1, so a held value never reaches +1.
constexpr float largestBelowOne = 1.0f - 1.0f / 8388608.0f;

// Samples per pass of the carrier: its phases wait on the stack between the serial
// phase loop and the sine loop.
constexpr int carrierChunk = 128;

// One step of a phase in [0, 1) by a step in [0, 1): the same value as wrap (x) there,
// without the two conversions in the loop-carried chain.
inline double wrapOnce (double x) noexcept
{
    return x >= 1.0 ? x - 1.0 : x;
}

// Phase to waveform value in place, for the shapes that depend on the phase alone;
// values are rounded to single precision as the engine has always delivered them.
template <typename Shape> void shapeInPlace (double* values, int numSamples, Shape&& shape) noexcept
{
    for (int n = 0; n < numSamples; ++n)
        values[n] = (double) (float) shape (values[n]);
}
} // namespace

double WaveOscillator::sineOfPhase (double phase) noexcept
{
    // sin (y) = −sin (y − π); with a = |y − π|, sin a = sin (π − a), and the smaller of
    // the two lies in [−π/2, π/2], where an odd polynomial of degree 17 (fitted to
    // sin x / x in x²; error below 1e-18) is accurate to double precision.
    const auto u = twoPi * phase - pi;
    const auto a = std::abs (u);
    const auto folded = pi - a;
    const auto x = folded < a ? folded : a;
    const auto x2 = x * x;

    auto p = 2.721574853796351e-15;
    p = p * x2 - 7.643026549781953e-13;
    p = p * x2 + 1.6058940878180048e-10;
    p = p * x2 - 2.5052106890563577e-08;
    p = p * x2 + 2.7557319211229542e-06;
    p = p * x2 - 0.00019841269841208676;
    p = p * x2 + 0.008333333333333186;
    p = p * x2 - 0.16666666666666666;
    const auto sine = x + x * x2 * p;

    return u < 0.0 ? sine : -sine;
}

void WaveOscillator::prepare (double sampleRate) noexcept
{
    samplePeriod = 1.0 / sampleRate;
    rate.reset (sampleRate, 0.01);
}

void WaveOscillator::updateSync (double bpm, double ppqPosition, bool isPlaying) noexcept
{
    if (! synced)
        return;

    // A tempo or position that is not a number, or a tempo that is not positive,
    // would stall the phase or drive it out of its range; such values are ignored
    // and the last good tempo stays in force.
    if (std::isfinite (bpm) && bpm > 0.0)
        syncedIncrement = (float) (bpm / 60.0 / (double) syncLength * samplePeriod);

    if (isPlaying && std::isfinite (ppqPosition))
    {
        // Count-in positions are negative; wrap them into the cycle so the waveform
        // never leaves its range.
        const auto position = std::fmod (ppqPosition, (double) syncLength) / (double) syncLength;
        phase = position - std::floor (position);
    }
}

void WaveOscillator::drawHeldValue() noexcept
{
    heldValue = 2.0f * std::min (random.nextFloat(), largestBelowOne) - 1.0f;
}

template <typename Visit> void WaveOscillator::walkLfoPhase (int numSamples, Visit&& visit) noexcept
{
    auto p = phase;
    auto previous = lastPhase;

    if (rate.isSmoothing())
    {
        // The glide advances every sample, synced or not, so it never stalls.
        for (int n = 0; n < numSamples; ++n)
        {
            visit (n, p, previous);
            previous = p;
            const auto currentRate = rate.getNextValue();
            p = wrap (p + (synced ? (double) syncedIncrement : currentRate * samplePeriod));
        }
    }
    else
    {
        const auto step = synced ? (double) syncedIncrement : rate.getTargetValue() * samplePeriod;

        if (step >= 0.0 && step < 1.0)
        {
            for (int n = 0; n < numSamples; ++n)
            {
                visit (n, p, previous);
                previous = p;
                p = wrapOnce (p + step);
            }
        }
        else
        {
            // A host tempo far out of range: steps of a cycle or more, or backwards.
            for (int n = 0; n < numSamples; ++n)
            {
                visit (n, p, previous);
                previous = p;
                p = wrap (p + step);
            }
        }
    }

    phase = p;
    lastPhase = previous;
}

void WaveOscillator::renderLfo (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    if (numChannels == 0 || numSamples <= 0)
    {
        advanceLfo (numSamples);
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();
    auto* values = channels[0];

    if (waveform == sampleAndHold)
    {
        // A new value is drawn at the first sample after each wrap.
        walkLfoPhase (numSamples,
                      [&] (int n, double p, double previous)
                      {
                          if (previous > p)
                              drawHeldValue();
                          values[n] = (double) heldValue;
                      });
    }
    else
    {
        // The phases first (a serial chain), then their values (independent samples).
        walkLfoPhase (numSamples, [values] (int n, double p, double) { values[n] = p; });

        switch (waveform)
        {
            case sinusoid: shapeInPlace (values, numSamples, sineOfPhase); break;
            case triangular:
                shapeInPlace (values, numSamples, [] (double p) { return 4.0 * std::abs (p - 0.5) - 1.0; });
                break;
            case sawUp: shapeInPlace (values, numSamples, [] (double p) { return 2.0 * p - 1.0; }); break;
            case sawDown: shapeInPlace (values, numSamples, [] (double p) { return 1.0 - 2.0 * p; }); break;
            case square:
                shapeInPlace (values, numSamples, [] (double p) { return p > 0.5 ? 1.0 : (p < 0.5 ? -1.0 : 0.0); });
                break;
            default: juce::FloatVectorOperations::clear (values, numSamples); break;
        }
    }

    for (int ch = 1; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (channels[ch], values, numSamples);
}

void WaveOscillator::advanceLfo (int numSamples) noexcept
{
    if (waveform == sampleAndHold)
        walkLfoPhase (numSamples,
                      [this] (int, double p, double previous)
                      {
                          if (previous > p)
                              drawHeldValue();
                      });
    else
        walkLfoPhase (numSamples, [] (int, double, double) {});
}

template <typename StepOf>
void WaveOscillator::renderSine (StepOf&& stepOf, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();
    double phases[carrierChunk];

    for (int start = 0; start < numSamples; start += carrierChunk)
    {
        const auto count = juce::jmin (carrierChunk, numSamples - start);

        auto p = phase;
        for (int n = 0; n < count; ++n)
        {
            phases[n] = p;
            p = wrapOnce (p + stepOf (start + n));
        }
        phase = p;

        if (numChannels == 0)
            continue;

        auto* values = channels[0] + start;
        for (int n = 0; n < count; ++n)
            values[n] = (float) sineOfPhase (phases[n]);

        for (int ch = 1; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (channels[ch] + start, values, count);
    }
}

void WaveOscillator::renderCarrier (const double* frequencies, juce::AudioBuffer<float>& buffer,
                                    int numSamples) noexcept
{
    renderSine ([frequencies, this] (int n) { return frequencies[n] * samplePeriod; }, buffer, numSamples);
}

void WaveOscillator::renderCarrier (double frequency, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto step = frequency * samplePeriod;
    renderSine ([step] (int) { return step; }, buffer, numSamples);
}
