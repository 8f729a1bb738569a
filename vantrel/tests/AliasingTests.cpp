// The curves alias no more than the best saturators: a −6 dBFS sine driven 30 dB
// into each curve (distorted signal only), the strongest component below 20 kHz that
// is no harmonic of the sine, against the sine's own level. The sines are a little
// off round numbers, so that no alias lands on a harmonic and hides there.

#include "VantrelTestSupport.h"

#include <iostream>

using namespace vantrel::testing;
namespace ids = VantrelParameters;

namespace
{
// dBc of the strongest non-harmonic component below 20 kHz.
double strongestAlias (int curve, double frequency, double sampleRate)
{
    VantrelAudioProcessor processor;
    setParameter (processor, ids::distortionType, (float) curve);
    setParameter (processor, ids::inputGain, 30.0f);
    setParameter (processor, ids::cleanDistortion, 1.0f);
    processor.prepareToPlay (sampleRate, 512);

    constexpr int order = 16, size = 1 << order;
    const auto settle = (int) (0.2 * sampleRate);
    juce::AudioBuffer<float> buffer (2, settle + size);
    for (int ch = 0; ch < 2; ++ch)
        suite::testing::fillSine (buffer, ch, frequency, sampleRate, 0.5f);
    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start,
                                        juce::jmin (512, buffer.getNumSamples() - start));
        process (processor, block);
    }

    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::blackmanHarris, false);
    std::vector<float> data (2 * size, 0.0f);
    std::copy_n (buffer.getReadPointer (0, settle), size, data.begin());
    window.multiplyWithWindowingTable (data.data(), size);
    fft.performFrequencyOnlyForwardTransform (data.data());

    const auto binWidth = sampleRate / size;
    auto nearHarmonic = [&] (int bin)
    {
        const auto f = bin * binWidth;
        const auto nearest = std::round (f / frequency);
        return nearest >= 1.0 && std::abs (f - nearest * frequency) <= 8.0 * binWidth;
    };
    double fundamental = 0.0, alias = 0.0;
    for (int bin = (int) (20.0 / binWidth); bin < (int) (20000.0 / binWidth); ++bin)
    {
        const auto power = (double) data[(size_t) bin] * data[(size_t) bin];
        if (std::abs (bin * binWidth - frequency) <= 8.0 * binWidth)
            fundamental = std::max (fundamental, power);
        else if (! nearHarmonic (bin))
            alias = std::max (alias, power);
    }
    return 10.0 * std::log10 (alias / fundamental + 1.0e-30);
}
} // namespace

// Both curves, oversampled to about 350 kHz, alias as little as the best saturators:
// at most −70 dBc at 1 kHz and −40 dBc at 5 kHz at every rate (fuzz, three times
// steeper, is the harder of the two), and the tones between and above stay as far
// below as they do today.
TEST (VantrelAliasing, CurvesAliasLessThanTheBestSaturators)
{
    struct Limit
    {
        int curve;
        double frequency, dBc;
    };
    const Limit limits[] = { { ids::softClipping, 1031.0, -70.0 }, { ids::softClipping, 2531.0, -75.0 },
                             { ids::softClipping, 5031.0, -55.0 }, { ids::softClipping, 9031.0, -45.0 },
                             { ids::fuzz, 1031.0, -70.0 },         { ids::fuzz, 2531.0, -58.0 },
                             { ids::fuzz, 5031.0, -40.0 },         { ids::fuzz, 9031.0, -33.0 } };
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& [curve, frequency, dBc] : limits)
        {
            const auto alias = strongestAlias (curve, frequency, rate);
            std::cout << (curve == ids::softClipping ? "soft clip" : "fuzz") << " at " << rate << " Hz, " << frequency
                      << " Hz: " << alias << " dBc\n";
            EXPECT_LE (alias, dBc) << curve << " at " << rate << " Hz, " << frequency << " Hz";
        }
}
