// The signal modules on their own: degrader, oscillator with its low-pass, the
// dry/wet mixer and the MIDI handler.

#include "OnePass.h"
#include "QuarnelTestSupport.h"
#include "SoftClipCurve.h"

#include <array>
#include <cstring>
#include <limits>

using namespace quarnel::testing;
namespace ids = QuarnelParameters;

namespace
{
// Runs the degrader over a buffer in place.
void degrade (BitCrusher& crusher, juce::AudioBuffer<float>& buffer)
{
    crusher.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

juce::AudioBuffer<float> ramp (int channels, int samples, float offsetPerChannel)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, 0.01f * (float) (i + 1) + offsetPerChannel * (float) ch);
    return buffer;
}

// One cycle of the carrier as the oscillator renders it, unfiltered: the filter is
// opened to 20 kHz at 192 kHz, where it leaves a slow wave almost untouched, and
// the result is compared with a loose tolerance.
std::vector<float> renderCarrier (int waveform, float frequency, double sampleRate, int numSamples)
{
    Oscillator oscillator;
    oscillator.setWaveform ((float) waveform);
    oscillator.setFrequencyTarget (frequency);
    oscillator.setCutoff (0.0f);
    oscillator.prepare (sampleRate);

    std::vector<float> samples ((size_t) numSamples);
    float* channels[] { samples.data() };
    oscillator.process (channels[0], numSamples);
    return samples;
}
} // namespace

//==============================================================================
TEST (QuarnelBitCrusher, DefaultsAndParameterMapping)
{
    BitCrusher crusher;
    EXPECT_EQ (crusher.getDegradationType(), 0);
    EXPECT_EQ (crusher.getInputGain(), 1.0f);
    EXPECT_EQ (crusher.getQuantisationLevels(), 8388608.0);
    EXPECT_EQ (crusher.getSubsamplingFactor(), 1u);
    EXPECT_EQ (crusher.getSampleRate(), 44100.0);

    crusher.setBitDepth (1.0f);
    EXPECT_EQ (crusher.getQuantisationLevels(), 1.0);
    crusher.setBitDepth (9.0f);
    EXPECT_EQ (crusher.getQuantisationLevels(), 256.0);

    // Truncated, not rounded.
    crusher.setDegradationType (1.9f);
    EXPECT_EQ (crusher.getDegradationType(), 1);
    crusher.setSubsamplingFactor (7.8f);
    EXPECT_EQ (crusher.getSubsamplingFactor(), 7u);
}

TEST (QuarnelBitCrusher, SoftClippingIsTanhCompensatedByRootOfGain)
{
    for (const auto gain : { 1.0f, 4.0f, 60.0f })
    {
        BitCrusher crusher;
        crusher.setInputGain (gain);

        auto buffer = noise (2, 256, 3, 1.5f);
        const auto input = buffer;
        degrade (crusher, buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i),
                                 std::tanh (gain * input.getSample (ch, i)) / std::sqrt (gain))
                    << "gain " << gain;
    }
}

TEST (QuarnelBitCrusher, QuantisationRoundsToEvenAndSaturates)
{
    struct Case
    {
        float bits, input, expected;
    };

    constexpr auto big = 1.0e12f;
    const Case cases[] {
        { 1, 0.4f, 0.0f },
        { 1, 0.5f, 0.0f },
        { 1, 0.6f, 1.0f },
        { 1, -0.6f, -1.0f },
        { 1, 1.5f, 2.0f },
        { 1, 2.5f, 2.0f },
        { 1, -0.5f, -0.0f },
        { 2, 0.3f, 0.5f },
        { 2, 0.75f, 1.0f },
        { 3, 0.125f, 0.0f },
        { 3, 0.375f, 0.5f },
        // x · L beyond the 32-bit integers: held at the largest step.
        { 24, 1000.0f, (float) (2147483647.0 / 8388608.0) },
        { 24, -1000.0f, -256.0f },
        { 1, big, 2147483647.0f },
        { 1, -big, -2147483648.0f },
    };

    for (const auto& c : cases)
    {
        BitCrusher crusher;
        crusher.setDegradationType (1.0f);
        crusher.setBitDepth (c.bits);

        juce::AudioBuffer<float> buffer (1, 1);
        buffer.setSample (0, 0, c.input);
        degrade (crusher, buffer);
        EXPECT_EQ (buffer.getSample (0, 0), c.expected) << c.bits << " bits, " << c.input;
    }

    // 24 bits leaves a full-scale signal all but untouched.
    BitCrusher crusher;
    crusher.setDegradationType (1.0f);
    auto buffer = noise (2, 512, 4, 1.0f);
    const auto input = buffer;
    degrade (crusher, buffer);
    EXPECT_LE (maxDifference (buffer, input), 0.5f / 8388608.0f);
}

TEST (QuarnelBitCrusher, SubsamplingSharesOneCounterAcrossChannels)
{
    // Factor 1: both channels pass unchanged.
    {
        BitCrusher crusher;
        crusher.setDegradationType (2.0f);
        auto buffer = ramp (2, 8, 10.0f);
        const auto input = buffer;
        degrade (crusher, buffer);
        EXPECT_EQ (maxDifference (buffer, input), 0.0f);
    }

    // Factor 2 on two channels: the right channel goes first at every index and
    // takes the held sample, the left one refreshes it; so the left passes and the
    // right plays the left's previous sample (0 at first).
    {
        BitCrusher crusher;
        crusher.setDegradationType (2.0f);
        crusher.setSubsamplingFactor (2.0f);
        auto buffer = ramp (2, 8, 10.0f);
        const auto input = buffer;
        degrade (crusher, buffer);

        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;
            EXPECT_EQ (buffer.getSample (1, i), i == 0 ? 0.0f : input.getSample (0, i - 1)) << i;
        }
        EXPECT_EQ (crusher.getSampleCounter(), 16u);
    }

    // One channel: a plain sample-and-hold of every factor-th sample, carried on
    // across blocks.
    {
        BitCrusher crusher;
        crusher.setDegradationType (2.0f);
        crusher.setSubsamplingFactor (3.0f);

        auto first = ramp (1, 5, 0.0f), second = ramp (1, 4, 0.0f);
        degrade (crusher, first);
        degrade (crusher, second);

        const std::array<float, 5> expectedFirst { 0.0f, 0.0f, 0.03f, 0.03f, 0.03f };
        const std::array<float, 4> expectedSecond { 0.01f, 0.01f, 0.01f, 0.04f };
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (first.getSample (0, i), expectedFirst[(size_t) i]) << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (second.getSample (0, i), expectedSecond[(size_t) i]) << i;
    }
}

//==============================================================================
TEST (QuarnelOscillator, WaveformsByIndex)
{
    // 1 kHz at 192 kHz: 192 samples a cycle, the sample at i taken at phase i / 192.
    constexpr double rate = 192000.0;
    constexpr int period = 192;

    struct Case
    {
        int index;
        std::function<float (float)> expected;
    };

    const Case cases[] {
        { ids::sine, [] (float p) { return std::sin (6.2831855f * p); } },
        { ids::sawtooth, [] (float p) { return 2.0f * p - 1.0f; } }, // index 1: a rising sawtooth
        { ids::triangle, [] (float p) { return 4.0f * std::abs (p - 0.5f) - 1.0f; } },
        { ids::square, [] (float p) { return p >= 0.5f ? 1.0f : -1.0f; } }, // index 3: a square
        { 7, [] (float) { return 0.0f; } },
    };

    for (const auto& c : cases)
    {
        const auto carrier = renderCarrier (c.index, 1000.0f, rate, 4 * period);
        float worst = 0.0f;
        // Away from the jumps of the sawtooth and the square, where the filter
        // rounds the edge off and rings.
        for (int i = period; i < 4 * period; ++i)
        {
            const auto inCycle = i % period;
            if (inCycle < 24 || std::abs (inCycle - period / 2) < 24 || inCycle > period - 4)
                continue;
            worst = std::max (worst, std::abs (carrier[(size_t) i] - c.expected ((float) inCycle / period)));
        }
        EXPECT_LT (worst, 0.06f) << "waveform " << c.index;
    }

    const auto sawtooth = renderCarrier (ids::sawtooth, 1000.0f, rate, 4 * period);
    EXPECT_LT (sawtooth[(size_t) period + 20], sawtooth[(size_t) period + 60]) << "rises";
    const auto square = renderCarrier (ids::square, 1000.0f, rate, 4 * period);
    EXPECT_LT (square[(size_t) period + 48], -0.9f) << "low first";
    EXPECT_GT (square[(size_t) period + 144], 0.9f) << "then high";
}

TEST (QuarnelOscillator, SwitchedOffIsSilentAndFrozen)
{
    Oscillator oscillator;
    oscillator.prepare (48000.0);

    std::vector<float> samples (100);
    float* channels[] { samples.data() };
    oscillator.process (channels[0], 100);
    const auto phase = oscillator.getPhase();
    EXPECT_GT (phase, 0.0f);

    // A note-off path: silent, and the phase does not move.
    oscillator.setActive (false);
    oscillator.setFrequencyTarget (1000.0f);
    for (int block = 0; block < 10; ++block)
        oscillator.process (channels[0], 100);
    EXPECT_EQ (oscillator.getPhase(), phase);
    EXPECT_EQ (oscillator.getCurrentFrequency(), 500.0f) << "the glide waits too";
    EXPECT_LT (std::abs (samples[99]), 1.0e-3f) << "only the low-pass tail is left";

    oscillator.setActive (true);
    EXPECT_TRUE (oscillator.isActive());
}

TEST (QuarnelOscillator, RateGlidesMultiplicativelyOverFiftyMilliseconds)
{
    // floor(44100 × 0.05f widened to double) = 2205 steps, 2400 at 48 kHz.
    for (const auto [sampleRate, steps] : { std::pair { 44100.0, 2205 }, std::pair { 48000.0, 2400 } })
    {
        Oscillator oscillator;
        oscillator.prepare (sampleRate);
        oscillator.setFrequencyTarget (2000.0f);
        EXPECT_EQ (oscillator.getFilter().getRate(), 2000.0f) << "the filter follows at once";

        std::vector<float> samples ((size_t) steps);
        float* channels[] { samples.data() };
        oscillator.process (channels[0], steps / 2);
        // Halfway up a multiplicative glide is the geometric mean.
        EXPECT_NEAR (oscillator.getCurrentFrequency(), 1000.0f, 0.5f);
        oscillator.process (channels[0], steps - steps / 2 - 1);
        EXPECT_LT (oscillator.getCurrentFrequency(), 2000.0f);
        oscillator.process (channels[0], 1);
        EXPECT_EQ (oscillator.getCurrentFrequency(), 2000.0f) << sampleRate;
    }

    // Before the first preparation there is no glide: the rate jumps.
    Oscillator unprepared;
    unprepared.setFrequencyTarget (300.0f);
    EXPECT_EQ (unprepared.getCurrentFrequency(), 300.0f);
}

TEST (QuarnelFilter, CornerFollowsRateAndCutoffAndStaysBelowNyquist)
{
    struct Case
    {
        double sampleRate;
        float rate, cutoff, expectedCorner;
    };

    const Case cases[] {
        { 44100.0, 500.0f, 1.0f, 500.0f },
        { 44100.0, 500.0f, 0.0f, 20000.0f },
        { 44100.0, 500.0f, 0.5f, 10250.0f },
        { 96000.0, 12000.0f, 0.25f, 18000.0f },
        // Below 40 kHz the corner is held just under half the sample rate.
        { 32000.0, 500.0f, 0.0f, 15680.0f },
        { 22050.0, 20000.0f, 1.0f, 10804.5f },
    };

    for (const auto& c : cases)
    {
        Filter filter;
        filter.setRate (c.rate);
        filter.setCutoff (c.cutoff);
        filter.prepare (c.sampleRate);
        EXPECT_FLOAT_EQ (filter.getCornerFrequency(), c.expectedCorner) << c.sampleRate << " " << c.rate;

        // Stable: a full-scale square in, a bounded signal out.
        std::vector<float> samples (48000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / 3) % 2 == 0 ? 1.0f : -1.0f;
        filter.process (samples.data(), (int) samples.size());
        for (const auto s : samples)
            ASSERT_TRUE (std::isfinite (s) && std::abs (s) < 4.0f) << c.sampleRate << " " << c.rate;
    }
}

TEST (QuarnelFilter, GainAtTheCornerIsQDownToTheSlowestRate)
{
    // A bilinear low-pass passes a sine at its (pre-warped) corner with gain Q. The
    // corner follows the rate down to 0.1 Hz, the slowest the knob allows.
    for (const auto rate : { 0.1f, 2.0f, 50.0f, 500.0f, 5000.0f })
    {
        constexpr double sampleRate = 44100.0;
        Filter filter;
        filter.setRate (rate);
        filter.prepare (sampleRate);

        // Long enough to settle: about 30 time constants, at least a second.
        const auto length = (int) (sampleRate * juce::jmax (1.0, 10.0 / rate));
        std::vector<float> samples ((size_t) length);
        for (int i = 0; i < length; ++i)
            samples[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * rate * i / sampleRate);

        for (int start = 0; start < length; start += 512)
            filter.process (samples.data() + start, juce::jmin (512, length - start));

        // Amplitude from the RMS of the last whole cycles.
        const auto cycles = juce::jmax (1, (int) rate);
        const auto span = juce::roundToInt (cycles * sampleRate / rate);
        double sumOfSquares = 0.0;
        for (int i = length - span; i < length; ++i)
            sumOfSquares += (double) samples[(size_t) i] * samples[(size_t) i];
        EXPECT_NEAR (std::sqrt (2.0 * sumOfSquares / span), 0.86, 0.005) << rate << " Hz";
    }
}

//==============================================================================
TEST (QuarnelDryWet, NewMixRampsAcrossTheNextBlockOnly)
{
    DryWet mixer;
    mixer.prepare (1, 4);

    // First block: both gains fade in from 0 to √0.5.
    EXPECT_TRUE (mixer.haveGainsChanged());
    EXPECT_EQ (mixer.getPreviousWetGain(), 0.0f);

    auto mix = [&mixer] (float wet, float dry)
    {
        std::array<float, 4> block;
        block.fill (wet);
        std::fill_n (mixer.getDryChannels()[0], 4, dry);
        float* channels[] { block.data() };
        mixer.beginBlock (4);
        mixer.process (channels, 1, 4);
        mixer.endBlock();
        return block;
    };

    const auto root = std::sqrt (0.5f);
    auto out = mix (1.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (out[(size_t) i], root * (float) i / 4.0f) << i;

    out = mix (1.0f, 1.0f);
    for (const auto s : out)
        EXPECT_FLOAT_EQ (s, 2.0f * root) << "steady";

    // Two moves before one block: the ramp starts from the gains the last block
    // ended with, not from the mix passed over on the way.
    mixer.setMix (1.0f);
    mixer.setMix (0.0f);
    EXPECT_EQ (mixer.getPreviousWetGain(), root);
    EXPECT_EQ (mixer.getPreviousDryGain(), root);
    out = mix (1.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (out[(size_t) i], root * (1.0f - (float) i / 4.0f)) << "wet falls from root 0.5 to 0 " << i;

    out = mix (1.0f, 0.5f);
    for (const auto s : out)
        EXPECT_EQ (s, 0.5f) << "dry only, unchanged";

    // A move taken over by an empty block has not played yet: the next move still
    // ramps from the gains the last samples were mixed with.
    mixer.setMix (1.0f);
    mixer.beginBlock (0);
    mixer.process (nullptr, 0, 0);
    mixer.endBlock();
    mixer.setMix (0.5f);
    EXPECT_EQ (mixer.getPreviousWetGain(), 0.0f);
    EXPECT_EQ (mixer.getPreviousDryGain(), 1.0f);
}

TEST (QuarnelDryWet, SlicedBlockMixesAsOnePass)
{
    auto runMix = [] (std::initializer_list<int> slices)
    {
        DryWet mixer;
        mixer.prepare (2, 64);
        mixer.setMix (0.8f);

        auto wet = noise (2, 100, 1), dry = noise (2, 100, 5);
        mixer.beginBlock (100);
        int start = 0;
        for (const auto length : slices)
        {
            float* channels[] { wet.getWritePointer (0, start), wet.getWritePointer (1, start) };
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (dry.getReadPointer (ch, start), length, mixer.getDryChannels()[ch]);
            mixer.process (channels, 2, length);
            start += length;
        }
        mixer.endBlock();
        return wet;
    };

    // A 100-sample block in one go (prepared large enough) and in slices.
    DryWet whole;
    whole.prepare (2, 100);
    whole.setMix (0.8f);
    auto wet = noise (2, 100, 1), dry = noise (2, 100, 5);
    for (int ch = 0; ch < 2; ++ch)
        std::copy_n (dry.getReadPointer (ch), 100, whole.getDryChannels()[ch]);
    whole.beginBlock (100);
    whole.process (wet.getArrayOfWritePointers(), 2, 100);
    whole.endBlock();

    EXPECT_EQ (maxDifference (runMix ({ 64, 36 }), wet), 0.0f);
    EXPECT_EQ (maxDifference (runMix ({ 1, 63, 36 }), wet), 0.0f);
}

//==============================================================================
TEST (QuarnelMidiHandler, MessagesSwitchAndRetuneTheOscillator)
{
    struct Case
    {
        const char* name;
        bool hold;
        juce::MidiMessage message;
        bool activeAfter;
        float targetAfter;
    };

    const Case cases[] {
        { "note-on", true, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), true, 440.0f },
        { "note-on, other channel", true, juce::MidiMessage::noteOn (16, 57, (juce::uint8) 1), true, 220.0f },
        { "pitch wheel, low byte 69", true, juce::MidiMessage::pitchWheel (1, 69), true, 440.0f },
        { "note-off, hold", true, juce::MidiMessage::noteOff (1, 69), false, 500.0f },
        { "note-off, no hold", false, juce::MidiMessage::noteOff (1, 69), false, 500.0f },
        { "velocity 0, no hold", false, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 0), false, 500.0f },
        { "controller, no hold", false, juce::MidiMessage::controllerEvent (1, 7, 100), false, 500.0f },
        { "clock, no hold", false, juce::MidiMessage::midiClock(), false, 500.0f },
        // At or above half the sample rate: on, but the frequency stays.
        { "note 127 at 22.05 kHz", true, juce::MidiMessage::noteOn (1, 127, (juce::uint8) 100), true, 500.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        Oscillator oscillator;
        oscillator.setActive (false);
        MidiHandler handler;
        handler.setHold (c.hold);
        handler.prepare (juce::String (c.name) == "note 127 at 22.05 kHz" ? 22050.0 : 44100.0);

        // Start switched on where the case is about switching off.
        if (! c.activeAfter)
            oscillator.setActive (true);

        juce::MidiBuffer midi;
        midi.addEvent (c.message, 10);
        handler.process (midi, oscillator);

        const auto expectActive = c.activeAfter || c.hold;
        EXPECT_EQ (oscillator.isActive(), expectActive);
        EXPECT_FLOAT_EQ (oscillator.getTargetFrequency(), c.targetAfter);
    }
}

TEST (QuarnelSoftClipCurve, WithinThreeUlpsOfTheTrueTanh)
{
    auto ulpsApart = [] (float a, float b)
    {
        std::int32_t ia, ib;
        std::memcpy (&ia, &a, 4);
        std::memcpy (&ib, &b, 4);
        ia = ia < 0 ? std::numeric_limits<std::int32_t>::min() - ia : ia;
        ib = ib < 0 ? std::numeric_limits<std::int32_t>::min() - ib : ib;
        return std::abs ((std::int64_t) ia - ib);
    };

    // Every 97th float from 1e-30 up to 30, both signs: tiny values, the knee and
    // the flat top.
    std::int64_t worst = 0;
    float worstAt = 0.0f;
    std::int32_t bits;
    const float start = 1.0e-30f;
    std::memcpy (&bits, &start, 4);
    for (auto x = start; x < 30.0f; bits += 97, std::memcpy (&x, &bits, 4))
        for (const auto v : { x, -x })
            if (const auto d = ulpsApart (SoftClipCurve::tanh (v), (float) std::tanh ((double) v)); d > worst)
                worst = d, worstAt = v;
    EXPECT_LE (worst, 3) << "at " << worstAt;

    EXPECT_EQ (SoftClipCurve::tanh (0.0f), 0.0f);
    EXPECT_EQ (SoftClipCurve::tanh (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ (SoftClipCurve::tanh (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_EQ (SoftClipCurve::tanh (1.0e6f), 1.0f);
    EXPECT_TRUE (std::isnan (SoftClipCurve::tanh (std::numeric_limits<float>::quiet_NaN())));
}

TEST (QuarnelOnePass, EveryBuildGivesTheSameBitsAsTheSeparatePasses)
{
    // Every degrader, both orders, and the gains that take a side out, on noise
    // with a few non-finite samples: each build of the one-pass kernel against the
    // same work done one pass at a time.
    if (OnePass::avx2() != nullptr && ! __builtin_cpu_supports ("avx2"))
        GTEST_SKIP() << "no AVX2 here";

    constexpr int n = 203; // not a whole number of lanes
    juce::Random random (5);
    std::vector<float> input ((size_t) n), carrier ((size_t) n), held ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        input[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * 1.5f;
        carrier[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        held[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
    }
    input[7] = std::numeric_limits<float>::quiet_NaN();
    input[50] = std::numeric_limits<float>::infinity();
    input[51] = -std::numeric_limits<float>::infinity();

    const DegraderCurve::Settings curves[] {
        { DegraderCurve::softClipping, 7.3f, std::sqrt (7.3f), 1.0f, 1.0f },
        { DegraderCurve::quantisation, 1.0f, 1.0f, 16.0f, 1.0f / 16.0f },
        { DegraderCurve::aliasing, 1.0f, 1.0f, 1.0f, 1.0f },
    };
    const std::pair<float, float> gains[] { { 0.6f, 0.8f }, { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 0.0f, 0.0f } };

    auto separately = [&] (const DegraderCurve::Settings& curve, float wet, float dry, bool modulateFirst)
    {
        std::vector<float> out ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const auto in = input[(size_t) i], c = carrier[(size_t) i];
            auto degrade = [&] (float x)
            {
                return curve.type == DegraderCurve::softClipping   ? DegraderCurve::softClip (x, curve)
                       : curve.type == DegraderCurve::quantisation ? DegraderCurve::quantise (x, curve)
                                                                   : held[(size_t) i];
            };
            auto sample = modulateFirst ? degrade (in * c) : degrade (in) * c;
            sample = wet == 0.0f ? 0.0f : sample * wet;
            out[(size_t) i] = dry == 0.0f ? sample : sample + in * dry;
        }
        return out;
    };

    std::vector<OnePass::Function> builds { OnePass::portable() };
    if (OnePass::avx2() != nullptr)
        builds.push_back (OnePass::avx2());

    for (const auto build : builds)
        for (const auto& curve : curves)
            for (const auto& [wet, dry] : gains)
                for (const auto modulateFirst : { false, true })
                {
                    SCOPED_TRACE (testing::Message() << "build " << (build == OnePass::portable() ? "portable" : "avx2")
                                                     << ", type " << curve.type << ", wet " << wet << ", dry " << dry
                                                     << ", modulate first " << modulateFirst);
                    auto out = input;
                    const OnePass::Block block { &curve, wet, dry, modulateFirst };
                    build (out.data(), curve.type == DegraderCurve::aliasing ? held.data() : nullptr, carrier.data(), n,
                           block);

                    const auto expected = separately (curve, wet, dry, modulateFirst);
                    for (int i = 0; i < n; ++i)
                    {
                        const auto a = out[(size_t) i], b = expected[(size_t) i];
                        ASSERT_TRUE (std::memcmp (&a, &b, sizeof (a)) == 0 || (std::isnan (a) && std::isnan (b)))
                            << "sample " << i << ": " << a << " against " << b;
                    }
                }
}

TEST (QuarnelCarrierPass, EveryBuildGivesTheSameBitsAsTheOscillatorAndTheSeparatePasses)
{
    // The steady carrier rendered inside the chain's loop, for every wave, order and
    // curve, blocks short and long (either way round the kernel goes) and not a
    // whole number of stretches, a rate whose phase wraps often and a state carried
    // from block to block: each build against the oscillator's own process() and the
    // one-pass function, bit for bit, the phase and the filter's state too.
    if (OnePass::avx2() != nullptr && ! __builtin_cpu_supports ("avx2"))
        GTEST_SKIP() << "no AVX2 here";

    const DegraderCurve::Settings curves[] {
        { DegraderCurve::softClipping, 1.0f, 1.0f, 8388608.0f, 1.0f / 8388608.0f },
        { DegraderCurve::softClipping, 7.3f, std::sqrt (7.3f), 8388608.0f, 1.0f / 8388608.0f },
        { DegraderCurve::quantisation, 1.0f, 1.0f, 32.0f, 1.0f / 32.0f },
    };
    const int blockLengths[] { 1, 7, 8, 13, 32, 63, 64, 100, 256, 333 };

    std::vector<OnePass::CarrierChoice> builds { OnePass::portableCarrier() };
    if (OnePass::avx2Carrier() != nullptr)
        builds.push_back (OnePass::avx2Carrier());

    for (const auto build : builds)
        for (const auto& curve : curves)
            for (const auto modulateFirst : { false, true })
                for (const auto waveform : { ids::sine, ids::sawtooth, ids::triangle, ids::square })
                    for (const auto rate : { 500.0f, 9000.0f })
                    {
                        SCOPED_TRACE (testing::Message()
                                      << "build " << (build == OnePass::portableCarrier() ? "portable" : "avx2")
                                      << ", type " << curve.type << ", gain " << curve.gain << ", modulate first "
                                      << modulateFirst << ", waveform " << waveform << ", rate " << rate);
                        Oscillator expectedCarrier, fusedCarrier;
                        for (auto* oscillator : { &expectedCarrier, &fusedCarrier })
                        {
                            oscillator->setWaveform ((float) waveform);
                            oscillator->setFrequencyTarget (rate);
                            oscillator->setCutoff (0.3f);
                            oscillator->prepare (48000.0);
                        }

                        const OnePass::Block block { &curve, 0.6f, 0.8f, modulateFirst };
                        const auto fused = build (block, waveform);
                        juce::Random random (11);
                        for (const auto n : blockLengths)
                        {
                            std::vector<float> left ((size_t) n), right ((size_t) n), carrier ((size_t) n);
                            for (int i = 0; i < n; ++i)
                            {
                                left[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * 1.5f;
                                right[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * 1.5f;
                            }
                            auto expectedLeft = left, expectedRight = right;

                            expectedCarrier.process (carrier.data(), n);
                            OnePass::portable() (expectedLeft.data(), nullptr, carrier.data(), n, block);
                            OnePass::portable() (expectedRight.data(), nullptr, carrier.data(), n, block);

                            OnePass::Carrier state;
                            ASSERT_TRUE (fusedCarrier.getSteadyCarrier (state));
                            fused (left.data(), right.data(), n, state, block);
                            fusedCarrier.setSteadyCarrier (state);

                            ASSERT_EQ (std::memcmp (left.data(), expectedLeft.data(), sizeof (float) * (size_t) n), 0)
                                << "left, block of " << n;
                            ASSERT_EQ (std::memcmp (right.data(), expectedRight.data(), sizeof (float) * (size_t) n), 0)
                                << "right, block of " << n;
                            ASSERT_EQ (fusedCarrier.getPhase(), expectedCarrier.getPhase()) << n;
                            const auto a = fusedCarrier.getFilter().getLowPass(),
                                       b = expectedCarrier.getFilter().getLowPass();
                            ASSERT_TRUE (a.v1 == b.v1 && a.v2 == b.v2) << n;
                        }
                    }
}
