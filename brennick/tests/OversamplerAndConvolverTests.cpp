// The half-band oversampler against the framework's, and the partitioned
// convolution against the sum that defines it, each on its own.

#include "BrennickTestSupport.h"
#include "HalfBandOversampler.h"
#include "PartitionedConvolver.h"

using namespace brennick::testing;

TEST (BrennickOversampler, MatchesTheFrameworksSampleForSample)
{
    // Every order the waveshaper uses and one more, one and two channels, blocks
    // of random length up to the prepared one: the same latency and the same
    // samples both ways, to the bit (the same taps summed in the same order).
    juce::Random random (77);
    for (int order = 0; order <= 3; ++order)
    {
        for (const auto channels : { 1, 2 })
        {
            SCOPED_TRACE ("order " + juce::String (order) + ", " + juce::String (channels) + " channels");
            const auto maxBlock = 64 + random.nextInt (200);

            HalfBandOversampler ours;
            ours.prepare (channels, order, maxBlock);
            juce::dsp::Oversampling<float> theirs ((size_t) channels, (size_t) order,
                                                   juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true,
                                                   true);
            theirs.initProcessing ((size_t) maxBlock);
            theirs.reset();

            EXPECT_EQ (ours.getFactor(), (int) theirs.getOversamplingFactor());
            EXPECT_EQ (ours.getLatencyInSamples(), theirs.getLatencyInSamples());

            for (int block = 0; block < 60; ++block)
            {
                const auto n = 1 + random.nextInt (maxBlock);
                auto input = noise (channels, n, 1000 + block, 0.8f);
                juce::AudioBuffer<float> expected (input);

                // Both bend their oversampled samples the same way in between, so
                // the way down is checked on a signal of its own.
                juce::dsp::AudioBlock<float> view (expected);
                auto up = theirs.processSamplesUp (view);
                for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
                    for (size_t i = 0; i < up.getNumSamples(); ++i)
                        up.setSample ((int) ch, (int) i, std::sin (3.0f * up.getSample ((int) ch, (int) i)));
                theirs.processSamplesDown (view);

                for (int ch = 0; ch < channels; ++ch)
                {
                    auto* samples = input.getWritePointer (ch);
                    auto* oversampled = ours.processUp (ch, samples, n);
                    for (int i = 0; i < n * ours.getFactor(); ++i)
                        oversampled[i] = std::sin (3.0f * oversampled[i]);
                    ours.processDown (ch, samples, n);
                }

                ASSERT_EQ (maxDifference (input, expected), 0.0f) << "block " << block << " of " << n;
            }
        }
    }
}

TEST (BrennickConvolver, IsTheConvolutionSumWhateverTheBlocks)
{
    // Responses shorter than a partition, a whole number of them and a ragged
    // length; blocks of random length up to three partitions; a reset midway
    // starts again from silence.
    juce::Random random (3);
    for (const auto length : { 1, 37, 512, 1000 })
    {
        for (const auto maximumBlock : { 1, 64, 100, 256 })
        {
            SCOPED_TRACE (juce::String (length) + " taps, blocks up to " + juce::String (maximumBlock));
            std::vector<float> response ((size_t) length);
            for (auto& h : response)
                h = random.nextFloat() * 2.0f - 1.0f;

            PartitionedConvolver convolver;
            convolver.prepare (response.data(), length, maximumBlock);
            EXPECT_EQ (convolver.getResponseLength(), length);

            std::vector<float> history;
            auto worst = 0.0, scale = 0.0;
            for (int block = 0; block < 40; ++block)
            {
                if (block == 25)
                {
                    convolver.reset();
                    history.clear();
                }

                const auto n = 1 + random.nextInt (3 * convolver.getPartitionSize());
                std::vector<float> samples ((size_t) n);
                for (auto& x : samples)
                    x = random.nextFloat() - 0.5f;
                history.insert (history.end(), samples.begin(), samples.end());

                convolver.process (samples.data(), n);

                for (int i = 0; i < n; ++i)
                {
                    const auto t = (int) history.size() - n + i;
                    double sum = 0.0;
                    for (int k = 0; k < length && k <= t; ++k)
                        sum += (double) response[(size_t) k] * history[(size_t) (t - k)];
                    worst = std::max (worst, std::abs (samples[(size_t) i] - sum));
                    scale = std::max (scale, std::abs (sum));
                }
            }
            EXPECT_LT (worst, 2.0e-6 * std::max (1.0, scale));
        }
    }
}

namespace
{
// Feeds noise through the convolver in blocks of the lengths blockLength gives and
// returns the largest difference from the convolution sum, relative to the output's
// size; resetAt, a sample count, resets both at the first block boundary past it.
template <typename BlockLength>
double worstError (PartitionedConvolver& convolver, const std::vector<float>& response, int totalSamples,
                   BlockLength blockLength, int resetAt, juce::Random& random)
{
    std::vector<float> history;
    auto worst = 0.0, scale = 0.0;
    auto resetDone = false;
    for (int sent = 0; sent < totalSamples;)
    {
        if (! resetDone && sent >= resetAt)
        {
            convolver.reset();
            history.clear();
            resetDone = true;
        }

        const auto n = blockLength();
        std::vector<float> samples ((size_t) n);
        for (auto& x : samples)
            x = random.nextFloat() - 0.5f;
        history.insert (history.end(), samples.begin(), samples.end());
        convolver.process (samples.data(), n);
        sent += n;

        for (int i = 0; i < n; ++i)
        {
            const auto t = (int) history.size() - n + i;
            double sum = 0.0;
            for (int k = 0; k < (int) response.size() && k <= t; ++k)
                sum += (double) response[(size_t) k] * history[(size_t) (t - k)];
            worst = std::max (worst, std::abs (samples[(size_t) i] - sum));
            scale = std::max (scale, std::abs (sum));
        }
    }
    return worst / std::max (1.0, scale);
}
} // namespace

TEST (BrennickConvolver, EveryLayoutIsTheConvolutionSum)
{
    // Head and larger partitions: responses shorter than the head, ending exactly
    // on a partition boundary, or partway into the largest size; sizes that double
    // and one that grows faster; blocks of one sample, of random odd lengths up to
    // three head partitions (past the prepared length), and the prepared length; a
    // reset once the larger partitions have output in flight.
    struct Case
    {
        int length, maximumBlock;
        std::vector<int> tailSizes;
    };
    const Case cases[] = {
        { 20, 32, { 64, 128 } },        // all in the head
        { 256, 32, { 64, 128 } },       // head 4 x 32, then 2 x 64, ending there
        { 512, 32, { 64, 128 } },       // ... and 2 x 128, ending there
        { 1500, 32, { 64, 128, 256 } }, // 256 for the rest, partway into the last
        { 1500, 17, { 128 } },          // one larger size, 4 head partitions each
        { 3000, 64, { 128, 1024 } },    // 128 runs on until 1024 may start
        { 2000, 100, { 256, 512 } },    // head of 128
        // The layouts chosen for long responses, some with a head partition of
        // several blocks.
        { 4000, 32, {} },
        { 3619, 64, {} },
        { 5000, 48, {} },
        { 6000, 128, {} },
    };
    auto headOfSeveralBlocks = false;

    juce::Random random (11);
    for (const auto& c : cases)
    {
        std::vector<float> response ((size_t) c.length);
        for (auto& h : response)
            h = random.nextFloat() * 2.0f - 1.0f;

        PartitionedConvolver convolver;
        convolver.prepare (response.data(), c.length, c.maximumBlock, c.tailSizes);
        const auto b = convolver.getPartitionSize();
        headOfSeveralBlocks = headOfSeveralBlocks || b > juce::nextPowerOfTwo (juce::jmax (32, c.maximumBlock));

        juce::String layout;
        auto covered = 0;
        for (const auto& segment : convolver.getLayout())
        {
            layout << segment.count << " x " << segment.size << " at " << segment.offset << ", ";
            // Each starts where the one before ends, and late enough for its work to
            // be spread over the samples its frame takes.
            EXPECT_EQ (segment.offset, covered);
            if (segment.offset > 0)
                EXPECT_GE (segment.offset, 2 * segment.size);
            covered += segment.count * segment.size;
        }
        EXPECT_GE (covered, c.length);
        EXPECT_LT (covered - convolver.getLayout().back().size, c.length);
        if (c.length > 2 * b * 8)
            EXPECT_GT (convolver.getLayout().size(), (size_t) 1) << "a long response keeps only B-sample partitions";

        const auto total = 2 * c.length + 6 * b;
        for (const auto kind : { 0, 1, 2 })
        {
            SCOPED_TRACE (juce::String (c.length) + " taps, blocks up to " + juce::String (c.maximumBlock) + ", " +
                          layout +
                          (kind == 0   ? "blocks of 1"
                           : kind == 1 ? "odd blocks"
                                       : "prepared blocks"));
            convolver.reset();
            const auto oneSample = [] { return 1; };
            const auto odd = [&] { return 1 + 2 * random.nextInt (3 * b / 2); };
            const auto prepared = [&] { return c.maximumBlock; };
            const auto error = kind == 0   ? worstError (convolver, response, total, oneSample, c.length + 3, random)
                               : kind == 1 ? worstError (convolver, response, total, odd, c.length + 3, random)
                                           : worstError (convolver, response, total, prepared, c.length + 3, random);
            EXPECT_LT (error, 2.0e-6);
        }
    }
    EXPECT_TRUE (headOfSeveralBlocks) << "no case reaches a head partition longer than the blocks";
}

TEST (BrennickOversampler, ShaperTakesBlocksLongerThanPrepared)
{
    // A block longer than the prepared one goes through in slices: the same as
    // handing the slices over one by one.
    for (const auto rate : { 44100.0, 96000.0 })
    {
        Waveshaper whole, sliced;
        for (auto* shaper : { &whole, &sliced })
        {
            shaper->setType (1.0f);
            shaper->setDrive (30.0f);
            shaper->prepare ({ rate, 48, 1 });
        }

        auto input = noise (1, 500, 12, 0.7f);
        juce::AudioBuffer<float> expected (input);

        juce::dsp::AudioBlock<float> all (input);
        whole.process (juce::dsp::ProcessContextReplacing<float> (all));

        for (int start = 0; start < 500; start += 48)
        {
            auto part = juce::dsp::AudioBlock<float> (expected).getSubBlock ((size_t) start,
                                                                             (size_t) juce::jmin (48, 500 - start));
            sliced.process (juce::dsp::ProcessContextReplacing<float> (part));
        }

        EXPECT_EQ (maxDifference (input, expected), 0.0f) << rate;
    }
}
