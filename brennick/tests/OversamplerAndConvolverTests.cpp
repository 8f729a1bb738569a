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
