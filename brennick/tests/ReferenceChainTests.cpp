// The processor against plain references of the same chain built from the
// framework's own pieces: its half-band FIR oversampler, its convolution (loading
// the embedded response on its background thread), and the curves evaluated one
// sample at a time with the maths library or as the shaper evaluates them. Long
// random runs at the usual device rates, the same latency, and the curves within
// a millionth of the library's.

#include "BrennickTestSupport.h"

#include <BrennickBinaryData.h>
#include <chrono>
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
    void setType (float value) noexcept { type = value; }
    // The processor's own curve in place of the library's, sample for sample.
    void useTheShapersCurves() noexcept { shapersCurves = true; }

    void prepare (double sampleRate, int maximumBlockSize)
    {
        const auto factor = juce::jmax (1, juce::roundToInt (192000.0 / sampleRate));
        const auto order = (size_t) std::floor (std::log2 ((double) factor));
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) 1, order, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        oversampler->initProcessing ((size_t) maximumBlockSize);
        oversampler->reset();
        drive.reset (factor * sampleRate, 0.01f);
    }

    void reset() noexcept { oversampler->reset(); }
    float getLatencyInSamples() const noexcept { return oversampler->getLatencyInSamples(); }

    void process (float* samples, int numSamples) noexcept
    {
        juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) numSamples);
        auto up = oversampler->processSamplesUp (block);
        const auto t = std::abs (type) < 1.0e9f ? (int) type : -1;
        auto* oversampled = up.getChannelPointer (0);

        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            const auto a = drive.isSmoothing() ? drive.getNextValue() : drive.getCurrentValue();
            oversampled[i] = shapersCurves ? Waveshaper::shape (oversampled[i], t, a)
                                           : ReferenceCurve::forDrive (t, a).apply (oversampled[i]);
        }

        oversampler->processSamplesDown (block);
    }

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::SmoothedValue<float> drive { 0.01f };
    float type = 0.0f;
    bool shapersCurves = false;
};

// The amplifier's chain as the processor runs it, with the reference waveshaper
// and the framework's convolution; parameters take effect when set.
class ReferenceAmp
{
public:
    ReferenceAmp()
    {
        cabinet.loadImpulseResponse (BrennickBinaryData::cabinet_ir_wav, (size_t) BrennickBinaryData::cabinet_ir_wavSize,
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

            case ids::typeOfFunction: waveshaper.setType (x); break;
            case ids::isCabinetOn: cabinetOn = x > 0.5f; break;
            case ids::bassGain: toneStack.setBandGain (juce::Decibels::decibelsToGain (x), 0); break;
            case ids::midGain: toneStack.setBandGain (juce::Decibels::decibelsToGain (x), 1); break;
            case ids::trebleGain: toneStack.setBandGain (juce::Decibels::decibelsToGain (x), 2); break;

            case ids::presence:
            {
                const auto g = juce::Decibels::decibelsToGain (x);
                presenceFilter.setGain (g);
                presenceCompensation = ids::presenceCompensationFor (g);
                break;
            }

            default: break;
        }
    }

    void prepare (double sampleRate, int blockSize)
    {
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 1 };
        driveFilter.prepare (sampleRate);
        waveshaper.prepare (sampleRate, blockSize);
        cabinet.prepare (spec);
        masterGain.prepare (spec);
        toneStack.prepare (sampleRate);
        presenceFilter.prepare (sampleRate);
        presenceFilter.setFrequency (2500.0f);
        presenceFilter.setQ (0.707f);
        fade.setSize (1, blockSize);
        cabinetMix.reset (sampleRate, BrennickAudioProcessor::cabinetFadeSeconds);
        cabinetMix.setCurrentAndTargetValue (cabinetOn ? 1.0f : 0.0f);
        preparedBlockSize = blockSize;
    }

    void useTheShapersCurves() noexcept { waveshaper.useTheShapersCurves(); }

    // Moves every sample out of the waveshaper by one unit in the last place.
    void nudgeTheCurve() noexcept { curveNudge = 1.0f + std::numeric_limits<float>::epsilon(); }

    int getLatencySamples() const noexcept { return juce::roundToInt (waveshaper.getLatencyInSamples()); }
    float getWaveshaperLatency() const noexcept { return waveshaper.getLatencyInSamples(); }
    int getCabinetResponseLength() const noexcept { return cabinet.getCurrentIRSize(); }

    void process (juce::AudioBuffer<float>& buffer) noexcept
    {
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
        if (presenceCompensation != 1.0f)
            juce::FloatVectorOperations::multiply (samples, presenceCompensation, numSamples);
        driveFilter.process (samples, numSamples);
        waveshaper.process (samples, numSamples);
        if (curveNudge != 1.0f)
            juce::FloatVectorOperations::multiply (samples, curveNudge, numSamples);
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
                cabinet.process (context);
            else
                juce::FloatVectorOperations::multiply (samples, BrennickAudioProcessor::lineLevel, numSamples);
        }
        else
        {
            auto* line = fade.getWritePointer (0);
            juce::FloatVectorOperations::multiply (line, samples, BrennickAudioProcessor::lineLevel, numSamples);
            cabinet.process (context);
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
    bool cabinetOn = true;
    ToneStack toneStack;
    juce::dsp::Gain<float> masterGain;
    float presenceCompensation = 1.0f;
    juce::SmoothedValue<float> cabinetMix { 1.0f };
    juce::AudioBuffer<float> fade;
    int preparedBlockSize = 0;
    float curveNudge = 1.0f;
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

// The processor beside three references. "framework" is the chain on the
// framework's oversampler and convolution with the processor's own curves: it
// must agree to 1e-5 everywhere. "today" has the library's curves as well; its
// twin "nudged" has them one unit in the last place louder, which shows how far
// today's chain moves by itself when its curves move by the least possible step:
// the tone stack's shelves and peaks, boosted at a high rate, lift their own
// rounding noise far above the last place of the curves.
struct Chains
{
    BrennickAudioProcessor processor;
    ReferenceAmp framework, today, nudged;

    // The references start from the parameters' defaults, as the processor does.
    Chains()
    {
        for (int p = 0; p < ids::numParameters; ++p)
        {
            const auto value = processor.getParameterTree().getRawParameterValue (ids::paramIDs[p])->load();
            for (auto* reference : references())
                reference->set (p, value);
        }
        framework.useTheShapersCurves();
        nudged.nudgeTheCurve();
    }

    std::array<ReferenceAmp*, 3> references() { return { &framework, &today, &nudged }; }

    void set (ids::Index index, float value)
    {
        processor.parameterChanged (ids::paramIDs[index], value);
        for (auto* reference : references())
            reference->set (index, value);
    }

    struct Differences
    {
        float fromFramework = 0.0f; // the processor against "framework"
        float fromToday = 0.0f;     // the processor against "today"
        float todayItself = 0.0f;   // "nudged" against "today"

        void takeLarger (const Differences& other)
        {
            fromFramework = juce::jmax (fromFramework, other.fromFramework);
            fromToday = juce::jmax (fromToday, other.fromToday);
            todayItself = juce::jmax (todayItself, other.todayItself);
        }
    };

    // Both channels of one block of the input through all four.
    Differences process (const juce::AudioBuffer<float>& input)
    {
        // Copied sample by sample: a buffer copied while flagged clear would carry
        // whatever its fresh memory held.
        const auto n = input.getNumSamples();
        std::array<juce::AudioBuffer<float>, 4> outputs;
        for (auto& output : outputs)
        {
            output.setSize (2, n);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy (output.getWritePointer (ch), input.getReadPointer (ch), n);
        }

        brennick::testing::process (processor, outputs[0]);
        framework.process (outputs[1]);
        today.process (outputs[2]);
        nudged.process (outputs[3]);

        const auto largest = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
        { return juce::jmax (maxDifference (a, 0, b, 0), maxDifference (a, 1, b, 1)); };
        return { largest (outputs[0], outputs[1]), largest (outputs[0], outputs[2]), largest (outputs[3], outputs[2]) };
    }

    // Prepares all four, waits for the references' cabinets to load from the
    // framework's thread, and lets their 50 ms cross-fade to the loaded response
    // run out on silence, which all hear.
    void prepare (double sampleRate, int blockSize)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        for (auto* reference : references())
            reference->prepare (sampleRate, blockSize);

        const auto loaded = [this]
        {
            for (auto* reference : references())
                if (reference->getCabinetResponseLength() <= 1)
                    return false;
            return true;
        };

        auto silence = silent (1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! loaded())
        {
            ASSERT_LT (std::chrono::steady_clock::now(), deadline) << "the cabinet response never loaded";
            ASSERT_EQ (process (silence).fromToday, 0.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        silence = silent (blockSize);
        for (int done = 0; done < (int) (0.1 * sampleRate); done += blockSize)
            ASSERT_EQ (process (silence).fromToday, 0.0f);
    }
};
} // namespace

TEST (BrennickReference, ReportsTheSameLatencyAndCabinet)
{
    for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Chains chains;
        chains.prepare (rate, 256);
        EXPECT_EQ (chains.processor.getWaveshaper().getLatencyInSamples(), chains.today.getWaveshaperLatency());
        EXPECT_EQ (chains.processor.getLatencySamples(), chains.today.getLatencySamples());
        EXPECT_EQ (chains.processor.getCabinetResponseLength(), chains.today.getCabinetResponseLength());
    }
}

TEST (BrennickReference, LongRandomRunsSoundTheSame)
{
    // Per rate: a few runs, each prepared for its own block size and starting from
    // random settings, then blocks of random length (up to twice the prepared
    // size) of noise at random levels, from far below to 12 dB above full scale,
    // with every parameter, the curve and the "Mic"/"Line" switch changing at
    // random between blocks.
    //
    // Against the framework's oversampler and convolution every block stays within
    // 1e-5. Against today's chain, curves and all, each run stays within 1e-5 or,
    // where today's chain itself strays further when its curves move by one
    // place, within four times that: the curves here sit up to a few places from
    // the library's, and the chain carries any such step on alike.
    juce::Random random (20261215);
    Chains::Differences largest;
    int runsBeyond = 0, runs = 0;

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int runIndex = 0; runIndex < 4; ++runIndex)
        {
            const int blockSizes[] { 32, 100, 256, 480, 1024 };
            const auto blockSize = blockSizes[random.nextInt (5)];
            SCOPED_TRACE (juce::String (rate) + " Hz, prepared for " + juce::String (blockSize) + ", run "
                          + juce::String (runIndex));

            Chains chains;
            for (int p = 0; p < ids::numParameters; ++p)
                chains.set ((ids::Index) p, randomValue ((ids::Index) p, random));
            chains.prepare (rate, blockSize);
            if (::testing::Test::HasFatalFailure())
                return;

            Chains::Differences run;
            for (int done = 0; done < (int) (1.5 * rate);)
            {
                if (random.nextInt (4) == 0)
                {
                    const auto changes = 1 + random.nextInt (3);
                    for (int c = 0; c < changes; ++c)
                    {
                        const auto index = (ids::Index) random.nextInt (ids::numParameters);
                        chains.set (index, randomValue (index, random));
                    }
                }

                const auto length = 1 + random.nextInt (2 * blockSize);
                const float levels[] { 0.001f, 0.1f, 0.5f, 1.0f, 4.0f };
                const auto input = noise (2, length, random.nextInt64(), levels[random.nextInt (5)]);

                const auto block = chains.process (input);
                ASSERT_LE (block.fromFramework, 1.0e-5f) << "after " << done << " samples";
                run.takeLarger (block);
                done += length;
            }

            EXPECT_LE (run.fromToday, juce::jmax (1.0e-5f, 4.0f * run.todayItself))
                << "today's chain itself strayed by " << run.todayItself;
            ++runs;
            if (run.fromToday > 1.0e-5f)
                ++runsBeyond;
            largest.takeLarger (run);
        }
    }

    std::cout << "largest difference from the framework's pieces: " << largest.fromFramework
              << "; from today's chain: " << largest.fromToday << " (beyond 1e-5 in " << runsBeyond << " of " << runs
              << " runs); today's chain against itself with its curves one place louder: " << largest.todayItself
              << std::endl;
}

TEST (BrennickReference, CurvesStayWithinAMillionthOfTheLibrarys)
{
    // The shaper at 192 kHz puts each sample straight through the curve: every
    // drive from the knob's travel, inputs across and beyond full scale, with the
    // bias point of "Valve" and its neighbours.
    auto largest = 0.0;
    for (const auto type : { Waveshaper::solid, Waveshaper::valve })
    {
        for (int knob = 0; knob <= 100; ++knob)
        {
            const auto drive = ids::driveForGain ((float) knob * 0.1f);
            Waveshaper shaper;
            shaper.setType ((float) type);
            shaper.setDrive (drive);
            shaper.prepare ({ 192000.0, 4096, 1 });
            const auto reference = ReferenceCurve::forDrive (type, drive);

            std::vector<float> x;
            for (int i = 0; i < 4096 - 8; ++i)
                x.push_back (-3.0f + 6.0f * (float) i / 4087.0f);
            const auto q = Waveshaper::valveBias;
            for (const auto near : { q, std::nextafter (q, 0.0f), std::nextafter (q, -1.0f), 0.0f, 1.0e-30f,
                                     -1.0e-30f, 50.0f, -50.0f })
                x.push_back (near);

            auto y = x;
            auto* channel = y.data();
            juce::dsp::AudioBlock<float> block (&channel, 1, y.size());
            shaper.process (juce::dsp::ProcessContextReplacing<float> (block));

            for (size_t i = 0; i < x.size(); ++i)
            {
                const auto expected = reference.apply (x[i]);
                largest = juce::jmax (largest, (double) std::abs (y[i] - expected));
                ASSERT_NEAR (y[i], expected, 1.0e-6) << (type == Waveshaper::solid ? "Solid" : "Valve")
                                                      << ", drive " << drive << ", x " << x[i];
            }
        }
    }
    std::cout << "largest curve difference: " << largest << std::endl;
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

