// The whole chain through the processor: ramps, defaults, mix, curve selection,
// band switches and wiring, channel counts and block lengths.

#include "DistortionCurves.h"
#include "VantrelTestSupport.h"

#include <cmath>

using namespace vantrel::testing;
namespace ids = VantrelParameters;

namespace
{
// About 1.414. At the default mix the dry and wet paths each carry √½ of the signal, and with no
// distortion both are the same signal, so they add up to √2 times the input, roughly 3 dB louder.
const float twoRootHalf = 2.0f * std::sqrt (0.5f);

// Every band off, so the chain's gains and curves can be checked exactly.
void switchBandsOff (VantrelAudioProcessor& processor)
{
    for (auto* id : { ids::lowActive, ids::midActive, ids::highActive })
        setParameter (processor, id, 0.0f);
}

// The first preparation fades in every gain whose parameter was never set; a
// second one starts at the targets, for tests about the steady chain.
void prepareSteady (VantrelAudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.prepareToPlay (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

float curve (int type, float x)
{
    if (type == ids::softClipping)
        return DistortionCurves::softClip (x);
    if (type == ids::fuzz)
        return DistortionCurves::fuzz (x, DistortionCurves::fuzzNormaliser());
    return x;
}

// The magnitude of harmonic k of a buffer holding whole periods of a tone of
// `periods` periods (a DFT bin, so no leakage).
double harmonic (const float* samples, int numSamples, int periods, int k)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * k * periods * i / numSamples;
        re += samples[i] * std::cos (phase);
        im += samples[i] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / numSamples;
}

// The magnitude of harmonic k of curve (gain · amplitude · sin θ), from its Fourier
// series worked out over one period in fine steps: what the curve gives without any
// aliasing.
double curveHarmonic (int type, float gain, float amplitude, int k)
{
    constexpr int steps = 1 << 16;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        const auto theta = juce::MathConstants<double>::twoPi * i / steps;
        const auto y = (double) curve (type, gain * amplitude * (float) std::sin (theta));
        re += y * std::cos (k * theta);
        im += y * std::sin (k * theta);
    }
    return 2.0 * std::hypot (re, im) / steps;
}
} // namespace

TEST (VantrelProcessor, FadesInAfterFirstPreparationOnly)
{
    struct Case
    {
        double sampleRate;
        int rampSteps; // floor of the rate times the single-precision 0.01
    };

    // 0.01f is slightly less than 0.01, so 48000 times it is just under 480 and is cut to 479;
    // 96000 gives 959 in the same way. The 2048-sample block outlasts the longest of these ramps,
    // so one block shows the fade and the level after it.
    for (const auto c : { Case { 44100.0, 440 }, Case { 48000.0, 479 }, Case { 96000.0, 959 } })
    {
        SCOPED_TRACE (c.sampleRate);

        VantrelAudioProcessor processor;
        processor.prepareToPlay (c.sampleRate, 2048);

        juce::AudioBuffer<float> buffer (2, 2048);
        buffer.clear();
        suite::testing::fillConstant (buffer, 0, 1.0f);
        // The second channel has its own level and sign. If the ramps moved on once per channel
        // instead of once per sample, this channel would not follow the same curve as the first.
        suite::testing::fillConstant (buffer, 1, -0.5f);
        const auto input = buffer;
        process (processor, buffer);

        // Input, dry, wet and output gains all rise linearly from 0 over the same
        // steps; with r the ramp position the output is r·(r·√½·r + √½·r)·x.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Uses i + 1 because the gains take a step before the first sample is scaled: sample 0
            // is already at 1/440 at 44.1 kHz, and r stays at 1 after the last step.
            const auto r = (float) juce::jmin (i + 1, c.rampSteps) / (float) c.rampSteps;
            // The dry path carries two ramps, its own and the output's, while the wet path has the
            // input gain's as well. Halfway, at r = 0.5, this gives 0.7071 × 0.25 × 1.5, about
            // 0.265; at r = 1 it gives the full 1.414.
            const auto expected = std::sqrt (0.5f) * r * r * (r + 1.0f);
            ASSERT_NEAR (buffer.getSample (0, i), expected, 1.0e-4f) << "sample " << i;
            ASSERT_NEAR (buffer.getSample (1, i), -0.5f * expected, 1.0e-4f) << "sample " << i;
        }
        // One step before the end the level is still short by about 0.7071 × 5 / rampSteps, which
        // is 0.0037 for 959 steps and therefore clear of the 0.001 margin. With the next check
        // this fixes the ramp length to the sample.
        EXPECT_LT (buffer.getSample (0, c.rampSteps - 2), twoRootHalf - 1.0e-3f);
        EXPECT_NEAR (buffer.getSample (0, c.rampSteps - 1), twoRootHalf, 1.0e-5f);

        // Preparing again with the same settings starts at full level.
        processor.prepareToPlay (c.sampleRate, 2048);
        const auto again = processCopy (processor, input);
        for (int i = 0; i < again.getNumSamples(); ++i)
            ASSERT_NEAR (again.getSample (0, i), twoRootHalf, 1.0e-5f) << "sample " << i;
    }
}

TEST (VantrelProcessor, ParametersSetBeforeFirstPreparationJump)
{
    VantrelAudioProcessor processor;
    setParameter (processor, ids::inputGain, 6.0f);
    setParameter (processor, ids::cleanDistortion, 1.0f);
    setParameter (processor, ids::outputLevel, -6.0f);
    // One preparation is enough here, unlike in prepareSteady(): the three gains involved were set
    // beforehand, so they have to be at their targets from sample 0.
    processor.prepareToPlay (44100.0, 512);

    const auto input = noise (2, 512, 3);
    const auto output = processCopy (processor, input);

    // A mix of 1 sends the whole signal through the gained path, so input gain and output level
    // both apply: 1.995 × 0.501 is about 1, and the output should equal the input.
    const auto gain = juce::Decibels::decibelsToGain (6.0f) * juce::Decibels::decibelsToGain (-6.0f);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (output.getSample (0, i), gain * input.getSample (0, i), 1.0e-5f) << "sample " << i;
}

TEST (VantrelProcessor, ChangesWhileRunningGlideOverTenMilliseconds)
{
    VantrelAudioProcessor processor;
    processor.prepareToPlay (44100.0, 1024);
    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.clear();
    // The 1024 samples are more than the 440 steps of the fade-in, so the next change starts from
    // a settled level.
    process (processor, buffer); // through the fade-in

    setParameter (processor, ids::outputLevel, -20.0f);
    juce::AudioBuffer<float> ones (2, 1024);
    suite::testing::fillConstant (ones, 0, 1.0f);
    suite::testing::fillConstant (ones, 1, 1.0f);
    const auto output = processCopy (processor, ones);

    const auto target = twoRootHalf * juce::Decibels::decibelsToGain (-20.0f);
    // The first sample has already moved by one step of 440: from 1.4142 towards 0.1414 a step is
    // about 0.0029, which gives 1.4113. Sample 438 is one step short of the target and sample 439
    // reaches it.
    EXPECT_NEAR (output.getSample (0, 0), twoRootHalf + (target - twoRootHalf) / 440.0f, 1.0e-5f);
    EXPECT_GT (output.getSample (0, 438), target + 1.0e-4f);
    EXPECT_NEAR (output.getSample (0, 439), target, 1.0e-5f);
    EXPECT_NEAR (output.getSample (0, 1023), target, 1.0e-5f);
}

TEST (VantrelProcessor, DefaultsGiveTwoRootHalfTimesTheInput)
{
    VantrelAudioProcessor processor;
    prepareSteady (processor, 48000.0, 256);

    const auto input = noise (2, 256, 21);
    // Repeating the same block shows that the level does not drift and that the bands, flat at
    // their defaults, carry nothing audible from one block to the next.
    for (int block = 0; block < 4; ++block)
    {
        const auto output = processCopy (processor, input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR (output.getSample (ch, i), twoRootHalf * input.getSample (ch, i), 1.0e-5f);
    }
}

// At the mix's ends: "None" passes the input (mix 0) or the gained input (mix 1)
// exactly. A curve runs oversampled: at mix 0 the clean signal passes with its level
// and no harmonic; at mix 1 each harmonic of a tone up to 20 kHz has the level the
// curve's own Fourier series gives it, within 0.05 dB, and nothing else is there.
TEST (VantrelProcessor, MixEndsGiveCleanOrDistortedOnly)
{
    struct Case
    {
        float mix;
        int type;
    };

    const Case cases[] { { 0.0f, ids::none }, { 0.0f, ids::softClipping }, { 0.0f, ids::fuzz },
                         { 1.0f, ids::none }, { 1.0f, ids::softClipping }, { 1.0f, ids::fuzz } };

    const auto gainDb = 12.0f;
    const auto gain = juce::Decibels::decibelsToGain (gainDb);
    // 441 Hz at 44.1 kHz: a period of 100 samples, and 50 periods to measure.
    constexpr int period = 100, periods = 50, settle = 20 * period;
    constexpr float amplitude = 0.9f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mix " + juce::String (c.mix) + ", type " + juce::String (c.type));

        VantrelAudioProcessor processor;
        switchBandsOff (processor);
        setParameter (processor, ids::cleanDistortion, c.mix);
        setParameter (processor, ids::distortionType, (float) c.type);
        setParameter (processor, ids::inputGain, gainDb);
        prepareSteady (processor, 44100.0, 512);

        juce::AudioBuffer<float> input (2, settle + periods * period);
        for (int ch = 0; ch < 2; ++ch)
            suite::testing::fillSine (input, ch, 441.0, 44100.0, amplitude);
        auto output = input;
        for (int start = 0; start < output.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start,
                                            juce::jmin (512, output.getNumSamples() - start));
            process (processor, block);
        }

        if (c.type == ids::none)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < output.getNumSamples(); ++i)
                {
                    const auto x = input.getSample (ch, i);
                    const auto expected = c.mix == 0.0f ? x : gain * x;
                    ASSERT_NEAR (output.getSample (ch, i), expected, 1.0e-5f * juce::jmax (1.0f, std::abs (expected)))
                        << "channel " << ch << ", sample " << i;
                }
            continue;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* measured = output.getReadPointer (ch, settle);
            const auto n = periods * period;
            for (int k = 1; k * 441 < 20000; ++k)
            {
                SCOPED_TRACE ("channel " + juce::String (ch) + ", harmonic " + juce::String (k));
                const auto level = harmonic (measured, n, periods, k);
                const auto expected =
                    c.mix == 0.0f ? (k == 1 ? (double) amplitude : 0.0) : curveHarmonic (c.type, gain, amplitude, k);
                if (expected > 1.0e-4)
                    EXPECT_NEAR (juce::Decibels::gainToDecibels (level / expected), 0.0, 0.05);
                else
                    EXPECT_LT (level, 1.0e-4);
            }
        }
    }
}

// The selector rounds to the nearest curve; what is neither curve plays unshaped.
// Each value plays exactly what its curve, chosen by its own number, plays.
TEST (VantrelProcessor, DistortionSelectorRoundsToNearest)
{
    struct Case
    {
        float value;
        int type;
    };

    // Values other than 1 and 2 leave the signal unshaped.
    const Case cases[] { { 0.4f, ids::none }, { 0.6f, ids::softClipping }, { 1.4f, ids::softClipping },
                         { 1.6f, ids::fuzz }, { 2.4f, ids::fuzz },         { 2.6f, ids::none },
                         { -1.0f, ids::none } };

    const auto input = noise (1, 256, 8, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);

        VantrelAudioProcessor processor, chosen;
        setParameter (processor, ids::cleanDistortion, 1.0f);
        setParameter (chosen, ids::cleanDistortion, 1.0f);
        processor.parameterChanged (ids::distortionType, c.value);
        chosen.parameterChanged (ids::distortionType, (float) c.type);
        prepareSteady (processor, 44100.0, 256);
        prepareSteady (chosen, 44100.0, 256);

        const auto output = processCopy (processor, input);
        const auto expected = processCopy (chosen, input);

        EXPECT_EQ (processor.getDistortionType() == ids::softClipping, c.type == ids::softClipping);
        EXPECT_EQ (processor.getDistortionType() == ids::fuzz, c.type == ids::fuzz);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (output.getSample (0, i), expected.getSample (0, i)) << i;
        if (c.type == ids::none)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR (output.getSample (0, i), input.getSample (0, i), 1.0e-6f) << i;
    }
}

TEST (VantrelProcessor, ActiveSwitchAtOneHalfIsOff)
{
    struct Case
    {
        float value;
        bool active;
    };

    // The values 0.5 and 0.5001 enclose the threshold: the switch is on only strictly above one
    // half.
    for (const auto c : { Case { 0.0f, false }, Case { 0.5f, false }, Case { 0.5001f, true }, Case { 1.0f, true } })
    {
        SCOPED_TRACE (c.value);

        VantrelAudioProcessor processor;
        // A gain of 12 dB makes the state of the band audible, and mix 0 below removes the
        // distortion path, so the measured gain is that of the bands alone.
        setParameter (processor, ids::midGain, 12.0f);
        setParameter (processor, ids::cleanDistortion, 0.0f);
        processor.parameterChanged (ids::midActive, c.value);
        processor.prepareToPlay (48000.0, 256);

        // The sine sits at 1000 Hz, the default centre of the mid band, where the band shows its
        // full gain: about 3.98 when on and 1 when off.
        const auto gain =
            measureSineGain (48000.0, 1000.0, [&] (juce::AudioBuffer<float>& b) { process (processor, b); });

        EXPECT_EQ (processor.getBand (1).isActive(), c.active);
        EXPECT_NEAR (gain, c.active ? juce::Decibels::decibelsToGain (12.0) : 1.0, 0.02);
    }
}

TEST (VantrelProcessor, EachBandFollowsItsOwnParameters)
{
    struct Case
    {
        const char *active, *quality, *frequency, *gain;
        int bandIndex;
        float centre, q, gainDb;
    };

    // Each row has its own centre, quality and gain, so a parameter wired to the wrong band or the
    // wrong setting changes a value that is checked.
    const Case cases[] {
        { ids::lowActive, ids::lowQuality, ids::lowFrequency, ids::lowGain, 0, 150.0f, 1.5f, 9.0f },
        { ids::midActive, ids::midQuality, ids::midFrequency, ids::midGain, 1, 700.0f, 3.0f, -15.0f },
        { ids::highActive, ids::highQuality, ids::highFrequency, ids::highGain, 2, 9000.0f, 0.8f, 6.0f },
    };

    constexpr double rate = 48000.0;

    for (const auto& c : cases)
    {
        // At the centre the gain of a peaking band does not depend on its quality. The second
        // point, half as high again, is where a wrong quality shows in the response.
        for (const auto ratio : { 1.0, 1.5 })
        {
            const auto frequency = c.centre * ratio;
            SCOPED_TRACE (juce::String (c.gain) + " measured at " + juce::String (frequency) + " Hz");

            VantrelAudioProcessor processor;
            // Silences the influence of the other two bands; the band under test is switched on
            // again two lines further down.
            switchBandsOff (processor);
            setParameter (processor, ids::cleanDistortion, 0.0f); // the clean copy, unscaled
            setParameter (processor, c.active, 1.0f);
            setParameter (processor, c.quality, c.q);
            setParameter (processor, c.frequency, c.centre);
            setParameter (processor, c.gain, c.gainDb);
            processor.prepareToPlay (rate, (int) rate);

            const auto& band = processor.getBand (c.bandIndex);
            EXPECT_TRUE (band.isActive());
            EXPECT_FLOAT_EQ (band.getFrequency(), c.centre);
            EXPECT_FLOAT_EQ (band.getQuality(), c.q);

            const auto measured =
                measureSineGain (rate, frequency, [&] (juce::AudioBuffer<float>& b) { process (processor, b); });
            const auto expected =
                peakingMagnitude (rate, c.centre, c.q, juce::Decibels::decibelsToGain (c.gainDb), frequency);
            EXPECT_NEAR (juce::Decibels::gainToDecibels (measured), juce::Decibels::gainToDecibels (expected), 0.1);
        }
    }
}

TEST (VantrelProcessor, BandChangedWhileOffAppliesAtOnceWhenSwitchedOn)
{
    VantrelAudioProcessor processor;
    setParameter (processor, ids::cleanDistortion, 0.0f);
    setParameter (processor, ids::highActive, 0.0f);
    processor.prepareToPlay (48000.0, 48000);

    // The band is already off and the processor prepared, so these changes arrive while the band
    // is not filtering.
    setParameter (processor, ids::highFrequency, 4000.0f);
    setParameter (processor, ids::highGain, -24.0f);
    auto run = [&] (juce::AudioBuffer<float>& b) { process (processor, b); };
    // The off band must leave its own new centre frequency at unity gain, although −24 dB is
    // already set for it.
    EXPECT_NEAR (measureSineGain (48000.0, 4000.0, run), 1.0, 0.01);

    setParameter (processor, ids::highActive, 1.0f);
    const auto& band = processor.getBand (2);
    // A block of one sample is the shortest that can carry the change through. Were the band's
    // gain to glide over 10 ms, it would still be near its start after this block and the check
    // below would fail.
    juce::AudioBuffer<float> silence (1, 1);
    silence.clear();
    process (processor, silence);
    EXPECT_FLOAT_EQ (band.getGainFactor(), juce::Decibels::decibelsToGain (-24.0f));

    const auto measured = measureSineGain (48000.0, 4000.0, run);
    // A level of −24 dB is about 0.063, so the tolerance of 0.001 is under two percent of it.
    EXPECT_NEAR (measured, juce::Decibels::decibelsToGain (-24.0), 0.001);
}

//==============================================================================
TEST (VantrelProcessor, OneChannelBufferMatchesTheFirstOfTwo)
{
    // Builds both processors from the same settings, none of them neutral, so that gain, fuzz, mix
    // and two of the bands all shape the result.
    auto makeProcessor = []
    {
        auto processor = std::make_unique<VantrelAudioProcessor>();
        setParameter (*processor, ids::distortionType, (float) ids::fuzz);
        setParameter (*processor, ids::inputGain, 9.0f);
        setParameter (*processor, ids::cleanDistortion, 0.3f);
        setParameter (*processor, ids::midGain, 8.0f);
        setParameter (*processor, ids::lowGain, -6.0f);
        processor->prepareToPlay (44100.0, 512);
        return processor;
    };

    auto mono = makeProcessor();
    auto stereo = makeProcessor();

    // The filters and ramps run on from block to block, so a difference in how they advance with
    // one or two channels would show up here at the latest.
    for (int block = 0; block < 4; ++block)
    {
        const auto input = noise (2, 512, 40 + block);
        juce::AudioBuffer<float> monoInput (1, 512);
        monoInput.copyFrom (0, 0, input, 0, 0, 512);

        const auto monoOut = processCopy (*mono, monoInput);
        const auto stereoOut = processCopy (*stereo, input);
        // Channel 0 must go through identical arithmetic whether or not a second channel is
        // present, so no tolerance is allowed.
        ASSERT_EQ (maxDifference (monoOut, 0, stereoOut, 0), 0.0f) << "block " << block;
    }
}

TEST (VantrelProcessor, ThreeChannelLayoutProcessesEveryChannel)
{
    VantrelAudioProcessor processor;
    const auto lcr = juce::AudioChannelSet::createLCR();
    // The layout has to be accepted before the preparation, which sizes the per-channel state:
    // left, centre and right make three channels.
    ASSERT_TRUE (processor.setBusesLayout ({ { lcr }, { lcr } }));

    setParameter (processor, ids::distortionType, (float) ids::softClipping);
    setParameter (processor, ids::inputGain, 12.0f);
    setParameter (processor, ids::highGain, 10.0f);
    setParameter (processor, ids::highFrequency, 3000.0f);
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getPreparedChannels(), 3);

    // Channel 2 carries channel 0's signal: it must come out the same, through its
    // own clean copy and filters.
    for (int block = 0; block < 4; ++block)
    {
        auto input = noise (3, 256, 60 + block);
        input.copyFrom (2, 0, input, 0, 0, 256);
        const auto output = processCopy (processor, input);
        ASSERT_EQ (maxDifference (output, 0, output, 2), 0.0f) << "block " << block;
        // Rules out that channel 2 was passed through untouched or that the chain had no effect,
        // either of which could hide behind the equality above.
        ASSERT_GT (maxDifference (output, 2, input, 2), 0.1f);
    }
}

TEST (VantrelProcessor, OutputChannelsWithoutInputAreSilent)
{
    // A disabled input feeding a stereo output: what the host left in the channels
    // no input feeds must not be processed and played.
    using Set = juce::AudioChannelSet;
    VantrelAudioProcessor processor;
    // The input bus has no channels and the output bus has two, so neither channel of the buffer
    // holds real input.
    ASSERT_TRUE (processor.setBusesLayout ({ { Set::disabled() }, { Set::stereo() } }));
    processor.prepareToPlay (48000.0, 256);

    // Loud noise stands for the leftovers, so a chain that processed them would give a clearly
    // non-zero result.
    auto buffer = noise (2, 256, 21, 0.9f);
    process (processor, buffer);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, 256), 0.0f) << "channel " << ch;
}

TEST (VantrelProcessor, MonoInputPlaysOnBothOutputs)
{
    // One input and two outputs sound like two outputs fed the input on both; what
    // the host left in the second channel is not heard.
    using Set = juce::AudioChannelSet;
    VantrelAudioProcessor mono, stereo;
    // Only this processor gets the one-in, two-out layout; the other keeps its default and acts as
    // the reference.
    ASSERT_TRUE (mono.setBusesLayout ({ { Set::mono() }, { Set::stereo() } }));
    for (auto* p : { &mono, &stereo })
    {
        setParameter (*p, ids::distortionType, (float) ids::fuzz);
        setParameter (*p, ids::cleanDistortion, 0.4f);
        setParameter (*p, ids::midGain, 6.0f);
        p->prepareToPlay (48000.0, 256);
    }

    for (int block = 0; block < 4; ++block)
    {
        auto played = noise (2, 256, 90 + 2 * block, 0.8f); // channel 1: what the host left there
        auto both = played;
        // The reference hears the first channel on both sides, while the mono processor is given
        // the block with different noise still in its second channel. If that noise were used,
        // channel 1 would differ.
        both.copyFrom (1, 0, played, 0, 0, 256);

        const auto monoOut = processCopy (mono, played);
        const auto stereoOut = processCopy (stereo, both);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (maxDifference (monoOut, ch, stereoOut, ch), 0.0f) << "block " << block << ", channel " << ch;
        // Two silent outputs would also be equal, so the second channel must be shown to carry
        // sound.
        ASSERT_GT (monoOut.getRMSLevel (1, 0, 256), 0.05f) << "block " << block;
    }
}

TEST (VantrelProcessor, ChannelsBeyondThePreparedLayoutPassThrough)
{
    // A host sending more channels than the layout it prepared: the first two are
    // processed as usual and the rest, which have no state, are left alone.
    VantrelAudioProcessor processor, reference;
    for (auto* p : { &processor, &reference })
    {
        setParameter (*p, ids::distortionType, (float) ids::fuzz);
        setParameter (*p, ids::midGain, 6.0f);
        p->prepareToPlay (44100.0, 128);
    }

    for (int block = 0; block < 3; ++block)
    {
        const auto input = noise (3, 128, 80 + block);
        const auto output = processCopy (processor, input);

        // The reference receives just the first two channels, in a buffer that matches its layout,
        // so any influence of the third channel on them becomes visible.
        juce::AudioBuffer<float> stereoInput (2, 128);
        for (int ch = 0; ch < 2; ++ch)
            stereoInput.copyFrom (ch, 0, input, ch, 0, 128);
        const auto expected = processCopy (reference, stereoInput);

        EXPECT_EQ (maxDifference (output, 0, expected, 0), 0.0f);
        EXPECT_EQ (maxDifference (output, 1, expected, 1), 0.0f);
        // The extra channel must be bit for bit the input: not even the output level or the mix
        // may touch it.
        EXPECT_EQ (maxDifference (output, 2, input, 2), 0.0f);
    }
}

TEST (VantrelProcessor, BlockLongerThanPreparedRunsInSlices)
{
    // One processor prepared for 64 samples, one for 1000; both get 1000-sample
    // blocks, with a change landing mid-way so ramps cross slice borders.
    VantrelAudioProcessor sliced, whole;
    for (auto* p : { &sliced, &whole })
    {
        setParameter (*p, ids::distortionType, (float) ids::fuzz);
        setParameter (*p, ids::midGain, 9.0f);
    }
    // A block of 1000 samples is 15 × 64 + 40, so the processing has to cope with a short last
    // slice as well as with the full ones.
    sliced.prepareToPlay (44100.0, 64);
    whole.prepareToPlay (44100.0, 1000);

    for (int block = 0; block < 4; ++block)
    {
        // Two blocks run first, so the initial fade is over when the change comes. The new ramps
        // take 440 steps and cross six borders between slices, at samples 64 to 384; a ramp
        // restarted or skipped at a border would separate the two outputs.
        if (block == 2)
            for (auto* p : { &sliced, &whole })
            {
                setParameter (*p, ids::cleanDistortion, 0.8f);
                setParameter (*p, ids::outputLevel, -12.0f);
                setParameter (*p, ids::lowGain, 5.0f);
            }

        const auto input = noise (2, 1000, 90 + block);
        const auto a = processCopy (sliced, input);
        const auto b = processCopy (whole, input);
        EXPECT_LT (maxDifference (a, 0, b, 0), 1.0e-6f) << "block " << block;
        EXPECT_LT (maxDifference (a, 1, b, 1), 1.0e-6f) << "block " << block;
    }
}

TEST (VantrelProcessor, ReleaseFreesAndPreparationRestores)
{
    VantrelAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getPreparedBlockSize(), 512);

    processor.releaseResources();
    EXPECT_EQ (processor.getPreparedBlockSize(), 0);

    // A block arriving while released has nothing to run on and comes out silent.
    auto buffer = noise (2, 512, 5);
    // The processor must accept a block in this state and clear it, so the noise put in may not
    // come back out.
    process (processor, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);

    processor.prepareToPlay (44100.0, 512);
    const auto input = noise (2, 512, 6);
    const auto output = processCopy (processor, input);
    // The settings are the same as before the release, so the gains start at their targets: sample
    // 0 already has the full 1.414, with no second fade-in.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (output.getSample (0, i), twoRootHalf * input.getSample (0, i), 1.0e-5f) << i;
}

TEST (VantrelProcessor, MidiIsLeftAlone)
{
    VantrelAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // The note sits at sample 3, inside the 64-sample block, so it belongs to the audio being
    // processed.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    // Calls processBlock() directly instead of the test helper, because the MIDI buffer passed in
    // has to be inspected afterwards.
    processor.processBlock (buffer, midi);

    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
}
