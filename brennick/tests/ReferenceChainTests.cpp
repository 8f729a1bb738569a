// The processor against a plain reference of the same chain built from the
// framework's own pieces: its half-band FIR oversampler, its convolution (loading
// the embedded response on its background thread), and the curves evaluated one
// sample at a time with the maths library. Long random runs at the usual device
// rates must come out the same within 1e-5 of full scale, with the same latency;
// the curves, which the tone stack after them would betray at any last-place
// difference, must be the library's to the bit.

#include "BrennickTestSupport.h"

#include <BrennickBinaryData.h>
#include <chrono>
#include <cstring>
#include <thread>

using namespace brennick::testing;

namespace
{
constexpr float outputLimit = 0.9999f;

// The "Solid" and "Valve" curves with the maths library's tanh and expm1, sample by
// sample, and their per-drive constants.
struct ReferenceCurve
{
    int type;
    float a;
    float scale;
    float k;
    float offset;
    float atBias;
    float innerGain;

    static ReferenceCurve forDrive (int type, float a) noexcept
    {
        ReferenceCurve c { type, a, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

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
            const auto h = d == 0.0f ? atBias : d / -std::expm1 (-k * d) + offset;
            y = std::tanh (innerGain * h) * scale;
        }

        return juce::jlimit (-outputLimit, outputLimit, y);
    }
};

// The waveshaper on juce::dsp::Oversampling (half-band equiripple FIR, maximum
// quality, integer latency).
class ReferenceWaveshaper
{
public:
    void setDrive (float value) noexcept { drive.setTargetValue (value); }

    // A new curve fades in linearly from the one heard, over 10 ms at the
    // oversampled rate; the one fading out plays at the drive where a block starts.
    void setType (float value) noexcept
    {
        if (oversampler != nullptr && curveOf (value) != curveOf (type))
        {
            fadingType = curveOf (type);
            typeFadeLeft = typeFadeLength;
        }
        type = value;
    }

    void prepare (double sampleRate, int maximumBlockSize)
    {
        const auto factor = juce::jmax (1, juce::roundToInt (192000.0 / sampleRate));
        const auto order = (size_t) std::floor (std::log2 ((double) factor));
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) 1, order, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        oversampler->initProcessing ((size_t) maximumBlockSize);
        oversampler->reset();
        drive.reset (factor * sampleRate, 0.01f);
        typeFadeLength = juce::roundToInt (0.01 * (double) (1 << order) * sampleRate);
        typeFadeLeft = 0;
    }

    void reset() noexcept { oversampler->reset(); }
    float getLatencyInSamples() const noexcept { return oversampler->getLatencyInSamples(); }

    void process (float* samples, int numSamples) noexcept
    {
        juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) numSamples);
        auto up = oversampler->processSamplesUp (block);
        const auto t = curveOf (type);
        auto* oversampled = up.getChannelPointer (0);
        const auto fadingCurve = ReferenceCurve::forDrive (fadingType, drive.getCurrentValue());

        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            const auto x = oversampled[i];
            const auto a = drive.isSmoothing() ? drive.getNextValue() : drive.getCurrentValue();
            oversampled[i] = ReferenceCurve::forDrive (t, a).apply (x);
            if (typeFadeLeft > 0)
            {
                const auto before = fadingCurve.apply (x);
                const auto weight = (float) (typeFadeLength - typeFadeLeft + 1) / (float) typeFadeLength;
                oversampled[i] = before + (oversampled[i] - before) * weight;
                --typeFadeLeft;
            }
        }

        oversampler->processSamplesDown (block);
    }

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    static int curveOf (float value) noexcept { return std::abs (value) < 1.0e9f ? (int) value : -1; }

    juce::SmoothedValue<float> drive { 0.01f };
    float type = 0.0f;
    int fadingType = 0, typeFadeLength = 1, typeFadeLeft = 0;
};

// The amplifier's chain as the processor runs it, with the reference waveshaper
// and the framework's convolution; parameters take effect when set.
class ReferenceAmp
{
public:
    ReferenceAmp()
    {
        cabinet.loadImpulseResponse (BrennickBinaryData::cabinet_ir_wav,
                                     (size_t) BrennickBinaryData::cabinet_ir_wavSize,
                                     juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::yes, 0,
                                     juce::dsp::Convolution::Normalise::yes);
        masterGain.setRampDurationSeconds (0.01);
    }

    void set (int slot, float x)
    {
        switch (slot)
        {
            case ids::masterVolume: masterGain.setGainLinear (juce::Decibels::decibelsToGain (x)); break;

            case ids::gain:
            {
                const auto drive = ids::driveForGain (x);
                waveshaper.setDrive (drive);
                const auto d = drive - ids::minDrive;
                driveFilter.setGain (0.01f + 6.99f * d / ids::driveSpan);
                driveFilter.setFrequency (50.0f + 2950.0f * d / ids::driveSpan);
                driveFilter.setQ (1.0f - 0.9f * d / ids::driveSpan);
                break;
            }

            // Taken at the next block, as the processor takes it: set twice in between,
            // only the last counts.
            case ids::typeOfFunction: pendingType = x; break;
            case ids::isCabinetOn: cabinetOn = x > 0.5f; break;
            case ids::bassGain: toneStack.setBandGain (juce::Decibels::decibelsToGain (x), 0); break;
            case ids::midGain: toneStack.setBandGain (juce::Decibels::decibelsToGain (x), 1); break;
            case ids::trebleGain: toneStack.setBandGain (juce::Decibels::decibelsToGain (x), 2); break;

            case ids::presence:
            {
                const auto g = juce::Decibels::decibelsToGain (x);
                presenceFilter.setGain (g);
                presenceCompensation = ids::presenceCompensationFor (g);
                presenceLevel.setTargetValue (presenceCompensation);
                break;
            }

            default: break;
        }
    }

    void prepare (double sampleRate, int blockSize)
    {
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 1 };
        driveFilter.prepare (sampleRate);
        waveshaper.setType (pendingType);
        waveshaper.prepare (sampleRate, blockSize);
        cabinet.prepare (spec);
        masterGain.prepare (spec);
        toneStack.prepare (sampleRate);
        lineCoupling.prepare (sampleRate);
        // The framework normalises the response's energy at every rate; the cabinet
        // keeps the level it has at the response's own rate (44.1 kHz).
        cabinetLevel = (float) std::sqrt (44100.0 / sampleRate);
        presenceFilter.setFrequency (2500.0f);
        presenceFilter.setQ (0.707f);
        presenceFilter.prepare (sampleRate);
        presenceLevel.reset (sampleRate, PeakFilter::glideSeconds);
        presenceLevel.setCurrentAndTargetValue (presenceCompensation);
        fade.setSize (1, blockSize);
        cabinetMix.reset (sampleRate, BrennickAudioProcessor::cabinetFadeSeconds);
        cabinetMix.setCurrentAndTargetValue (cabinetOn ? 1.0f : 0.0f);
        preparedBlockSize = blockSize;
    }

    int getLatencySamples() const noexcept { return juce::roundToInt (waveshaper.getLatencyInSamples()); }
    float getWaveshaperLatency() const noexcept { return waveshaper.getLatencyInSamples(); }
    int getCabinetResponseLength() const noexcept { return cabinet.getCurrentIRSize(); }

    void process (juce::AudioBuffer<float>& buffer) noexcept
    {
        waveshaper.setType (pendingType);
        const auto numSamples = buffer.getNumSamples();
        for (int ch = buffer.getNumChannels() - 1; ch >= 1; --ch)
        {
            buffer.addFrom (0, 0, buffer, ch, 0, numSamples);
            buffer.applyGain (0, 0, numSamples, 0.5f);
        }

        auto* mono = buffer.getWritePointer (0);
        for (int start = 0; start < numSamples; start += preparedBlockSize)
            processSlice (mono + start, juce::jmin (preparedBlockSize, numSamples - start));

        for (int ch = buffer.getNumChannels() - 1; ch >= 1; --ch)
            buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
    }

private:
    void processSlice (float* samples, int numSamples) noexcept
    {
        presenceFilter.process (samples, numSamples);
        for (int i = 0; i < numSamples; ++i)
            samples[i] *= presenceLevel.getNextValue();
        driveFilter.process (samples, numSamples);
        waveshaper.process (samples, numSamples);
        toneStack.process (samples, numSamples);

        juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) numSamples);
        const juce::dsp::ProcessContextReplacing<float> context (block);

        const auto target = cabinetOn ? 1.0f : 0.0f;
        if (target != cabinetMix.getTargetValue())
        {
            if (cabinetOn && cabinetMix.getCurrentValue() == 0.0f)
                cabinet.reset();
            cabinetMix.setTargetValue (target);
        }

        if (! cabinetMix.isSmoothing())
        {
            if (cabinetOn)
            {
                lineCoupling.track (samples, BrennickAudioProcessor::lineLevel, numSamples);
                cabinet.process (context);
                juce::FloatVectorOperations::multiply (samples, cabinetLevel, numSamples);
            }
            else
            {
                juce::FloatVectorOperations::multiply (samples, BrennickAudioProcessor::lineLevel, numSamples);
                lineCoupling.process (samples, numSamples);
            }
        }
        else
        {
            auto* line = fade.getWritePointer (0);
            juce::FloatVectorOperations::multiply (line, samples, BrennickAudioProcessor::lineLevel, numSamples);
            lineCoupling.process (line, numSamples);
            cabinet.process (context);
            juce::FloatVectorOperations::multiply (samples, cabinetLevel, numSamples);
            for (int i = 0; i < numSamples; ++i)
            {
                const auto share = cabinetMix.getNextValue();
                samples[i] = share * samples[i] + (1.0f - share) * line[i];
            }
        }

        masterGain.process (context);
    }

    PeakFilter driveFilter, presenceFilter;
    ReferenceWaveshaper waveshaper;
    juce::dsp::Convolution cabinet;
    float cabinetLevel = 1.0f;
    DcBlocker lineCoupling;
    bool cabinetOn = true;
    ToneStack toneStack;
    juce::dsp::Gain<float> masterGain;
    float presenceCompensation = 1.0f;
    juce::SmoothedValue<float> presenceLevel { 1.0f };
    float pendingType = 0.0f;
    juce::SmoothedValue<float> cabinetMix { 1.0f };
    juce::AudioBuffer<float> fade;
    int preparedBlockSize = 0;
};

// A value anywhere in the parameter's range (the switches 0 or 1).
float randomValue (ids::Index index, juce::Random& random)
{
    switch (index)
    {
        case ids::masterVolume: return -12.0f + 24.0f * random.nextFloat();
        case ids::gain: return 10.0f * random.nextFloat();
        case ids::typeOfFunction:
        case ids::isCabinetOn: return random.nextBool() ? 1.0f : 0.0f;
        case ids::bassGain:
        case ids::midGain:
        case ids::trebleGain:
        case ids::presence: return -40.0f + 52.0f * random.nextFloat();
        case ids::numParameters:
        default: return 0.0f;
    }
}

juce::AudioBuffer<float> silent (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        std::fill (buffer.getWritePointer (ch), buffer.getWritePointer (ch) + numSamples, 0.0f);
    return buffer;
}

struct Pair
{
    BrennickAudioProcessor processor;
    ReferenceAmp reference;

    // The reference starts from the parameters' defaults, as the processor does.
    Pair()
    {
        for (int p = 0; p < ids::numParameters; ++p)
            reference.set (p, processor.getParameterTree().getRawParameterValue (ids::paramIDs[p])->load());
    }

    void set (ids::Index index, float value)
    {
        processor.parameterChanged (ids::paramIDs[index], value);
        reference.set (index, value);
    }

    // The largest difference between the two over both channels of one block.
    float process (const juce::AudioBuffer<float>& input)
    {
        // Copied sample by sample: a buffer copied while flagged clear would carry
        // whatever its fresh memory held.
        const auto n = input.getNumSamples();
        juce::AudioBuffer<float> got (2, n), expected (2, n);
        for (auto* copy : { &got, &expected })
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy (copy->getWritePointer (ch), input.getReadPointer (ch), n);

        brennick::testing::process (processor, got);
        reference.process (expected);
        return juce::jmax (maxDifference (got, 0, expected, 0), maxDifference (got, 1, expected, 1));
    }

    // Prepares both, waits for the reference's cabinet to load from the
    // framework's thread, and lets its 50 ms cross-fade to the loaded response run
    // out on silence, which both hear.
    void prepare (double sampleRate, int blockSize)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        reference.prepare (sampleRate, blockSize);

        auto silence = silent (1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (reference.getCabinetResponseLength() <= 1)
        {
            ASSERT_LT (std::chrono::steady_clock::now(), deadline) << "the cabinet response never loaded";
            ASSERT_EQ (process (silence), 0.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        silence = silent (blockSize);
        for (int done = 0; done < (int) (0.1 * sampleRate); done += blockSize)
            ASSERT_EQ (process (silence), 0.0f);
    }
};
} // namespace

TEST (BrennickReference, ReportsTheSameLatencyAndCabinet)
{
    for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Pair pair;
        pair.prepare (rate, 256);
        EXPECT_EQ (pair.processor.getWaveshaper().getLatencyInSamples(), pair.reference.getWaveshaperLatency());
        EXPECT_EQ (pair.processor.getLatencySamples(), pair.reference.getLatencySamples());
        EXPECT_EQ (pair.processor.getCabinetResponseLength(), pair.reference.getCabinetResponseLength());
    }
}

TEST (BrennickReference, LongRandomRunsSoundTheSame)
{
    // Per rate: a few runs, each prepared for its own block size and starting from
    // random settings, then blocks of random length (up to twice the prepared
    // size) of noise at random levels, from far below to 12 dB above full scale,
    // with every parameter, the curve and the "Mic"/"Line" switch changing at
    // random between blocks.
    juce::Random random (20261215);
    auto largest = 0.0f;

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int runIndex = 0; runIndex < 4; ++runIndex)
        {
            const int blockSizes[] { 32, 100, 256, 480, 1024 };
            const auto blockSize = blockSizes[random.nextInt (5)];
            SCOPED_TRACE (juce::String (rate) + " Hz, prepared for " + juce::String (blockSize) + ", run " +
                          juce::String (runIndex));

            Pair pair;
            for (int p = 0; p < ids::numParameters; ++p)
                pair.set ((ids::Index) p, randomValue ((ids::Index) p, random));
            pair.prepare (rate, blockSize);
            if (::testing::Test::HasFatalFailure())
                return;

            for (int done = 0; done < (int) (1.5 * rate);)
            {
                if (random.nextInt (4) == 0)
                {
                    const auto changes = 1 + random.nextInt (3);
                    for (int c = 0; c < changes; ++c)
                    {
                        const auto index = (ids::Index) random.nextInt (ids::numParameters);
                        pair.set (index, randomValue (index, random));
                    }
                }

                const auto length = 1 + random.nextInt (2 * blockSize);
                const float levels[] { 0.001f, 0.1f, 0.5f, 1.0f, 4.0f };
                const auto input = noise (2, length, random.nextInt64(), levels[random.nextInt (5)]);

                const auto difference = pair.process (input);
                largest = juce::jmax (largest, difference);
                ASSERT_LE (difference, 1.0e-5f) << "after " << done << " samples";
                done += length;
            }
        }
    }

    std::cout << "largest difference from the reference: " << largest << std::endl;
}

TEST (BrennickReference, CurvesAreTheLibrarysToTheBit)
{
    // The shaper at 192 kHz puts each sample straight through the curve: every
    // drive from the knob's travel and a few odd ones; inputs across and beyond
    // full scale, the bias point of "Valve" and its neighbours, and floats of
    // every size and sign (tiny, subnormal, huge, infinite, NaN) for every branch
    // of the exponential and the tanh.
    const auto bitsOf = [] (float x)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    };

    juce::Random random (4);
    std::vector<float> x;
    for (int i = 0; i < 4001; ++i)
        x.push_back (-3.0f + 6.0f * (float) i / 4000.0f);
    const auto q = Waveshaper::valveBias;
    for (const auto special : { q, std::nextafter (q, 0.0f), std::nextafter (q, -1.0f), 0.0f, -0.0f, 1.0e-30f,
                                -1.0e-30f, 50.0f, -50.0f, std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        x.push_back (special);
    while (x.size() < 8192)
    {
        const auto bits = (juce::uint32) random.nextInt();
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        x.push_back (value);
    }

    std::vector<float> drives;
    for (int knob = 0; knob <= 100; ++knob)
        drives.push_back (ids::driveForGain ((float) knob * 0.1f));
    for (const auto odd : { 0.001f, 0.5f, 1000.0f })
        drives.push_back (odd);

    int compared = 0;
    for (const auto type : { Waveshaper::solid, Waveshaper::valve })
    {
        for (const auto drive : drives)
        {
            Waveshaper shaper;
            shaper.setType ((float) type);
            shaper.setDrive (drive);
            shaper.prepare ({ 192000.0, (juce::uint32) x.size(), 1 });
            const auto reference = ReferenceCurve::forDrive (type, drive);

            auto y = x;
            auto* channel = y.data();
            juce::dsp::AudioBlock<float> block (&channel, 1, y.size());
            shaper.process (juce::dsp::ProcessContextReplacing<float> (block));

            for (size_t i = 0; i < x.size(); ++i)
            {
                const auto expected = reference.apply (x[i]);
                const auto matches = (std::isnan (expected) && std::isnan (y[i])) || bitsOf (expected) == bitsOf (y[i]);
                ASSERT_TRUE (matches) << (type == Waveshaper::solid ? "Solid" : "Valve") << ", drive " << drive
                                      << ", x " << x[i] << ": " << y[i] << " where the library gives " << expected;
                ++compared;
            }
        }
    }
    EXPECT_EQ (compared, 2 * 104 * 8192);
}

TEST (BrennickReference, CurvesKeepNaNAndLimitInfinity)
{
    // A NaN must come out as one (the processor then clears the block); an infinite
    // sample comes out as through the library's functions: the limit, or for
    // "Valve" at −∞ a NaN (∞ / ∞ on the way).
    const auto same = [] (float a, float b) { return (std::isnan (a) && std::isnan (b)) || a == b; };
    for (const auto type : { Waveshaper::solid, Waveshaper::valve })
    {
        Waveshaper shaper;
        shaper.setType ((float) type);
        shaper.setDrive (50.0f);
        shaper.prepare ({ 192000.0, 8, 1 });

        const auto inf = std::numeric_limits<float>::infinity();
        float samples[] { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.5f, 0.5f };
        float* channel = samples;
        juce::dsp::AudioBlock<float> block (&channel, 1, 5);
        shaper.process (juce::dsp::ProcessContextReplacing<float> (block));

        const auto reference = ReferenceCurve::forDrive (type, 50.0f);
        EXPECT_TRUE (std::isnan (samples[0]));
        EXPECT_PRED2 (same, samples[1], reference.apply (inf));
        EXPECT_PRED2 (same, samples[2], reference.apply (-inf));
    }
}
