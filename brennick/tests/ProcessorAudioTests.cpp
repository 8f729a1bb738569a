// The whole chain through processBlock: channel folding, the curves at their
// extremes, line level, the cabinet, the meter, long blocks and bad input.

#include "BrennickTestSupport.h"

using namespace brennick::testing;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 256;

// A processor with the given bus layout (input and output channel counts).
std::unique_ptr<BrennickAudioProcessor> processorWith (int inputs, int outputs)
{
    auto processor = std::make_unique<BrennickAudioProcessor>();
    const auto set = [] (int n)
    { return n == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (n); };
    EXPECT_TRUE (processor->setBusesLayout ({ { set (inputs) }, { set (outputs) } }));
    return processor;
}

float rms (const juce::AudioBuffer<float>& buffer, int channel, int start)
{
    return buffer.getRMSLevel (channel, start, buffer.getNumSamples() - start);
}
} // namespace

TEST (BrennickAudio, MonoInMonoOutMatchesStereoWithEqualChannels)
{
    auto mono = processorWith (1, 1);
    BrennickAudioProcessor stereo;
    prepareWithCabinet (*mono, rate, blockSize);
    prepareWithCabinet (stereo, rate, blockSize);

    const auto input = noise (1, 8192, 21);
    juce::AudioBuffer<float> both (2, 8192);
    both.copyFrom (0, 0, input, 0, 0, 8192);
    both.copyFrom (1, 0, input, 0, 0, 8192);

    const auto monoOut = processCopy (*mono, input, blockSize);
    const auto stereoOut = processCopy (stereo, both, blockSize);

    EXPECT_GT (rms (monoOut, 0, 0), 0.01f);
    EXPECT_EQ (maxDifference (monoOut, 0, stereoOut, 0), 0.0f);
    EXPECT_EQ (maxDifference (stereoOut, 0, stereoOut, 1), 0.0f);
}

TEST (BrennickAudio, OppositeChannelsCancel)
{
    BrennickAudioProcessor processor;
    prepareWithCabinet (processor, rate, blockSize);

    auto input = noise (2, 8192, 22);
    input.copyFrom (1, 0, input, 0, 0, 8192);
    input.applyGain (1, 0, 8192, -1.0f);

    const auto output = processCopy (processor, input, blockSize);
    EXPECT_EQ (output.getMagnitude (0, 8192), 0.0f);
    EXPECT_EQ (processor.getMeterLevel(), 0.0f);
}

TEST (BrennickAudio, ChannelsFoldIntoOneAndEveryOutputCarriesIt)
{
    struct Case
    {
        const char* what;
        int inputs, outputs;
        std::vector<float> weights; // of each input channel in the folded signal
    };

    // Three channels: the last is averaged in first.
    const Case cases[] {
        { "stereo", 2, 2, { 0.5f, 0.5f } },
        { "three channels", 3, 3, { 0.25f, 0.5f, 0.25f } },
        { "mono in, stereo out", 1, 2, { 1.0f } },
        { "stereo in, mono out", 2, 1, { 0.5f, 0.5f } },
        { "no input", 0, 2, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = processorWith (c.inputs, c.outputs);
        auto reference = processorWith (1, 1);
        prepareWithCabinet (*processor, rate, blockSize);
        prepareWithCabinet (*reference, rate, blockSize);

        const auto channels = juce::jmax (c.inputs, c.outputs);
        auto input = noise (channels, 4096, 23);

        juce::AudioBuffer<float> folded (1, 4096);
        folded.clear();
        for (int ch = 0; ch < c.inputs; ++ch)
            folded.addFrom (0, 0, input, ch, 0, 4096, c.weights[(size_t) ch]);

        // Output-only channels hold junk the host left there: it must not be heard.
        const auto output = processCopy (*processor, input, blockSize);
        const auto expected = processCopy (*reference, folded, blockSize);

        for (int ch = 0; ch < channels; ++ch)
            EXPECT_LE (maxDifference (output, ch, expected, 0), 1.0e-6f) << "channel " << ch;
    }
}

TEST (BrennickAudio, NoChannelsOrNoSamplesAreHarmless)
{
    BrennickAudioProcessor processor;
    juce::AudioBuffer<float> empty (0, 64);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi); // before preparation too

    // Unprepared, a block comes back silent rather than touching what is not built.
    auto unprepared = noise (2, 64, 24);
    processor.processBlock (unprepared, midi);
    EXPECT_EQ (unprepared.getMagnitude (0, 64), 0.0f);

    processor.prepareToPlay (rate, 64);
    processor.processBlock (empty, midi);
    juce::AudioBuffer<float> noSamples (2, 0);
    processor.processBlock (noSamples, midi);
}

TEST (BrennickAudio, SolidAtGainZeroIsSilentAndValveHalves)
{
    for (const auto type : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (type);
        BrennickAudioProcessor processor;
        setParameter (processor, ids::gain, 0.0f);
        setParameter (processor, ids::typeOfFunction, type);
        setParameter (processor, ids::isCabinetOn, 0.0f);
        prepareWithCabinet (processor, rate, blockSize);

        // A 1 kHz sine: far from the pre-emphasis notch at 50 Hz.
        juce::AudioBuffer<float> input (2, 8192);
        suite::testing::fillSine (input, 0, 1000.0, rate, 0.5f);
        suite::testing::fillSine (input, 1, 1000.0, rate, 0.5f);
        const auto output = processCopy (processor, input, blockSize);

        if (type == 0.0f)
        {
            EXPECT_EQ (output.getMagnitude (0, 8192), 0.0f);
            continue;
        }

        // Presence make-up 2 − (0.8 + 0.3 (1 − g_min) / (g_max − g_min)), what the
        // pre-emphasis leaves at 1 kHz of its cut at 50 Hz, the curve about one
        // half, then line level.
        const auto gMin = 0.01f, gMax = juce::Decibels::decibelsToGain (12.0f);
        const auto emphasis = magnitudeAt (processor.getDriveFilter().getCoefficients(), rate, 1000.0);
        EXPECT_LT (emphasis, 0.95);
        const auto expected = (2.0f - (0.8f + 0.3f * (1.0f - gMin) / (gMax - gMin))) * (float) emphasis * 0.5f * 0.35f;
        EXPECT_NEAR (rms (output, 0, 4096) / rms (input, 0, 4096), expected, 0.03f * expected);
    }
}

TEST (BrennickAudio, LineIsPointThreeFiveTimesTheChainBeforeIt)
{
    // The same settings through the blocks by hand, in the chain's order.
    const float presenceDb = 6.0f, knob = 7.5f, bassDb = -6.0f, midDb = 4.0f, trebleDb = 2.0f;

    BrennickAudioProcessor processor;
    setParameter (processor, ids::isCabinetOn, 0.0f);
    setParameter (processor, ids::typeOfFunction, 1.0f);
    setParameter (processor, ids::gain, knob);
    setParameter (processor, ids::presence, presenceDb);
    setParameter (processor, ids::bassGain, bassDb);
    setParameter (processor, ids::midGain, midDb);
    setParameter (processor, ids::trebleGain, trebleDb);
    setParameter (processor, ids::masterVolume, -3.0f);
    processor.prepareToPlay (rate, blockSize);

    PeakFilter presence, drive;
    Waveshaper shaper;
    ToneStack tone;
    // Each piece set before it is prepared, as the processor's are: they start there.
    presence.setFrequency (2500.0f);
    presence.setQ (0.707f);
    const auto g = juce::Decibels::decibelsToGain (presenceDb);
    presence.setGain (g);
    presence.prepare (rate);
    const auto compensation = BrennickParameters::presenceCompensationFor (g);

    // The knob snaps to its 0.01 grid on the way through the parameter.
    const auto a = BrennickParameters::driveForGain (rawValue (processor, ids::gain));
    const auto d = a - 0.01f;
    drive.setGain (0.01f + 6.99f * d / 199.99f);
    drive.setFrequency (50.0f + 2950.0f * d / 199.99f);
    drive.setQ (1.0f - 0.9f * d / 199.99f);
    drive.prepare (rate);
    shaper.setType (1.0f);
    shaper.setDrive (a);
    shaper.prepare ({ rate, (juce::uint32) blockSize, 1 });
    tone.setBandGain (juce::Decibels::decibelsToGain (rawValue (processor, ids::bassGain)), 0);
    tone.setBandGain (juce::Decibels::decibelsToGain (rawValue (processor, ids::midGain)), 1);
    tone.setBandGain (juce::Decibels::decibelsToGain (rawValue (processor, ids::trebleGain)), 2);
    tone.prepare (rate);

    const auto input = noise (2, 4096, 25, 0.3f);
    const auto output = processCopy (processor, input, blockSize);

    juce::AudioBuffer<float> before (1, 4096);
    before.copyFrom (0, 0, input, 0, 0, 4096);
    before.addFrom (0, 0, input, 1, 0, 4096);
    before.applyGain (0.5f);
    for (int start = 0; start < 4096; start += blockSize)
    {
        auto* samples = before.getWritePointer (0, start);
        presence.process (samples, blockSize);
        juce::FloatVectorOperations::multiply (samples, compensation, blockSize);
        drive.process (samples, blockSize);
        juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) blockSize);
        shaper.process (juce::dsp::ProcessContextReplacing<float> (block));
        tone.process (samples, blockSize);
    }

    // Then the line level, the line's coupling and the master volume.
    before.applyGain (0.35f);
    DcBlocker coupling;
    coupling.prepare (rate);
    coupling.process (before.getWritePointer (0), blockSize); // primed as the processor's, on its first block
    coupling.process (before.getWritePointer (0, blockSize), 4096 - blockSize);
    before.applyGain (juce::Decibels::decibelsToGain (-3.0f));
    EXPECT_GT (rms (before, 0, 0), 0.01f);
    EXPECT_LE (maxDifference (output, 0, before, 0), 1.0e-6f);
    EXPECT_LE (maxDifference (output, 1, before, 0), 1.0e-6f);
}

TEST (BrennickAudio, MicShapesWithTheCabinet)
{
    // A linear chain (a curve number that passes the sample) with "Mic" and with
    // "Line": their ratio is the cabinet alone, as the framework normalised it.
    std::array<juce::AudioBuffer<float>, 2> responses;
    for (int mic = 0; mic < 2; ++mic)
    {
        BrennickAudioProcessor processor;
        processor.parameterChanged ("typeOfFunction", 2.0f);
        setParameter (processor, ids::isCabinetOn, (float) mic);
        prepareWithCabinet (processor, rate, 512);

        juce::AudioBuffer<float> impulse (2, 16384);
        suite::testing::fillImpulse (impulse, 0, 0, 0.1f);
        suite::testing::fillImpulse (impulse, 1, 0, 0.1f);
        responses[(size_t) mic] = processCopy (processor, impulse, 512);
    }

    const auto bandLevel = [&] (int which, double low, double high)
    {
        // Mean power over the DFT bins of a band, by direct summation.
        const auto& r = responses[(size_t) which];
        const auto n = r.getNumSamples();
        double sum = 0.0;
        int bins = 0;
        for (auto bin = (int) std::ceil (low * n / rate); bin <= (int) (high * n / rate); ++bin, ++bins)
        {
            std::complex<double> x;
            const auto w = juce::MathConstants<double>::twoPi * bin / n;
            for (int i = 0; i < n; ++i)
                x += (double) r.getSample (0, i) * std::polar (1.0, -w * i);
            sum += std::norm (x);
        }
        return 10.0 * std::log10 (sum / bins);
    };

    const auto cabinet = [&] (double centre)
    {
        const auto low = centre / std::pow (2.0, 1.0 / 6.0), high = centre * std::pow (2.0, 1.0 / 6.0);
        return bandLevel (1, low, high) - bandLevel (0, low, high);
    };

    double bandSum = 0.0;
    const double band[] { 250.0, 500.0, 1000.0, 2000.0, 4000.0 };
    for (const auto f : band)
        bandSum += cabinet (f);
    const auto bandMean = bandSum / 5.0;

    for (const auto f : band)
        EXPECT_NEAR (cabinet (f), bandMean, 5.0) << f << " Hz";
    EXPECT_LT (cabinet (50.0), bandMean - 12.0);
    EXPECT_LT (cabinet (8000.0), bandMean - 15.0);
}

TEST (BrennickAudio, MeterHalvesInOneSecond)
{
    BrennickAudioProcessor processor;
    prepareWithCabinet (processor, rate, 512);
    EXPECT_NEAR (processor.getMeterDecay(), 0.99198f, 1.0e-5f);

    auto loud = noise (2, 512, 26, 0.9f);
    process (processor, loud);
    const auto held = processor.getMeterLevel();
    EXPECT_FLOAT_EQ (held, loud.getMagnitude (0, 0, 512));

    // Silence: the cabinet's tail rings out in the first blocks, then the level
    // falls by the decay factor per block.
    juce::AudioBuffer<float> silence (2, 512);
    float level = held;
    const auto blocksPerSecond = rate / 512.0;
    int blocks = 0;
    for (; blocks < (int) blocksPerSecond; ++blocks)
    {
        silence.clear();
        process (processor, silence);
        const auto now = processor.getMeterLevel();
        EXPECT_FLOAT_EQ (now, juce::jmax (silence.getMagnitude (0, 0, 512), level * processor.getMeterDecay()));
        level = now;
    }

    // 86 blocks are just under one second: a shade above half, and one block more
    // brings it below.
    EXPECT_GT (level, 0.5f * held);
    EXPECT_LT (level, 0.5f * held / processor.getMeterDecay());
    silence.clear();
    process (processor, silence);
    EXPECT_LT (processor.getMeterLevel(), 0.5f * held);
}

TEST (BrennickAudio, MeterHalvesInOneSecondWhateverTheBlockSize)
{
    // A host may call with blocks smaller or larger than it prepared for: the held
    // level falls by the samples each block really holds. The blocks played divide
    // one second.
    struct Case
    {
        int prepared, played;
    };

    for (const auto& c : { Case { 2048, 147 }, Case { 441, 4410 }, Case { 441, 441 } })
    {
        SCOPED_TRACE ("prepared " + juce::String (c.prepared) + ", played " + juce::String (c.played));
        BrennickAudioProcessor processor;
        prepareWithCabinet (processor, rate, c.prepared);

        processCopy (processor, noise (2, 8820, 26, 0.9f), c.played);
        const auto held = processor.getMeterLevel();
        EXPECT_GT (held, 0.01f);

        // One second of silence: each block takes the level down by 2^(-n / rate),
        // unless the cabinet's tail in it is louder, which it is not here.
        const auto perBlock = (float) std::pow (0.5, c.played / rate);
        juce::AudioBuffer<float> silence (2, c.played);
        float level = held;
        for (int done = 0; done < (int) rate; done += c.played)
        {
            silence.clear();
            process (processor, silence);
            const auto now = processor.getMeterLevel();
            ASSERT_FLOAT_EQ (now, juce::jmax (silence.getMagnitude (0, 0, c.played), level * perBlock)) << done;
            level = now;
        }
        EXPECT_NEAR (level, 0.5f * held, 0.001f * held);
    }
}

TEST (BrennickAudio, MicAfterLineStartsFromSilence)
{
    // Mic on noise, Line on noise, a second of silence, Mic again: the cabinet must
    // not play what it heard before the switch.
    for (const auto block : { 64, 512 })
    {
        SCOPED_TRACE (block);
        BrennickAudioProcessor processor;
        prepareWithCabinet (processor, rate, block);

        auto run = [&] (juce::AudioBuffer<float> input) { return processCopy (processor, input, block); };

        EXPECT_GT (rms (run (noise (2, 8192, 31, 0.9f)), 0, 0), 0.01f);
        setParameter (processor, ids::isCabinetOn, 0.0f);
        EXPECT_GT (rms (run (noise (2, 2048, 32, 0.9f)), 0, 0), 0.01f);

        juce::AudioBuffer<float> silence (2, (int) rate);
        silence.clear();
        EXPECT_EQ (run (silence).getMagnitude (silence.getNumSamples() - 4096, 4096), 0.0f)
            << "the line path has gone quiet";

        setParameter (processor, ids::isCabinetOn, 1.0f);
        const auto after = run (silence);
        EXPECT_EQ (after.getMagnitude (0, 0, after.getNumSamples()), 0.0f);
        EXPECT_EQ (after.getMagnitude (1, 0, after.getNumSamples()), 0.0f);
    }
}

TEST (BrennickAudio, LineAndMicCrossFadeOverTenMilliseconds)
{
    // Three processors on the same input: always "Mic", always "Line", and one that
    // switches from "Mic" to "Line" at sample 4096 and back at 16384. Around a
    // switch the output is a blend w·mic + (1 − w)·line, w gliding between 0 and
    // 1 in about 10 ms; outside the glides it is the one path exactly.
    BrennickAudioProcessor mic, line, switched;
    setParameter (line, ids::isCabinetOn, 0.0f);
    for (auto* p : { &mic, &line, &switched })
        prepareWithCabinet (*p, rate, blockSize);

    const auto input = noise (2, 24576, 33, 0.5f);
    juce::AudioBuffer<float> outputs[3];
    int index = 0;
    for (auto* p : { &mic, &line })
        outputs[index++] = processCopy (*p, input, blockSize);

    juce::AudioBuffer<float> got (2, input.getNumSamples());
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        if (start == 4096)
            setParameter (switched, ids::isCabinetOn, 0.0f);
        if (start == 16384)
            setParameter (switched, ids::isCabinetOn, 1.0f);

        juce::AudioBuffer<float> slice (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            slice.copyFrom (ch, 0, input, ch, start, blockSize);
        process (switched, slice);
        for (int ch = 0; ch < 2; ++ch)
            got.copyFrom (ch, start, slice, ch, 0, blockSize);
    }

    const auto& wet = outputs[0];
    const auto& dry = outputs[1];
    const auto fade = (int) (0.01 * rate);

    // Mic to line: the cabinet heard the same input as the "Mic" processor.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (got.getSample (0, i), wet.getSample (0, i)) << i;

    float previousWeight = 1.0f;
    int weights = 0;
    for (int i = 4096; i < 4096 + fade; ++i)
    {
        const auto a = wet.getSample (0, i), b = dry.getSample (0, i), y = got.getSample (0, i);
        if (std::abs (a - b) < 0.05f)
            continue;
        const auto w = (y - b) / (a - b);
        ASSERT_LE (w, previousWeight + 1.0e-3f) << i;
        ASSERT_GE (w, -1.0e-3f) << i;
        previousWeight = w;
        ++weights;
    }
    EXPECT_GT (weights, fade / 4);
    EXPECT_LT (std::abs (got.getSample (0, 4096) - wet.getSample (0, 4096)),
               0.05f * std::abs (wet.getSample (0, 4096) - dry.getSample (0, 4096)) + 1.0e-4f)
        << "the first sample is still almost all cabinet";

    for (int i = 4096 + fade; i < 16384; ++i)
        ASSERT_EQ (got.getSample (0, i), dry.getSample (0, i)) << i;

    // Line to mic: the line signal fades out while the cabinet, started afresh,
    // fades in, so the first sample after the switch is still almost all line.
    EXPECT_LT (std::abs (got.getSample (0, 16384) - dry.getSample (0, 16384)), 0.02f);

    // Once the cabinet's response has run through fresh input, it sounds like the
    // processor that never left "Mic".
    const auto settled = 16384 + juce::nextPowerOfTwo (switched.getCabinetResponseLength()) + blockSize;
    EXPECT_LE (suite::testing::maxAbsDifference (got.getReadPointer (0, settled), wet.getReadPointer (0, settled),
                                                 got.getNumSamples() - settled),
               1.0e-5f);
    EXPECT_EQ (maxDifference (got, 0, got, 1), 0.0f);
}

TEST (BrennickAudio, TailIsTheCabinetResponseWhileMicIsOn)
{
    for (const auto sampleRate : { 44100.0, 96000.0 })
    {
        BrennickAudioProcessor processor;
        prepareWithCabinet (processor, sampleRate, blockSize);

        // The response in use, resampled to the processing rate, fits in the tail.
        const auto responseSeconds = processor.getCabinetResponseLength() / sampleRate;
        EXPECT_GE (processor.getTailLengthSeconds(), responseSeconds) << sampleRate;
        EXPECT_NEAR (processor.getTailLengthSeconds(), 8192.0 / 44100.0, 1.0e-9) << sampleRate;

        setParameter (processor, ids::isCabinetOn, 0.0f);
        EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
        setParameter (processor, ids::isCabinetOn, 1.0f);
        EXPECT_NEAR (processor.getTailLengthSeconds(), 8192.0 / 44100.0, 1.0e-9);
    }
}

TEST (BrennickAudio, LongBlocksRunInPreparedSlices)
{
    BrennickAudioProcessor sliced, stepped;
    for (auto* p : { &sliced, &stepped })
    {
        setParameter (*p, ids::typeOfFunction, 1.0f);
        prepareWithCabinet (*p, rate, 64);
    }

    const auto input = noise (2, 3000, 27);
    const auto whole = processCopy (sliced, input, 3000);
    const auto inSteps = processCopy (stepped, input, 64);
    EXPECT_GT (rms (whole, 0, 0), 0.01f);
    EXPECT_LE (maxDifference (whole, 0, inSteps, 0), 1.0e-6f);
    EXPECT_LE (maxDifference (whole, 1, inSteps, 1), 1.0e-6f);
}

TEST (BrennickAudio, RecoversFromNonFiniteInputAtTheNextBlock)
{
    struct Case
    {
        const char* what;
        float value;
    };

    const Case cases[] {
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "+infinity", std::numeric_limits<float>::infinity() },
        { "-infinity", -std::numeric_limits<float>::infinity() },
        { "overflow on the way", 3.0e38f },
    };

    for (const auto mic : { true, false })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (mic ? ", Mic" : ", Line"));

            // One processor gets a bad sample in block 3; a fresh one starts on the
            // input that follows that block.
            BrennickAudioProcessor hit, fresh;
            for (auto* p : { &hit, &fresh })
            {
                setParameter (*p, ids::isCabinetOn, mic ? 1.0f : 0.0f);
                setParameter (*p, ids::typeOfFunction, 1.0f);
                prepareWithCabinet (*p, rate, blockSize);
            }

            auto input = noise (2, 10 * blockSize, 28);
            input.setSample (0, 3 * blockSize + 17, c.value);
            const auto output = processCopy (hit, input, blockSize);

            ASSERT_TRUE (isFinite (output));
            EXPECT_EQ (output.getMagnitude (3 * blockSize, blockSize), 0.0f) << "the bad block goes out silent";
            EXPECT_TRUE (std::isfinite (hit.getMeterLevel()));

            juce::AudioBuffer<float> after (2, 6 * blockSize);
            for (int ch = 0; ch < 2; ++ch)
                after.copyFrom (ch, 0, input, ch, 4 * blockSize, 6 * blockSize);
            const auto expected = processCopy (fresh, after, blockSize);

            juce::AudioBuffer<float> got (2, 6 * blockSize);
            for (int ch = 0; ch < 2; ++ch)
                got.copyFrom (ch, 0, output, ch, 4 * blockSize, 6 * blockSize);
            EXPECT_GT (rms (got, 0, 0), 0.01f);
            EXPECT_LE (maxDifference (got, 0, expected, 0), 1.0e-5f) << "the block after sounds like a fresh start";
        }
    }
}

// Bypassed, the amplifier plays its dry input late by exactly the latency it reports,
// so a host that compensates keeps the track in time; switched on and off in the
// middle of a run, at any block length (longer than prepared too), the bypassed
// stretches continue the input without a gap or a stale stretch.
TEST (BrennickAudio, BypassedPlaysTheDryInputLateByTheLatency)
{
    for (const auto blockLength : { 1, 61, 256, 1000 })
    {
        SCOPED_TRACE (blockLength);
        BrennickAudioProcessor processor;
        prepareWithCabinet (processor, rate, blockSize);
        const auto latency = processor.getLatencySamples();
        ASSERT_GT (latency, 0);

        const auto input = noise (2, 12000, 31);
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        for (int start = 0, index = 0; start < output.getNumSamples(); start += blockLength, ++index)
        {
            const auto n = juce::jmin (blockLength, output.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
            // Bypassed for the first 4000 samples and from 8000 on.
            if (start < 4000 || start >= 8000)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }

        const auto bypassedStretch = [&] (int from, int to)
        {
            float largest = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = from; i < to; ++i)
                {
                    const auto expected = i >= latency ? input.getSample (ch, i - latency) : 0.0f;
                    largest = juce::jmax (largest, std::abs (output.getSample (ch, i) - expected));
                }
            return largest;
        };
        const auto firstSwitch = (3999 / blockLength + 1) * blockLength;
        const auto secondSwitch = ((7999) / blockLength + 1) * blockLength;
        EXPECT_EQ (bypassedStretch (0, juce::jmin (firstSwitch, 12000)), 0.0f);
        EXPECT_EQ (bypassedStretch (juce::jmin (secondSwitch, 12000), 12000), 0.0f);
    }
}

// The "Valve" curve's asymmetry leaves an offset the line output's coupling removes:
// for either curve at any drive, a 1 kHz tone at −6 dBFS comes out of "Line" with its
// mean at least 50 dB below its RMS once 0.2 s have passed.
TEST (BrennickAudio, LineOutputCarriesNoOffset)
{
    constexpr double rate48 = 48000.0;
    for (const auto curve : { 0.0f, 1.0f })
        for (const auto gain : { 0.5f, 2.0f, 5.0f, 7.5f, 10.0f })
        {
            SCOPED_TRACE ("curve " + std::to_string (curve) + ", gain " + std::to_string (gain));
            BrennickAudioProcessor processor;
            setParameter (processor, ids::isCabinetOn, 0.0f);
            setParameter (processor, ids::typeOfFunction, curve);
            setParameter (processor, ids::gain, gain);
            processor.prepareToPlay (rate48, blockSize);

            juce::AudioBuffer<float> input (2, (int) rate48);
            for (int ch = 0; ch < 2; ++ch)
                suite::testing::fillSine (input, ch, 1000.0, rate48, 0.5f);
            const auto output = processCopy (processor, input, blockSize);

            const auto from = (int) (0.2 * rate48), length = output.getNumSamples() - from;
            double sum = 0.0;
            for (int i = from; i < output.getNumSamples(); ++i)
                sum += output.getSample (0, i);
            const auto mean = std::abs (sum / length);
            const auto level = (double) output.getRMSLevel (0, from, length);
            ASSERT_GT (level, 1.0e-4);
            EXPECT_LT (juce::Decibels::gainToDecibels (mean / level), -50.0) << "mean " << mean << ", RMS " << level;
        }
}

// The cabinet is as loud at every device rate as at its response's own (44.1 kHz):
// "Mic" at the defaults, a 1 kHz tone at −18 dBFS, within 0.2 dB.
TEST (BrennickAudio, CabinetLevelDoesNotDependOnTheRate)
{
    const auto levelAt = [] (double sampleRate)
    {
        BrennickAudioProcessor processor;
        prepareWithCabinet (processor, sampleRate, blockSize);
        juce::AudioBuffer<float> input (2, (int) sampleRate);
        for (int ch = 0; ch < 2; ++ch)
            suite::testing::fillSine (input, ch, 1000.0, sampleRate, juce::Decibels::decibelsToGain (-18.0f));
        const auto output = processCopy (processor, input, blockSize);
        const auto from = (int) (0.3 * sampleRate);
        return juce::Decibels::gainToDecibels (output.getRMSLevel (0, from, output.getNumSamples() - from));
    };

    const auto reference = levelAt (44100.0);
    for (const auto sampleRate : { 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        EXPECT_NEAR (levelAt (sampleRate), reference, 0.2f) << sampleRate;
}
