// The grain engine: the oscillators, the grain banks and one voice played through a
// synthesiser, as the processor plays its ten.

#include "DcBlockingHighPass.h"
#include "GrainKernels.h"
#include "GrainOscillatorBank.h"
#include "SiltaneTestPaths.h"
#include "SiltaneTestSupport.h"
#include "SynthSound.h"
#include "SynthVoice.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <tuple>

using namespace siltane::testing;

namespace
{
// One voice in a synthesiser of its own. At 44 kHz, A4 (440 Hz) lasts exactly 100
// samples, so a grain period is a whole number of frames.
struct OneVoice
{
    static constexpr double sampleRate = 44000.0;
    static constexpr int blockSize = 100;

    explicit OneVoice (juce::AudioBuffer<float> sampleToPlay, int block = blockSize) : sample (std::move (sampleToPlay))
    {
        synthesiser.addSound (new SynthSound());
        voice = new SynthVoice();
        synthesiser.addVoice (voice);
        synthesiser.setCurrentPlaybackSampleRate (sampleRate);
        voice->setSample (&sample);
        prepare (block);
    }

    // Preparing again settles every smoother on its target.
    void prepare (int block = blockSize) { voice->prepare (sampleRate, block); }

    void noteOn (int note = 69, float velocity = 1.0f) { synthesiser.noteOn (1, note, velocity); }

    juce::AudioBuffer<float> render (int numSamples, int block = blockSize)
    {
        juce::AudioBuffer<float> output (2, numSamples);
        output.clear();
        for (int start = 0; start < numSamples; start += block)
            synthesiser.renderNextBlock (output, {}, start, juce::jmin (block, numSamples - start));
        return output;
    }

    juce::AudioBuffer<float> sample;
    juce::Synthesiser synthesiser;
    SynthVoice* voice = nullptr;
};

std::vector<double> oscillatorOutput (PhaseOscillator& oscillator, int numSamples)
{
    std::vector<double> output;
    for (int i = 0; i < numSamples; ++i)
        output.push_back (oscillator.nextSample (false, 0.0));
    return output;
}
} // namespace

//==============================================================================
TEST (SiltaneOscillator, WaveformsAtQuarterPhases)
{
    struct Row
    {
        int waveform;
        double expected[4]; // at phase 0, 0.25, 0.5, 0.75
    };
    const Row rows[] = {
        { ids::sine, { 0.0, 1.0, 0.0, -1.0 } },
        { ids::triangle, { 1.0, 0.0, -1.0, 0.0 } },
        { ids::sawUp, { -1.0, -0.5, 0.0, 0.5 } },
        { ids::sawDown, { 1.0, 0.5, 0.0, -0.5 } },
        { ids::square, { -1.0, -1.0, 0.0, 1.0 } },
        { ids::window, { 0.0, 0.5, 1.0, 0.5 } },
        { 7, { 0.0, 0.0, 0.0, 0.0 } }, // no such waveform: silence
    };

    for (const auto& row : rows)
    {
        PhaseOscillator oscillator;
        oscillator.prepare (800.0);
        oscillator.setWaveform (row.waveform);
        oscillator.setFrequency (200.0); // a quarter cycle per sample

        const auto output = oscillatorOutput (oscillator, 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR (output[(size_t) i], row.expected[i % 4], 1.0e-12)
                << "waveform " << row.waveform << " sample " << i;
    }
}

TEST (SiltaneOscillator, PhaseOffsetAndModulationShiftThePhase)
{
    // A saw at 100 Hz and 1 kHz: without offset it starts at −1.
    PhaseOscillator oscillator;
    oscillator.prepare (1000.0);
    oscillator.setWaveform (ids::sawUp);
    oscillator.setFrequency (100.0);
    oscillator.setPhaseOffset (0.25);
    oscillator.prepare (1000.0); // settles the offset at once
    EXPECT_NEAR (oscillator.nextSample (false, 0.0), -0.5, 1.0e-12);

    // Modulation input m moves the phase by (m + 1) × depth ÷ 2.
    PhaseOscillator modulated;
    modulated.setWaveform (ids::sawUp);
    modulated.setFrequency (100.0);
    modulated.setModulationDepth (0.5);
    modulated.prepare (1000.0);
    EXPECT_NEAR (modulated.nextSample (true, 1.0), 0.0, 1.0e-12);   // phase 0.5
    EXPECT_NEAR (modulated.nextSample (true, -1.0), -0.8, 1.0e-12); // phase 0.1
}

TEST (SiltaneOscillator, SampleAndHoldStepsEveryHoldLength)
{
    PhaseOscillator oscillator;
    oscillator.prepare (1000.0);
    oscillator.setWaveform (ids::sampleAndHold);
    oscillator.setFrequency (100.0); // a new value every 10 samples
    ASSERT_EQ (oscillator.getHoldLength(), 10);

    const auto output = oscillatorOutput (oscillator, 40);

    // Nothing is held until the first step, at the tenth sample.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (output[(size_t) i], 0.0) << i;

    for (int step = 9; step < 39; step += 10)
    {
        EXPECT_NE (output[(size_t) step], output[(size_t) step - 1]) << step;
        EXPECT_GE (output[(size_t) step], -1.0);
        EXPECT_LT (output[(size_t) step], 1.0);
        for (int i = step; i < step + 10 && i < 40; ++i)
            EXPECT_EQ (output[(size_t) i], output[(size_t) step]) << i;
    }
}

TEST (SiltaneOscillator, HoldLengthStaysPositiveForAnyFrequency)
{
    // From a cycle in about a day (more samples than an int counts) to above the
    // sample rate, and none at all.
    for (const auto frequency : { 0.00001, 0.00002, 1.0e-300, 0.0, 30000.0, 1.0e9 })
    {
        PhaseOscillator oscillator;
        oscillator.prepare (44100.0);
        oscillator.setWaveform (ids::sampleAndHold);
        oscillator.setFrequency (frequency);
        EXPECT_GE (oscillator.getHoldLength(), 1) << frequency;

        for (const auto value : oscillatorOutput (oscillator, 100))
            ASSERT_TRUE (std::isfinite (value)) << frequency;
    }

    PhaseOscillator slow;
    slow.prepare (44100.0);
    slow.setFrequency (0.00001);
    EXPECT_EQ (slow.getHoldLength(), std::numeric_limits<int>::max());
}

TEST (SiltaneOscillator, SmoothingSoftensJumpsButKeepsTheWaveform)
{
    constexpr double sampleRate = 44100.0;
    constexpr int numSamples = 44100 * 2;

    // Slow LFOs (whose own cutoff would be below 40 Hz) and fast ones alike.
    for (const auto frequency : { 0.1, 1.0, 3.0, 10.0 })
    {
        for (const auto waveform : { ids::sawUp, ids::square })
        {
            PhaseOscillator oscillator;
            oscillator.prepare (sampleRate);
            oscillator.setWaveform (waveform);
            oscillator.setFrequency (frequency);

            juce::AudioBuffer<double> raw (1, numSamples), smoothed (1, numSamples);
            oscillator.process (raw, numSamples, nullptr);
            smoothed.copyFrom (0, 0, raw, 0, 0, numSamples);
            oscillator.smooth (smoothed, numSamples);

            // The shape: correlation with the raw LFO, and its swing. A filter left
            // without coefficients would give silence here.
            double largestStep = 0.0, product = 0.0, rawEnergy = 0.0, smoothedEnergy = 0.0;
            double lowest = 0.0, highest = 0.0;
            for (int i = 1; i < numSamples; ++i)
            {
                const auto x = raw.getSample (0, i), y = smoothed.getSample (0, i);
                largestStep = juce::jmax (largestStep, std::abs (y - smoothed.getSample (0, i - 1)));
                product += x * y;
                rawEnergy += x * x;
                smoothedEnergy += y * y;
                lowest = juce::jmin (lowest, y);
                highest = juce::jmax (highest, y);
            }

            const auto context = "waveform " + std::to_string (waveform) + " at " + std::to_string (frequency) + " Hz";
            EXPECT_LT (largestStep, 0.1) << context; // the jumps of 2 are gone
            EXPECT_GT (product / std::sqrt (rawEnergy * smoothedEnergy), 0.9) << context;
            EXPECT_LE (highest, 1.1) << context;
            EXPECT_GE (lowest, -1.1) << context;
            if (frequency >= 1.0)
                EXPECT_GT (highest - lowest, 1.5) << context;
        }
    }

    // From 4 Hz on the cutoff is ten times the LFO.
    PhaseOscillator fast;
    fast.prepare (sampleRate);
    fast.setFrequency (10.0);
    const auto expected = juce::IIRCoefficients::makeLowPass (sampleRate, 100.0, (double) 0.707f);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (fast.getSmoothingCoefficients().coefficients[i], expected.coefficients[i]);
}

TEST (SiltaneOscillator, AdvancingMatchesRunning)
{
    // A grain oscillator nobody hears only moves on; from then on it must give what it
    // would have given had it run: mid-glide, with a hold length that shrank below
    // its count, and across many cycles.
    for (const auto waveform : { ids::sawUp, ids::window, ids::sine })
    {
        for (const auto steps : { 1, 37, 1000 })
        {
            auto make = [waveform]
            {
                PhaseOscillator oscillator (0);
                oscillator.prepare (48000.0);
                oscillator.setWaveform (waveform);
                oscillator.setFrequency (5.0); // hold length 9600
                for (int i = 0; i < 5000; ++i)
                    oscillator.nextSample (false, 0.0);
                oscillator.setFrequency (1234.5); // hold length 39, below the count
                oscillator.setPhaseOffset (0.3);  // gliding for 40 ms
                oscillator.setModulationDepth (0.7);
                return oscillator;
            };

            auto ran = make(), advanced = make();
            for (int i = 0; i < steps; ++i)
                ran.nextSample (true, 0.5);
            advanced.advance (steps);
            EXPECT_EQ (advanced.getHoldCounter(), ran.getHoldCounter()) << steps;

            for (int i = 0; i < 3000; ++i)
                ASSERT_EQ (advanced.nextSample (true, -0.25), ran.nextSample (true, -0.25))
                    << "waveform " << waveform << ", " << steps << " steps, sample " << i;
        }
    }
}

TEST (SiltaneOscillator, AdvancingThePhaseIsSteppingToTheBit)
{
    // The phase moved on in strides against the same steps taken one by one: steps
    // from LFO rates to near a quarter cycle, steps that end in half a spacing in
    // the phase's binade (ties), phases in every binade down to the smallest normal
    // ones and zero, runs from one step to over a second.
    auto stepped = [] (double phase, double step, juce::int64 n)
    {
        for (juce::int64 i = 0; i < n; ++i)
        {
            const auto y = phase + step;
            phase = y - std::trunc (y);
        }
        return phase;
    };

    juce::Random random (7);
    std::vector<std::tuple<double, double, juce::int64>> cases {
        { 0.0, 20.0 / 48000.0, 100000 },
        { 0.5, std::ldexp (1.5, -53), 10 },    // half a spacing above ½ and more: ties
        { 0.75, std::ldexp (1.0, -53), 1000 }, // exactly half a spacing: lost or not by parity
        { 0.75, std::ldexp (1.0, -54), 1000 }, // below half a spacing: the phase stands
        { 1.0e-300, 1.0e-4, 5000 },            // from the bottom of the normal range
        { 0.999999, 0.2499, 77 },
    };
    for (int i = 0; i < 400; ++i)
    {
        const auto phase =
            random.nextInt (4) == 0 ? std::ldexp (random.nextDouble(), -random.nextInt (60)) : random.nextDouble();
        const auto step = std::exp (std::log (1.0e-9) + random.nextDouble() * (std::log (0.2499) - std::log (1.0e-9)));
        cases.emplace_back (phase, step, 1 + random.nextInt (60000));
    }

    for (const auto& [phase, step, n] : cases)
    {
        const auto expected = stepped (phase, step, n);
        const auto advanced = PhaseOscillator::advancePhase (phase, step, n);
        ASSERT_EQ (std::memcmp (&expected, &advanced, sizeof (double)), 0)
            << std::hexfloat << "phase " << phase << ", step " << step << ", " << n << " steps: " << advanced
            << " against " << expected;
    }
}

TEST (SiltaneOscillator, FillingPhasesWritesEveryStepToTheBit)
{
    // Each phase of a block written in strides against the same steps taken one by
    // one, every one of them: grain rates from the lowest note to above a quarter
    // cycle (one step at a time), LFO rates, ties, a step lost in the phase's
    // rounding, phases in low binades and at zero, blocks from one sample to long.
    juce::Random random (11);
    std::vector<std::tuple<double, double, int>> cases {
        { 0.0, 440.0 / 48000.0, 4096 },
        { 0.0, 8.1758 / 44100.0, 20000 },     // the lowest note
        { 0.3, 4186.0 / 44100.0, 1000 },      // the highest piano key
        { 0.1, 0.3, 50 },                     // past a quarter cycle
        { 0.5, std::ldexp (1.5, -53), 10 },   // ties
        { 0.75, std::ldexp (1.0, -53), 100 }, // half a spacing, by parity
        { 0.75, std::ldexp (1.0, -54), 100 }, // below half a spacing: it stands
        { 1.0e-300, 1.0e-4, 5000 },
        { 0.999999, 0.2499, 77 },
        { 0.25, 0.1 / 48000.0, 1 },
    };
    for (int i = 0; i < 300; ++i)
    {
        const auto phase =
            random.nextInt (4) == 0 ? std::ldexp (random.nextDouble(), -random.nextInt (60)) : random.nextDouble();
        const auto step = std::exp (std::log (1.0e-9) + random.nextDouble() * (std::log (0.4) - std::log (1.0e-9)));
        cases.emplace_back (phase, step, 1 + random.nextInt (3000));
    }

    for (const auto& [start, step, n] : cases)
    {
        std::vector<double> filled ((size_t) n);
        const auto end = PhaseOscillator::fillPhases (start, step, filled.data(), n);
        auto phase = start;
        for (int i = 0; i <= n; ++i)
        {
            const auto& written = i < n ? filled[(size_t) i] : end;
            ASSERT_EQ (std::memcmp (&written, &phase, sizeof (double)), 0)
                << std::hexfloat << "from " << start << ", step " << step << ", sample " << i << " of " << n << ": "
                << written << " against " << phase;
            const auto y = phase + step;
            phase = y - std::trunc (y);
        }
    }
}

TEST (SiltaneGrainKernels, BothBuildsGiveTheSameBits)
{
    // The settled grains' loop built for AVX2 against the portable build, on blocks
    // of every length (the wide loop's tail included), with and without a dispersion
    // movement, phases from the whole cycle and past it: the same levels and reads,
    // to the bit, and the same reach of the reads as the framework's search. Where the
    // processor has no AVX2, both are the portable build.
    const auto portable = GrainKernels::portable(), wide = GrainKernels::best();
    juce::Random random (21);
    for (int round = 0; round < 200; ++round)
    {
        const auto n = 1 + random.nextInt (300);
        std::vector<double> phases ((size_t) n), movement ((size_t) n), excursion ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            phases[(size_t) i] = random.nextDouble();
            movement[(size_t) i] = 2.0 * random.nextDouble() - 1.0;
            excursion[(size_t) i] = 1000.0 * random.nextDouble();
        }
        const GrainKernels::SettledGrain grain { phases.data(),
                                                 round % 2 == 0 ? movement.data() : nullptr,
                                                 excursion.data(),
                                                 2.0 * random.nextDouble(),
                                                 random.nextDouble(),
                                                 random.nextDouble() * 50000.0,
                                                 4.0 * random.nextDouble() - 2.0,
                                                 random.nextDouble() * 1000.0,
                                                 random.nextFloat() };
        std::vector<float> levels ((size_t) n), wideLevels ((size_t) n);
        std::vector<double> reads ((size_t) n), wideReads ((size_t) n);
        portable.settledGrain (grain, levels.data(), reads.data(), n);
        wide.settledGrain (grain, wideLevels.data(), wideReads.data(), n);
        ASSERT_EQ (std::memcmp (levels.data(), wideLevels.data(), levels.size() * sizeof (float)), 0) << round;
        ASSERT_EQ (std::memcmp (reads.data(), wideReads.data(), reads.size() * sizeof (double)), 0) << round;

        // Where the reads reach, found as the framework finds it.
        if (wide.reach != nullptr)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (reads.data(), n);
            const auto reach = wide.reach (reads.data(), n);
            ASSERT_EQ (reach.lowest, range.getStart()) << round;
            ASSERT_EQ (reach.highest, range.getEnd()) << round;
        }

        // And the window is the Hann window's.
        for (int i = 0; i < n; ++i)
        {
            const auto x = phases[(size_t) i] + grain.offset +
                           (grain.movement != nullptr ? (movement[(size_t) i] + 1.0) * grain.depth * 0.5 : 0.0);
            const auto p = x - std::trunc (x);
            const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * p);
            ASSERT_NEAR (levels[(size_t) i], grain.velocity * window, 1.0e-6) << round << ", sample " << i;
        }
    }
}

//==============================================================================
TEST (SiltaneGrainBank, OffsetsFromDispersion)
{
    struct Row
    {
        int grains;
        float dispersion;
        double expected[7];
    };
    const Row rows[] = {
        { 4, 0.0f, { 0, 0, 0, 0, 0, 0, 0 } },                // all in phase
        { 4, 0.5f, { 0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5 } }, // evenly over the period
        { 4, 1.0f, { 1, 1, 1, 1, 1, 1, 1 } },                // in phase again, a cycle on
        { 4, 0.25f, { 0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75 } },
        { 5, 0.75f, { 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1 } },
    };

    for (const auto& row : rows)
    {
        GrainOscillatorBank bank;
        bank.setOffsets (row.grains, row.dispersion);
        for (int k = 0; k < GrainOscillatorBank::size; ++k)
            EXPECT_NEAR (bank[k].getPhaseOffsetTarget(), row.expected[k], 1.0e-6)
                << row.grains << " grains, dispersion " << row.dispersion << ", grain " << k;
    }

    // One grain has nothing to spread: the offsets stay as they were.
    GrainOscillatorBank bank;
    bank.setOffsets (2, 0.5f);
    bank.setOffsets (1, 0.0f);
    EXPECT_NEAR (bank[1].getPhaseOffsetTarget(), 0.5, 1.0e-6);

    bank.setDepths (0.6f, 3);
    for (int k = 0; k < GrainOscillatorBank::size; ++k)
        EXPECT_NEAR (bank[k].getModulationDepthTarget(), k * 0.2, 1.0e-6) << k;
}

//==============================================================================
TEST (SiltaneVoice, GrainGainKeepsThePowerOfOverlappingGrains)
{
    const std::pair<int, float> rows[] = {
        { 1, 1.0f }, { 2, 1.0f }, { 4, std::sqrt (0.5f) }, { 7, std::sqrt (2.0f / 7.0f) }
    };
    for (const auto& [grains, gain] : rows)
    {
        OneVoice v (rampSample (1000));
        v.voice->setGrainNumber (grains);
        v.noteOn();
        v.render (100);
        EXPECT_FLOAT_EQ (v.voice->getGrainGain(), gain) << grains;
    }

    // With one grain the dispersion has nothing to move.
    auto withDispersion = [] (float dispersion)
    {
        OneVoice v (rampSample (1000));
        v.voice->setDispersion (dispersion);
        v.prepare();
        v.noteOn();
        return v.render (1000);
    };
    const auto a = withDispersion (0.5f), b = withDispersion (0.9f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST (SiltaneVoice, EqualCutsFreezeEveryGrainOnOneSample)
{
    OneVoice v (rampSample (1000));
    v.voice->setGrainNumber (3);
    v.voice->setSpread (1.0);
    v.voice->setStartCut (0.5);
    v.voice->setEndCut (0.5);
    v.prepare();
    v.noteOn();

    const auto output = v.render (2000);

    // Every grain reads sample 500, worth 501/1000 (and its negative on the right),
    // through the window and the envelope; three grains at sqrt(2/3) each.
    const auto most = 0.501f * 3.0f * std::sqrt (2.0f / 3.0f);
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_GE (output.getSample (0, i), 0.0f) << i;
        ASSERT_LE (output.getSample (0, i), most + 1.0e-5f) << i;
        ASSERT_FLOAT_EQ (output.getSample (1, i), -output.getSample (0, i)) << i;
    }
    for (int g = 0; g < 3; ++g)
        EXPECT_FLOAT_EQ (v.voice->getGrainReadPosition (g), 0.5f) << g;
}

TEST (SiltaneVoice, SwappedCutsReadBackwards)
{
    struct Row
    {
        double start, end;
        bool forwards;
    };
    for (const auto& row : { Row { 0.2, 0.8, true }, Row { 0.8, 0.2, false } })
    {
        OneVoice v (rampSample (10000), 10);
        v.voice->setPosition (0.5);
        v.voice->setStartCut (row.start);
        v.voice->setEndCut (row.end);
        v.prepare (10);
        v.noteOn();

        // Ten blocks of ten frames inside the first period of 100.
        float previous = -1.0f;
        for (int block = 0; block < 9; ++block)
        {
            v.render (10, 10);
            const auto position = v.voice->getGrainReadPosition (0);
            EXPECT_GT (position, 0.2f);
            EXPECT_LT (position, 0.8f);
            if (block > 0)
                EXPECT_EQ (position > previous, row.forwards) << "block " << block;
            previous = position;
        }
    }
}

TEST (SiltaneVoice, SpeedZeroRepeatsOnePointAtTheNotePitchAndTransposeRetunesNextBlock)
{
    OneVoice v (rampSample (1000));
    v.voice->setSpeed (0.0);
    v.voice->setPosition (0.3);
    v.prepare();
    v.noteOn();

    // Past the attack, every period of 100 frames is the same.
    auto output = v.render (1050);
    for (int i = 600; i < 900; ++i)
        ASSERT_NEAR (output.getSample (0, i), output.getSample (0, i + 100), 1.0e-6f) << i;
    EXPECT_NEAR (v.voice->getGrainReadPosition (0), 0.3f, 1.0e-6f);

    // +12 takes effect after the block in which it arrives, without restarting the
    // grain ramps (halfway through their cycle here): from then on the grains repeat
    // every 50 frames.
    v.voice->setTranspose (12);
    const auto phaseBefore = v.voice->getRampBank()[0].getPhase();
    ASSERT_NEAR (phaseBefore, 0.5, 1.0e-6);
    v.render (100);
    EXPECT_FLOAT_EQ (v.voice->getNoteFrequency(), 880.0f);
    EXPECT_DOUBLE_EQ (v.voice->getRampBank()[0].getFrequency(), 880.0);
    EXPECT_NEAR (v.voice->getRampBank()[0].getPhase(), phaseBefore, 1.0e-6); // a whole cycle at 440 Hz

    output = v.render (400);
    for (int i = 100; i < 300; ++i)
        ASSERT_NEAR (output.getSample (0, i), output.getSample (0, i + 50), 1.0e-6f) << i;
}

TEST (SiltaneVoice, NoSampleOrAnEmptyOneIsSilent)
{
    for (const auto length : { 0, -1 })
    {
        OneVoice v (juce::AudioBuffer<float> (length == 0 ? 2 : 0, 0));
        if (length < 0)
            v.voice->setSample (nullptr);
        v.voice->setGrainNumber (7);
        v.noteOn();
        const auto output = v.render (1000);
        EXPECT_EQ (peak (output), 0.0f);
    }
}

TEST (SiltaneVoice, ReleasedNoteFreesTheVoiceAfterItsTail)
{
    OneVoice v (constantSample (1000, 0.5f));
    v.voice->setRelease (0.01f); // 440 frames
    v.noteOn();
    v.render (1000);
    EXPECT_TRUE (v.voice->isVoiceActive());

    v.synthesiser.noteOff (1, 69, 0.0f, true);
    const auto tail = v.render (1000);
    EXPECT_GT (peak (tail, 0, 100), 0.0f);
    EXPECT_EQ (peak (tail, 500, 500), 0.0f);
    EXPECT_FALSE (v.voice->isVoiceActive());
}

TEST (SiltaneVoice, GrainsNeverReadOutsideTheCutRegion)
{
    // A sample loud outside the cut region and silent inside it (cut points included)
    // must play exact silence, however the read position moves: swapped cuts read
    // backwards from the lower cut, and the position movement takes reads below it.
    // The cuts are set as the notes start, so the 40 ms glide from the old cuts is
    // played too. Inverted, the same sample sounds.
    constexpr double rate = 48000.0;
    constexpr int length = 48000;

    struct Row
    {
        const char* what;
        float startCut, endCut, position, movement;
    };
    const Row rows[] = {
        { "swapped cuts at position 0", 0.8f, 0.2f, 0.0f, 0.0f },
        { "swapped cuts at position 0, moving", 0.8f, 0.2f, 0.0f, 1.0f },
        { "forward cuts at position 0.9, moving", 0.0f, 0.9f, 0.9f, 1.0f },
    };

    for (const auto& row : rows)
    {
        for (const auto loudOutside : { true, false })
        {
            SCOPED_TRACE (juce::String (row.what) + (loudOutside ? ", loud outside" : ", loud inside"));

            TemporaryFolder folder;
            SiltaneAudioProcessor processor;
            processor.prepareToPlay (rate, 256);

            setParameter (processor, ids::grainNumber, 3.0f);
            setParameter (processor, ids::spread, 0.5f);
            setParameter (processor, ids::startCut, row.startCut);
            setParameter (processor, ids::endCut, row.endCut);
            setParameter (processor, ids::position, row.position);
            setParameter (processor, ids::positionModAmount, row.movement);
            setParameter (processor, ids::positionModFrequency, 2.0f);
            setParameter (processor, ids::positionModWaveform, (float) ids::sawUp);
            const auto first = (int) std::trunc (length * (double) parameterValue (processor, ids::startCut));
            const auto last = (int) std::trunc (length * (double) parameterValue (processor, ids::endCut));
            juce::AudioBuffer<float> sample (2, length);
            for (int i = 0; i < length; ++i)
            {
                const auto inside = i >= std::min (first, last) && i <= std::max (first, last);
                for (int ch = 0; ch < 2; ++ch)
                    sample.setSample (ch, i, inside == loudOutside ? 0.0f : 1.0f);
            }

            ASSERT_TRUE (loadSampleFile (processor, folder.file ("edges.wav"), sample, rate));

            // Low notes read far from their base point, high ones near it.
            const auto output = render (processor, 72000, 256, notesOn ({ 36, 60, 84 }));
            if (loudOutside)
                EXPECT_EQ (peak (output), 0.0f);
            else
                EXPECT_GT (peak (output), 0.1f);
        }
    }
}

//==============================================================================
// The grain read as an engineer measures it: no overshoot past the sample's own
// peak, and nothing near the Nyquist frequency the sample does not hold.
namespace
{
void setValue (SiltaneAudioProcessor& processor, ids::Index index, float value)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::AudioBuffer<float> sineSample (double frequency, double rate, int length)
{
    juce::AudioBuffer<float> sample (2, length);
    for (int ch = 0; ch < 2; ++ch)
        suite::testing::fillSine (sample, ch, frequency, rate, 1.0f);
    return sample;
}
} // namespace

// One grain over a full-scale sine, its read position moved by every shape at slow
// and fast rates and full depth, at two speeds and with a transposition: what the
// voice plays never goes past the sample's peak × velocity × gain (+0.1 dB), even in
// a note played the moment the position starts gliding to a new value. (The voice's
// own output: the high-pass where the voices meet takes away a grain's mean, which
// moves the waveform by that much, but it does not widen its swing.)
TEST (SiltaneGrainRead, NeverOvershootsTheSample)
{
    const auto velocity = 0.8f;
    const auto limit = velocity * juce::Decibels::decibelsToGain (0.1f);
    for (const auto frequency : { 1000.0, 5000.0 })
        for (int shape = 0; shape < ids::window + 1; ++shape)
            for (const auto movementRate : { 5.0f, 20.0f })
            {
                SCOPED_TRACE (std::to_string (frequency) + " Hz sample, movement " + std::to_string (shape) + " at " +
                              std::to_string (movementRate) + " Hz");
                OneVoice one (sineSample (frequency, OneVoice::sampleRate, (int) OneVoice::sampleRate));
                for (const auto& [index, value] :
                     { std::pair { ids::grainNumberIndex, 1.0f }, std::pair { ids::attackIndex, 0.0f },
                       std::pair { ids::positionModWaveformIndex, (float) shape },
                       std::pair { ids::positionModFrequencyIndex, movementRate },
                       std::pair { ids::positionModAmountIndex, 1.0f }, std::pair { ids::positionSpeedIndex, 1.37f },
                       std::pair { ids::transposeIndex, 7.0f } })
                    ids::applyToVoice (*one.voice, index, value);
                one.prepare();
                // The position starts gliding as the note starts.
                ids::applyToVoice (*one.voice, ids::positionIndex, 0.6f);
                one.noteOn (57, velocity);
                const auto output = one.render ((int) (0.5 * OneVoice::sampleRate));
                ASSERT_GT (peak (output), 0.1f * velocity);
                EXPECT_LE (peak (output), limit);
            }
}

// Every sound Siltane ships, at the defaults with the position at 0.3, one note:
// the band above 20 kHz holds at least 60 dB less than the whole output, at the
// device rates a musician uses.
TEST (SiltaneGrainRead, ShippedSoundsHoldNothingNearNyquist)
{
    const auto sounds =
        juce::File (paths::assets).getChildFile ("sounds").findChildFiles (juce::File::findFiles, false, "*.flac");
    ASSERT_GE (sounds.size(), 7);
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& sound : sounds)
        {
            SCOPED_TRACE (sound.getFileName().toStdString() + " at " + std::to_string (rate));
            SiltaneAudioProcessor processor;
            processor.prepareToPlay (rate, 256);
            processor.setSamplePath (sound);
            ASSERT_TRUE (processor.loadSample());
            setValue (processor, ids::positionIndex, 0.3f);
            const auto output = render (processor, (int) (1.5 * rate), 256, notesOn ({ 57 }));

            constexpr int order = 15, size = 1 << order;
            juce::dsp::FFT fft (order);
            juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::blackmanHarris,
                                                        false);
            std::vector<float> data (2 * size, 0.0f);
            std::copy_n (output.getReadPointer (0, (int) (0.3 * rate)), size, data.begin());
            window.multiplyWithWindowingTable (data.data(), size);
            fft.performFrequencyOnlyForwardTransform (data.data());
            double total = 0.0, above = 0.0;
            for (int bin = 1; bin <= size / 2; ++bin)
            {
                const auto power = (double) data[(size_t) bin] * data[(size_t) bin];
                total += power;
                if (bin * rate / size > 20000.0)
                    above += power;
            }
            ASSERT_GT (total, 0.0);
            EXPECT_LT (10.0 * std::log10 (above / total + 1.0e-30), -60.0);
        }
}

// Each grain is a windowed slice repeated at the note's pitch, so each carries the
// slice's own mean; the high-pass where the voices meet takes it away. For notes and
// chords of every shipped sound, what is left of the offset after the first 0.2 s is
// at least 50 dB below the note's level. (The level of the whole note: some notes
// fall 45 dB in their first 0.2 s, where the high-pass is still settling from the
// offset the note started with.)
TEST (SiltaneOutput, NotesAndChordsCarryNoOffset)
{
    constexpr double rate = 48000.0;
    const auto sounds =
        juce::File (paths::assets).getChildFile ("sounds").findChildFiles (juce::File::findFiles, false, "*.flac");
    ASSERT_GE (sounds.size(), 7);
    struct Case
    {
        std::initializer_list<int> notes;
        float grains;
    };
    const Case cases[] = { { { 69 }, 4.0f }, { { 57 }, 1.0f }, { { 48, 52, 55, 59, 60, 64, 67, 71 }, 4.0f } };
    for (const auto& sound : sounds)
        for (const auto& [notes, grains] : cases)
        {
            SCOPED_TRACE (sound.getFileName().toStdString() + ", " + std::to_string (notes.size()) + " notes, " +
                          std::to_string ((int) grains) + " grains");
            SiltaneAudioProcessor processor;
            processor.prepareToPlay (rate, 256);
            processor.setSamplePath (sound);
            ASSERT_TRUE (processor.loadSample());
            setValue (processor, ids::positionIndex, 0.3f);
            setValue (processor, ids::grainNumberIndex, grains);
            const auto output = render (processor, (int) (1.5 * rate), 256, notesOn (notes));

            const auto from = (int) (0.2 * rate), length = output.getNumSamples() - from;
            for (int ch = 0; ch < 2; ++ch)
            {
                double sum = 0.0;
                for (int i = from; i < output.getNumSamples(); ++i)
                    sum += output.getSample (ch, i);
                const auto mean = std::abs (sum / length);
                const auto rms = (double) output.getRMSLevel (ch, 0, output.getNumSamples());
                ASSERT_GT (rms, 1.0e-3);
                EXPECT_LT (juce::Decibels::gainToDecibels (mean / rms, -300.0), -50.0);
            }
        }
}

// The high-pass where the voices meet, at the device rates: a tone at 20 Hz and
// above keeps its level within 0.1 dB, and a constant offset is gone, to below
// −100 dB, half a second after it appears.
TEST (SiltaneOutput, HighPassLeavesTheAudibleBandAlone)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto length = (int) rate, settled = length / 2;
        for (const auto frequency : { 20.0, 40.0, 1000.0, 15000.0 })
        {
            juce::AudioBuffer<float> tone (1, length);
            suite::testing::fillSine (tone, 0, frequency, rate, 0.5f);
            const auto before = tone.getRMSLevel (0, settled, length - settled);
            DcBlockingHighPass highPass;
            highPass.prepare (rate);
            highPass.process (tone.getArrayOfWritePointers(), 1, length);
            EXPECT_NEAR (juce::Decibels::gainToDecibels (tone.getRMSLevel (0, settled, length - settled) / before), 0.0,
                         0.1)
                << frequency << " Hz";
        }

        juce::AudioBuffer<float> offset (2, length);
        offset.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (offset.getWritePointer (ch, length / 10), 0.5f, length - length / 10);
        DcBlockingHighPass highPass;
        highPass.prepare (rate);
        highPass.process (offset.getArrayOfWritePointers(), 2, length);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (offset.getMagnitude (ch, length / 10 + settled, length - length / 10 - settled), 0.5f * 1.0e-5f);
    }
}

// A note's envelope keeps its times whatever came first: the times set after the
// device opened, or before it (a state restored first, as hosts do), or before a
// device opened at one rate and then again at another (a standalone program opens its
// device at one rate, then at the server's).
TEST (SiltaneEnvelope, KeepsItsTimesWhateverTheOrderOfPreparation)
{
    TemporaryFolder folder;
    const auto file = folder.file ("sine.wav");
    ASSERT_TRUE (suite::testing::writeWavFile (file, sineSample (220.0, 48000.0, 48000), 48000.0, 32));
    auto play = [&] (std::initializer_list<double> ratesBefore, std::initializer_list<double> ratesAfter)
    {
        SiltaneAudioProcessor processor;
        for (const auto rate : ratesBefore)
            processor.prepareToPlay (rate, 256);
        for (const auto& [index, value] :
             { std::pair { ids::attackIndex, 0.1f }, std::pair { ids::decayIndex, 0.1f },
               std::pair { ids::sustainIndex, 0.5f }, std::pair { ids::releaseIndex, 0.1f } })
            setValue (processor, index, value);
        for (const auto rate : ratesAfter)
            processor.prepareToPlay (rate, 256);
        processor.setSamplePath (file);
        EXPECT_TRUE (processor.loadSample());
        auto midi = notesOn ({ 57 });
        midi.addEvent (juce::MidiMessage::noteOff (1, 57), 12000);
        return render (processor, 24000, 256, midi);
    };
    const auto timesAfterTheDevice = play ({ 48000.0 }, {});
    ASSERT_GT (peak (timesAfterTheDevice), 0.1f);
    struct Case
    {
        const char* name;
        std::initializer_list<double> before, after;
    };
    for (const auto& [name, before, after] :
         { Case { "times first", {}, { 48000.0 } }, Case { "44.1 kHz, times, 48 kHz", { 44100.0 }, { 48000.0 } },
           Case { "times, 96 kHz, 48 kHz", {}, { 96000.0, 48000.0 } } })
    {
        SCOPED_TRACE (name);
        const auto output = play (before, after);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); i += 97)
                ASSERT_EQ (output.getSample (ch, i), timesAfterTheDevice.getSample (ch, i)) << "at " << i;
    }
}
