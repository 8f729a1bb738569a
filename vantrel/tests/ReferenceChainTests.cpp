/*
 * Runs the processor and a plain model of its signal chain side by side on the same audio and
 * requires equal samples at three sample rates. Before some blocks a few random settings change:
 * each goes to the processor first, then the value it really holds is read back and given to the
 * model. Both keep ramps and filter states from block to block, so they must see the same changes
 * and the same block lengths in the same order. One mismatch ends the test.
 */
#include "VantrelTestSupport.h"

#include <algorithm>

using namespace vantrel::testing;
namespace ids = VantrelParameters;

namespace
{
// The chain written out plainly, one sample at a time, the way it ran before its
// passes were fused (gain, curve and mix in one pass, the three bands and the output
// level in another, flat bands skipped): JUCE's own IIR filters and ramps, every
// step in its original order. The fused chain only reorders exact operations, so
// it must match this to the bit.
class PlainChain
{
public:
    PlainChain (double rate, int numChannels) : sampleRate (rate)
    {
        for (int band = 0; band < 3; ++band)
        {
            // Six values make this a second-order filter that passes audio unchanged, so the
            // filters built from it are set up for that order. The real values follow in update().
            coefficients[band] = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            settings[band] = { true, ids::defaultQuality, defaultFrequencies[band], 1.0f };
            // All channels of a band share one coefficient object, but each has its own filter
            // state.
            for (int ch = 0; ch < numChannels; ++ch)
                filters[band].emplace_back (coefficients[band]);
            update (band);
        }

        // reset() sets the ramp length and settles each gain at its current value, which is 0 for
        // a new one. Setting the targets afterwards starts a ramp, so the chain fades in from
        // silence.
        for (auto* gain : { &inputGain, &dryGain, &wetGain, &outputGain })
            gain->reset (sampleRate, VantrelAudioProcessor::rampSeconds);
        inputGain.setTargetValue (1.0f);
        // The default mix of 0.5 gives both paths a gain of about 0.707.
        dryGain.setTargetValue (std::sqrt (0.5f));
        wetGain.setTargetValue (std::sqrt (0.5f));
        outputGain.setTargetValue (1.0f);
    }

    // Takes real values, not normalised ones, and expects an identifier from allIds. The four
    // general parameters are handled first because their positions do not map to a band.
    void set (const juce::String& id, float value)
    {
        if (id == ids::inputGain)
            inputGain.setTargetValue (juce::Decibels::decibelsToGain (value));
        else if (id == ids::cleanDistortion)
        {
            // The squares of the two gains add up to 1: a mix of 0.25 gives about 0.866 dry and
            // 0.5 wet.
            dryGain.setTargetValue (std::sqrt (1.0f - value));
            wetGain.setTargetValue (std::sqrt (value));
        }
        else if (id == ids::distortionType)
            distortionType = juce::roundToInt (value);
        else if (id == ids::outputLevel)
            outputGain.setTargetValue (juce::Decibels::decibelsToGain (value));
        else
        {
            // Relies on allIds listing three general parameters, then four per band in the order
            // of the cases below. G_M at index 10 gives slot 7, which is band 1 and case 3, its
            // gain.
            const auto slot = (int) (std::find_if (ids::allIds.begin(), ids::allIds.end(),
                                                   [&] (const char* candidate) { return id == candidate; }) -
                                     ids::allIds.begin()) -
                              3;
            auto& band = settings[slot / 4];
            switch (slot % 4)
            {
                case 0: band.active = value > 0.5f; break;
                case 1: band.quality = value; break;
                case 2: band.frequency = value; break;
                default: band.gain = juce::Decibels::decibelsToGain (value); break;
            }
            update (slot / 4);
        }
    }

    // Works in place, for at most as many channels as the constructor was given. Block lengths
    // matter, since the snapping at the end depends on where a block stops.
    void process (juce::AudioBuffer<float>& buffer)
    {
        // About 0.95, the fuzz curve's raw output for an input of 1, so dividing by it maps 1 to
        // 1.
        const auto normaliser = 1.0f - std::exp (-3.0f);

        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            // Ramps advance once per sample, outside the channel loop. Stepping them per channel
            // would shorten them and give the channels different gains.
            const auto input = nextGain (inputGain);
            const auto wet = nextGain (wetGain);
            const auto dry = nextGain (dryGain);
            const auto output = nextGain (outputGain);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                // The dry path uses the sample from before the input gain. With 0.5 in, a gain of
                // 2, soft clipping and an even mix, x goes from 1 to 0.632 and then to (0.632 +
                // 0.5) * 0.707, about 0.80.
                const auto clean = buffer.getSample (ch, n);
                auto x = clean * input;
                if (distortionType == ids::softClipping)
                    x = std::copysign (1.0f, x) * (1.0f - std::exp (-std::abs (x)));
                else if (distortionType == ids::fuzz)
                    x = std::copysign (1.0f, x) * (1.0f - std::exp (-std::abs (3.0f * x))) / normaliser;
                x = x * wet + clean * dry;

                // The bands run in series. The filter of an inactive band is not fed, so it
                // resumes from its old state when switched on again.
                for (int band = 0; band < 3; ++band)
                    if (settings[band].active)
                        x = filters[band][(size_t) ch].processSample (x);

                buffer.setSample (ch, n, x * output);
            }
        }

        // The filters snap tiny states to zero at the end of every block.
        for (auto& bandFilters : filters)
            for (auto& filter : bandFilters)
                filter.snapToZero();
    }

private:
    static constexpr float defaultFrequencies[3] { ids::defaultLowFrequency, ids::defaultMidFrequency,
                                                   ids::defaultHighFrequency };

    static float nextGain (juce::SmoothedValue<float>& gain) { return gain.getNextValue(); }

    // Writes into the shared object instead of replacing it, so every channel's filter uses the
    // new values and keeps its state.
    void update (int band)
    {
        // The cap keeps the frequency below half the sample rate. At 44100 Hz it is 21609 Hz,
        // above the 20000 Hz top of the high band.
        const auto& s = settings[band];
        *coefficients[band] = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
            sampleRate, juce::jmin (s.frequency, (float) (sampleRate * 0.49)), s.quality, s.gain);
    }

    // The constructor fills this by position, so the order of the fields matters. The gain is a
    // linear factor.
    struct BandSettings
    {
        bool active;
        float quality, frequency, gain;
    };

    double sampleRate;
    int distortionType = ids::none;
    juce::SmoothedValue<float> inputGain, dryGain, wetGain, outputGain;
    BandSettings settings[3];
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients[3];
    std::vector<juce::dsp::IIR::Filter<float>> filters[3];
};

// A random change of one parameter, often to the values with their own paths:
// 0 dB bands, the mix at its ends, each curve.
std::pair<const char*, float> randomChange (juce::Random& random, VantrelAudioProcessor& processor)
{
    const auto* id = ids::allIds[(size_t) random.nextInt ((int) ids::allIds.size())];
    const juce::String name (id);

    // Half of the draws land exactly on 0 or 1, where one path is silent.
    if (name == ids::cleanDistortion)
        return { id, random.nextBool() ? (float) random.nextInt (2) : random.nextFloat() };
    if (name == ids::distortionType)
        return { id, (float) random.nextInt (3) };
    if (name.startsWith ("A_"))
        return { id, random.nextInt (4) == 0 ? 0.0f : 1.0f };
    // The underscore keeps GAIN out. Half of the draws are exactly 0 dB, the rest spread from -48
    // to 12 dB.
    if (name.startsWith ("G_"))
        return { id, random.nextBool() ? 0.0f : -48.0f + 60.0f * random.nextFloat() };

    return { id, processor.getParameterTree().getParameter (id)->convertFrom0to1 (random.nextFloat()) };
}
} // namespace

TEST (VantrelReference, TwelveSecondsOfChangingSettingsMatchThePlainChainToTheBit)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        constexpr int preparedBlock = 512;
        const auto totalSamples = (int) (12.0 * sampleRate);

        VantrelAudioProcessor processor;
        processor.prepareToPlay (sampleRate, preparedBlock);
        PlainChain reference (sampleRate, 2);

        juce::Random random (4321);
        juce::AudioBuffer<float> buffer (2, preparedBlock), expected (2, preparedBlock);
        double inputPhase = 0.0;

        for (int done = 0; done < totalSamples;)
        {
            // Lengths vary from 1 to 512, and the last block is cut to what is left.
            const auto numSamples = juce::jmin (totalSamples - done, 1 + random.nextInt (preparedBlock));

            // Settings change at about eight blocks a second, several at a time;
            // stretches without changes let every ramp finish.
            if (random.nextInt (juce::jmax (1, (int) (sampleRate / 8.0) / preparedBlock + 1)) == 0)
            {
                for (int i = 1 + random.nextInt (3); --i >= 0;)
                {
                    const auto [id, value] = randomChange (random, processor);
                    setParameter (processor, id, value);
                    // The model gets the stored value, not the drawn one, because the parameter
                    // may have snapped it to its interval.
                    reference.set (id, rawValue (processor, id));
                }
            }

            // A swept sine on the left, noise on the right, now and then silence.
            const bool silent = (done / 24000) % 9 == 8;
            // Resizes within the memory already held, so changing lengths need no new allocation.
            buffer.setSize (2, numSamples, false, false, true);
            expected.setSize (2, numSamples, false, false, true);
            for (int n = 0; n < numSamples; ++n)
            {
                // Adding up the phase keeps the sine continuous while its frequency climbs from 50
                // to about 8050 Hz.
                inputPhase += (50.0 + 8000.0 * (done + n) / totalSamples) / sampleRate;
                const auto left = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * inputPhase);
                // Drawn during silence too, so silence does not shift the random sequence behind
                // later settings.
                const auto right = random.nextFloat() - 0.5f;
                buffer.setSample (0, n, silent ? 0.0f : left);
                buffer.setSample (1, n, silent ? 0.0f : right);
            }
            // The copy must be taken before processing, which overwrites the input.
            expected.makeCopyOf (buffer, true);

            process (processor, buffer);
            reference.process (expected);

            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < numSamples; ++n)
                    ASSERT_EQ (buffer.getSample (ch, n), expected.getSample (ch, n))
                        << sampleRate << " Hz, channel " << ch << ", sample " << done + n;
            done += numSamples;
        }
    }
}
