// The signal blocks on their own: the two distortion curves, the cross-fade law and
// the peaking band.

#include "CleanDistortionMix.h"
#include "CurveOversampler.h"
#include "DistortionCurves.h"
#include "EqualiserBand.h"
#include "VantrelTestSupport.h"
#include <CpuFeatures.h>

#include <cmath>
#include <limits>

using namespace vantrel::testing;

namespace
{
// The value is about 0.9502. The expected fuzz results divide by it: an input of 0.5 should give
// (1 − e^−1.5) / 0.9502 = 0.7769 / 0.9502, about 0.8176, and the limit for large inputs is 1 /
// 0.9502, about 1.0524.
const float e3 = 1.0f - std::exp (-3.0f);

// Supplies the normaliser, so the tests can call the fuzz with one argument, like the soft clip.
float fuzz (float x)
{
    return DistortionCurves::fuzz (x, DistortionCurves::fuzzNormaliser());
}
} // namespace

TEST (VantrelCurves, KeyPointsOfBothCurves)
{
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        // One tolerance serves both curves; a tolerance of 0 demands the exact float.
        float input, softExpected, fuzzExpected, tolerance;
    };

    // The slope row needs some tolerance because the curves already bend there: at 1e-4 the soft
    // clip falls short of its tangent by about x²/2 = 5e-9, the fuzz by (3x)²/2 / 0.9502, about
    // 4.7e-8. The infinite rows also catch a NaN result, since a NaN difference is within no
    // tolerance.
    const Case cases[] {
        { 1.0f, 1.0f - std::exp (-1.0f), 1.0f, 0.0f }, // fuzz passes exactly through 1
        { -1.0f, -(1.0f - std::exp (-1.0f)), -1.0f, 0.0f },
        { 0.5f, 1.0f - std::exp (-0.5f), (1.0f - std::exp (-1.5f)) / e3, 1.0e-6f },
        { 1.0e-4f, 1.0e-4f, 3.0e-4f / e3, 1.0e-7f }, // slopes at zero: 1 and 3 / (1 − e⁻³)
        { 40.0f, 1.0f, 1.0f / e3, 1.0e-6f },         // large inputs settle on the asymptotes
        { -1.0e6f, -1.0f, -1.0f / e3, 1.0e-6f },
        { inf, 1.0f, 1.0f / e3, 1.0e-6f },
        { -inf, -1.0f, -1.0f / e3, 1.0e-6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        EXPECT_NEAR (DistortionCurves::softClip (c.input), c.softExpected, c.tolerance);
        EXPECT_NEAR (fuzz (c.input), c.fuzzExpected, c.tolerance);
    }

    EXPECT_EQ (fuzz (1.0f), 1.0f);
    EXPECT_EQ (fuzz (-1.0f), -1.0f);
}

TEST (VantrelCurves, SignedZeroStaysSigned)
{
    for (auto zero : { 0.0f, -0.0f })
    {
        SCOPED_TRACE (std::signbit (zero) ? "-0" : "+0");

        const auto soft = DistortionCurves::softClip (zero);
        const auto fuzzed = fuzz (zero);
        // Zero compares equal to negative zero, so these two checks cannot see the sign; the
        // signbit checks after them do that.
        EXPECT_EQ (soft, 0.0f);
        EXPECT_EQ (fuzzed, 0.0f);
        EXPECT_EQ (std::signbit (soft), std::signbit (zero));
        EXPECT_EQ (std::signbit (fuzzed), std::signbit (zero));
    }
}

TEST (VantrelCurves, BothCurvesAreOddAndBounded)
{
    // The steps run from −8 to 8 and miss zero, which the signed-zero test covers.
    for (float x = -8.0f; x <= 8.0f; x += 0.037f)
    {
        EXPECT_EQ (DistortionCurves::softClip (-x), -DistortionCurves::softClip (x)) << x;
        EXPECT_EQ (fuzz (-x), -fuzz (x)) << x;
        // The strict bound holds because the range stops at 8, where 1 − e⁻⁸ is about 0.99966. At
        // an input such as 40 the float result would round to 1 and this check would fail.
        EXPECT_LT (std::abs (DistortionCurves::softClip (x)), 1.0f) << x;
        // Equality must be allowed here: at 8 the exponential is e⁻²⁴, about 4e-11, too small to
        // change a float near 1, so the fuzz can land exactly on its limit.
        EXPECT_LE (std::abs (fuzz (x)), 1.0f / e3) << x;
    }
}

TEST (VantrelMix, ConstantPowerLawAndRamp)
{
    CleanDistortionMix mix;

    for (auto value : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (value);
        // The field holds the request and update() turns it into gains. A mix of 0.25 gives a dry
        // gain of √0.75, about 0.866, and a wet gain of 0.5; their squares, 0.75 and 0.25, add up
        // to 1.
        mix.mix = value;
        mix.update(); // not prepared yet: no ramp length, the gains jump
        EXPECT_FLOAT_EQ (mix.dryGain.getCurrentValue(), std::sqrt (1.0f - value));
        EXPECT_FLOAT_EQ (mix.wetGain.getCurrentValue(), std::sqrt (value));
        EXPECT_NEAR (mix.dryGain.getCurrentValue() * mix.dryGain.getCurrentValue() +
                         mix.wetGain.getCurrentValue() * mix.wetGain.getCurrentValue(),
                     1.0f, 1.0e-6f);
    }

    // Once prepared, a change glides over 10 ms: 440 steps at 44.1 kHz.
    mix.prepare (44100.0, 0.01f);
    // The loop ended with a mix of 1, so this is a real change: the wet gain has to travel from 1
    // to 0. Setting the same value again would start no ramp.
    mix.mix = 0.0f;
    mix.update();
    EXPECT_TRUE (mix.wetGain.isSmoothing());
    // Stopping one step short and then taking the last one pins the length exactly. It is 440 and
    // not 441 because 0.01f is slightly below 0.01, so 44100 times it comes to just under 441 and
    // is cut down.
    mix.wetGain.skip (439);
    EXPECT_TRUE (mix.wetGain.isSmoothing());
    mix.wetGain.skip (1);
    EXPECT_FALSE (mix.wetGain.isSmoothing());
    EXPECT_EQ (mix.wetGain.getCurrentValue(), 0.0f);
}

//==============================================================================
TEST (VantrelBand, ZeroDecibelsIsFlatWhateverFrequencyAndQuality)
{
    struct Case
    {
        double sampleRate;
        float frequency, quality;
    };

    // The last row puts the centre at 20 kHz, above the 16 kHz Nyquist limit of its rate, so
    // flatness is also checked where the band cannot use the requested frequency as it is.
    const Case cases[] {
        { 44100.0, 20.0f, 50.0f },   { 44100.0, 100.0f, 0.707f }, { 48000.0, 1000.0f, 0.5f },
        { 44100.0, 20000.0f, 0.5f }, { 96000.0, 6000.0f, 50.0f }, { 32000.0, 20000.0f, 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequency) + " Hz, Q " + juce::String (c.quality) + " at " +
                      juce::String (c.sampleRate));

        EqualiserBand band (c.frequency, c.quality, 1.0f);
        band.prepare (c.sampleRate);

        // The band works in place, so a copy of the buffer is kept to compare with.
        auto buffer = noise (2, 4096, 7);
        const auto input = buffer;
        band.process (buffer, buffer.getNumSamples());

        // Numerator and denominator are equal; only rounding remains (below −100 dB).
        EXPECT_LT (maxDifference (buffer, 0, input, 0), 1.0e-5f);
        EXPECT_LT (maxDifference (buffer, 1, input, 1), 1.0e-5f);
    }
}

// Plays a band as the processor does, in the chunks it asks for.
juce::AudioBuffer<float> runInChunks (EqualiserBand& band, const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> buffer (input), scratch (2, EqualiserBand::glideStep);
    for (int done = 0; done < buffer.getNumSamples();)
    {
        const auto length = juce::jmin (buffer.getNumSamples() - done, band.startChunk());
        float* chunk[] { buffer.getWritePointer (0, done), buffer.getWritePointer (1, done) };
        band.processChunk (chunk, scratch.getArrayOfWritePointers(), 2, length,
                           done + length == buffer.getNumSamples());
        done += length;
    }
    return buffer;
}

TEST (VantrelBand, SwitchedOffFadesOutAndFollowsSettings)
{
    constexpr double rate = 48000.0;
    const auto fade = juce::roundToInt (rate * EqualiserBand::fadeSeconds);
    const auto first = noise (2, 512, 1), second = noise (2, 512, 2), third = noise (2, 512, 3);
    ASSERT_LT (fade, 512);

    auto retune = [] (EqualiserBand& band)
    {
        band.setFrequency (2500.0f);
        band.setQuality (4.0f);
        band.setGainFactor (juce::Decibels::decibelsToGain (-18.0f));
        band.update();
    };

    // The band under test: on, off (while its settings change), on again.
    EqualiserBand band (800.0f, 1.0f, juce::Decibels::decibelsToGain (9.0f));
    band.prepare (rate);
    runInChunks (band, first);

    band.setActive (false);
    band.update();
    const auto whileOff = runInChunks (band, second);
    EXPECT_GT (maxDifference (whileOff, 0, second, 0, fade / 2), 1.0e-3f) << "it fades out";
    EXPECT_EQ (maxDifference (whileOff, second, fade), 0.0f) << "a band that is off touches nothing";

    // Unheard, it takes new settings at once.
    retune (band);
    EXPECT_FALSE (band.isMoving());
    EqualiserBand fresh (2500.0f, 4.0f, juce::Decibels::decibelsToGain (-18.0f));
    fresh.prepare (rate);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (band.getCoefficients().getRawCoefficients()[i], fresh.getCoefficients().getRawCoefficients()[i]);

    // Switched on, it fades in with them: once faded in (and the state it kept has
    // died away, which at 2.5 kHz and Q 4 takes a millisecond), it plays what a band
    // with those settings plays.
    band.setActive (true);
    band.update();
    const auto resumed = runInChunks (band, third);
    EXPECT_GT (maxDifference (resumed, 0, third, 0, fade / 2), 1.0e-3f) << "it fades in";
    EXPECT_EQ (maxDifference (runInChunks (fresh, third), resumed, fade), 0.0f);
}

TEST (VantrelBand, ResponseMatchesThePeakingFormula)
{
    struct Case
    {
        double sampleRate;
        float centre, quality, gainDb;
    };

    // Every centre leaves room for the octave above it: 15000 Hz is measured up to 30000 Hz, still
    // below the 48000 Hz Nyquist limit of its row.
    const Case cases[] {
        { 44100.0, 100.0f, 0.707f, 12.0f },
        { 48000.0, 1000.0f, 2.0f, -24.0f },
        { 48000.0, 6000.0f, 0.5f, 6.0f },
        { 96000.0, 15000.0f, 8.0f, -48.0f },
    };

    for (const auto& c : cases)
    {
        const auto gain = juce::Decibels::decibelsToGain (c.gainDb);

        // At the centre, and an octave either side where frequency and Q both count.
        for (const auto ratio : { 1.0, 0.5, 2.0 })
        {
            const auto frequency = c.centre * ratio;
            SCOPED_TRACE (juce::String (c.centre) + " Hz band, " + juce::String (c.gainDb) + " dB, measured at " +
                          juce::String (frequency) + " Hz");

            // A new band for each ratio keeps the ringing of the previous measurement out of this
            // one.
            EqualiserBand band (c.centre, c.quality, gain);
            band.prepare (c.sampleRate);

            const auto measured = measureSineGain (
                c.sampleRate, frequency, [&] (juce::AudioBuffer<float>& b) { band.process (b, b.getNumSamples()); });
            const auto expected = peakingMagnitude (c.sampleRate, c.centre, c.quality, gain, frequency);

            // Comparing in decibels makes the tolerance relative, about 1.2 percent at any of
            // these levels. A fixed linear tolerance would be far too loose at −48 dB, where the
            // gain is only about 0.004.
            EXPECT_NEAR (juce::Decibels::gainToDecibels (measured), juce::Decibels::gainToDecibels (expected), 0.1);
            if (ratio == 1.0)
                EXPECT_NEAR (measured, gain, gain * 0.01) << "the full gain at the centre";
        }
    }
}

TEST (VantrelBand, CentreAboveNyquistStaysStable)
{
    // At 32 kHz the treble band can be set above Nyquist (16 kHz). The design would
    // put its poles outside the unit circle; held below Nyquist it stays bounded.
    EqualiserBand band (20000.0f, 0.5f, juce::Decibels::decibelsToGain (12.0f));
    band.prepare (32000.0);

    // This is one second of noise at 32 kHz, long enough for an unstable filter to grow far beyond
    // the limit of 4 checked below.
    auto buffer = noise (2, 32000, 11);
    band.process (buffer, buffer.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = buffer.findMinMax (ch, 0, buffer.getNumSamples());
        EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
        EXPECT_LT (buffer.getMagnitude (ch, 0, buffer.getNumSamples()), 0.5f * 8.0f);
    }

    // At 32 kHz the requested 20 kHz must come down below 16 kHz. At 44.1 kHz the limit is 22.05
    // kHz, so the same request has to come back unchanged.
    EXPECT_LT (EqualiserBand::designFrequency (20000.0f, 32000.0), 16000.0f);
    EXPECT_EQ (EqualiserBand::designFrequency (20000.0f, 44100.0), 20000.0f);
}

TEST (VantrelBand, EveryPreparedChannelHasItsOwnState)
{
    EqualiserBand band (1000.0f, 2.0f, juce::Decibels::decibelsToGain (10.0f));
    // Three channels are prepared but the buffer below has four, which covers both separate state
    // and the channel left over.
    band.prepare (48000.0, 3);
    ASSERT_EQ (band.getNumChannels(), 3);

    // Channels 0 and 2 carry the same signal, channel 1 another one: if channels
    // shared state, 0 and 2 would not come out equal.
    auto buffer = noise (4, 1024, 5);
    buffer.copyFrom (2, 0, buffer, 0, 0, 1024);
    const auto input = buffer;
    band.process (buffer, buffer.getNumSamples());

    EXPECT_EQ (maxDifference (buffer, 0, buffer, 2), 0.0f);
    // Without this check a band that did nothing would pass, because channels 0 and 2 start out
    // equal.
    EXPECT_GT (maxDifference (buffer, 0, input, 0), 1.0e-3f);
    EXPECT_EQ (maxDifference (buffer, 3, input, 3), 0.0f) << "a fourth channel was never prepared for";
}

// The oversampled curves' kernels come in two builds, for any processor and for those
// with AVX2, and must give the same bits: up, the curve and the mix (with a fade
// between the curves), and down, at every number of stages and for an odd channel.
TEST (VantrelOversampler, BothKernelBuildsGiveTheSameBits)
{
    if (! suite::cpuHasAvx2())
        GTEST_SKIP() << "no AVX2 here";

    for (const auto rate : { 44100.0, 96000.0, 192000.0 })
        for (const auto numChannels : { 2, 3 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (numChannels) + " channels");
            CurveOversampler portable (CurveKernels::portable()), wide (CurveKernels::avx2());
            constexpr int blockSize = 300;
            portable.prepare (rate, numChannels, blockSize);
            wide.prepare (rate, numChannels, blockSize);

            std::vector<float> inputs (blockSize), wets (blockSize), drys (blockSize), weights (blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                inputs[i] = 1.0f + 30.0f * (float) i / blockSize;
                wets[i] = 0.8f;
                drys[i] = 0.3f;
                weights[i] = (float) (i + 1) / blockSize;
            }
            for (int block = 0; block < 4; ++block)
            {
                const auto input = noise (numChannels, blockSize, 40 + block, 0.9f);
                juce::AudioBuffer<float> a (input), b (input);
                const CurveKernels::Gains gains { inputs.data(), wets.data(), drys.data(), weights.data(),
                                                  block == 1 ? blockSize / 2 : 0 };
                for (auto* run : { &portable, &wide })
                {
                    auto& buffer = run == &portable ? a : b;
                    run->up (buffer.getArrayOfReadPointers(), numChannels, blockSize);
                    for (int pair = 0; pair < run->getNumPairs(); ++pair)
                        run->shapeAndMix (pair, blockSize, gains, block % 2 == 0 ? 1 : 2, 1);
                    run->down (buffer.getArrayOfWritePointers(), numChannels, blockSize);
                }
                for (int ch = 0; ch < numChannels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i))
                            << "block " << block << ", channel " << ch << ", sample " << i;
                ASSERT_GT (a.getMagnitude (0, blockSize), 0.1f);
            }
        }
}
