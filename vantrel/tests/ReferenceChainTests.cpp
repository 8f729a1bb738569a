#include "CurveOversampler.h"
#include "DistortionCurves.h"
#include "VantrelTestSupport.h"

#include <algorithm>
#include <utility>

using namespace vantrel::testing;
namespace ids = VantrelParameters;

namespace
{
// The oversampler written out plainly, one channel and one sample at a time: each
// half-band stage is two chains of all-pass sections, y = (in − y₋₁) · c + x₋₁, the
// even coefficients for one chain and the odd ones for the other; up, each sample
// goes through the stages in turn, every output of one into the next; down, the
// later of each pair through the even chain and the earlier through the odd one,
// their mean on to the slower stage.
class PlainOversampler
{
public:
    void prepare (double sampleRate)
    {
        const auto count = CurveOversampler::stagesFor (sampleRate);
        ups.assign ((size_t) count, {});
        downs.assign ((size_t) count, {});
        for (int s = 0; s < count; ++s)
            ups[(size_t) s].coefficients = downs[(size_t) s].coefficients =
                CurveOversampler::coefficientsOf (s, sampleRate);
        reset();
    }

    void reset()
    {
        for (auto* stages : { &ups, &downs })
            for (auto& stage : *stages)
                stage.clear();
    }

    int getFactor() const { return 1 << (int) ups.size(); }

    // One sample up to its `getFactor()` at the faster rate.
    std::vector<float> up (float x)
    {
        std::vector<float> samples { x };
        for (auto& stage : ups)
        {
            std::vector<float> faster;
            for (const auto s : samples)
            {
                faster.push_back (stage.chain (0, s));
                faster.push_back (stage.chain (1, s));
            }
            samples = faster;
        }
        return samples;
    }

    // And `getFactor()` samples down to one, the innermost stage first.
    float down (std::vector<float> samples)
    {
        for (auto stage = downs.rbegin(); stage != downs.rend(); ++stage)
        {
            std::vector<float> slower;
            for (size_t k = 0; k + 1 < samples.size(); k += 2)
                slower.push_back (0.5f * (stage->chain (0, samples[k + 1]) + stage->chain (1, samples[k])));
            samples = slower;
        }
        return samples[0];
    }

private:
    struct Stage
    {
        std::vector<float> coefficients, x, y;

        void clear()
        {
            x.assign (coefficients.size(), 0.0f);
            y.assign (coefficients.size(), 0.0f);
        }

        float chain (int which, float in)
        {
            for (size_t i = (size_t) which; i < coefficients.size(); i += 2)
            {
                const auto out = (in - y[i]) * coefficients[i] + x[i];
                x[i] = in;
                y[i] = out;
                in = out;
            }
            return in;
        }
    };

    std::vector<Stage> ups, downs;
};

// The chain written out plainly, one sample at a time, the way it ran before its
// passes were fused (gain, curve and mix in one pass, the three bands and the output
// level in another, flat bands skipped): JUCE's own IIR filters and ramps, every
// step in its original order. A new curve cross-fades in from the previous one; a
// band's settings glide in steps of 16 samples, and its switch fades; settings are
// taken over at the start of a block, as the processor takes them. The curves, and
// the clean signal mixed with them, run oversampled; "None" does not, and
// fades with a curve at the device rate. The fused chain
// only reorders exact operations, so it must match this to the bit.
class PlainChain
{
public:
    PlainChain (double rate, int numChannels) : sampleRate (rate)
    {
        for (int band = 0; band < 3; ++band)
        {
            coefficients[band] = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            auto& b = bands[band];
            b.settings = { true, ids::defaultQuality, defaultFrequencies[band], 1.0f };
            for (auto* glide : { &b.gain, &b.frequency, &b.quality })
                glide->reset (sampleRate / EqualiserBand::glideStep, EqualiserBand::glideSeconds);
            b.gain.setCurrentAndTargetValue (1.0f);
            b.frequency.setCurrentAndTargetValue (defaultFrequencies[band]);
            b.quality.setCurrentAndTargetValue (ids::defaultQuality);
            for (int ch = 0; ch < numChannels; ++ch)
                filters[band].emplace_back (coefficients[band]);
            design (band);
        }
        fadeLength = juce::roundToInt (sampleRate * EqualiserBand::fadeSeconds);
        oversamplers.resize ((size_t) numChannels);
        for (auto& oversampler : oversamplers)
            oversampler.prepare (sampleRate);
        typeFadeLength = juce::roundToInt (sampleRate * VantrelAudioProcessor::rampSeconds);
        for (auto* gain : { &inputGain, &dryGain, &wetGain, &outputGain })
            gain->reset (sampleRate, VantrelAudioProcessor::rampSeconds);
        inputGain.setTargetValue (1.0f);
        dryGain.setTargetValue (std::sqrt (0.5f));
        wetGain.setTargetValue (std::sqrt (0.5f));
        outputGain.setTargetValue (1.0f);
    }

    void set (const juce::String& id, float value)
    {
        if (id == ids::inputGain)
            inputGain.setTargetValue (juce::Decibels::decibelsToGain (value));
        else if (id == ids::cleanDistortion)
        {
            dryGain.setTargetValue (std::sqrt (1.0f - value));
            wetGain.setTargetValue (std::sqrt (value));
        }
        else if (id == ids::distortionType)
        {
            const auto rounded = juce::roundToInt (value);
            pendingType = rounded == ids::softClipping || rounded == ids::fuzz ? rounded : (int) ids::none;
        }
        else if (id == ids::outputLevel)
            outputGain.setTargetValue (juce::Decibels::decibelsToGain (value));
        else
        {
            const auto slot = (int) (std::find_if (ids::allIds.begin(), ids::allIds.end(),
                                                   [&] (const char* candidate) { return id == candidate; }) -
                                     ids::allIds.begin()) -
                              3;
            auto& band = bands[slot / 4];
            switch (slot % 4)
            {
                case 0: band.settings.active = value > 0.5f; break;
                case 1: band.settings.quality = value; break;
                case 2: band.settings.frequency = value; break;
                default: band.settings.gain = juce::Decibels::decibelsToGain (value); break;
            }
            band.changed = true;
        }
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        // As the processor runs: denormals flushed to zero.
        juce::ScopedNoDenormals noDenormals;
        for (int band = 0; band < 3; ++band)
            if (std::exchange (bands[band].changed, false))
                update (band);
        if (pendingType != distortionType)
        {
            if (distortionType == ids::none)
                for (auto& oversampler : oversamplers)
                    oversampler.reset();
            previousType = distortionType;
            distortionType = pendingType;
            typeFadeLeft = typeFadeLength;
        }

        const auto normaliser = DistortionCurves::fuzzNormaliser();
        auto curve = [normaliser] (int type, float x)
        { return type == ids::softClipping ? DistortionCurves::softClip (x) : DistortionCurves::fuzz (x, normaliser); };

        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            const auto input = nextGain (inputGain);
            const auto wet = nextGain (wetGain);
            const auto dry = nextGain (dryGain);
            const auto output = nextGain (outputGain);

            const auto typeWeight = (float) (typeFadeLength - typeFadeLeft + 1) / (float) typeFadeLength;
            const auto typeFading = typeFadeLeft > 0;
            typeFadeLeft = std::max (0, typeFadeLeft - 1);

            // Each band: a glide's step when one is due, and the switch's weight.
            float bandWeights[3] {};
            bool bandFading[3] {};
            for (int band = 0; band < 3; ++band)
            {
                auto& b = bands[band];
                if (b.isGliding() && b.toNextStep == 0)
                {
                    b.gain.getNextValue();
                    b.frequency.getNextValue();
                    b.quality.getNextValue();
                    design (band);
                    b.toNextStep = b.isGliding() ? EqualiserBand::glideStep : 0;
                }
                b.toNextStep = std::max (0, b.toNextStep - 1);

                bandFading[band] = b.fadeLeft > 0;
                const auto onWeight = (float) (fadeLength - b.fadeLeft + 1) / (float) fadeLength;
                bandWeights[band] = b.switchedOn ? onWeight : 1.0f - onWeight;
                b.fadeLeft = std::max (0, b.fadeLeft - 1);
            }

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const auto clean = buffer.getSample (ch, n);
                const auto none = (clean * input) * wet + clean * dry;
                const auto curveNow =
                    typeFading ? (distortionType != ids::none ? distortionType : previousType) : distortionType;
                auto x = none;
                if (curveNow != ids::none)
                {
                    // Oversampled: each of the four samples through the curve and the mix.
                    auto over = oversamplers[(size_t) ch].up (clean);
                    for (auto& o : over)
                    {
                        auto shaped = curve (curveNow, o * input);
                        if (typeFading && previousType != ids::none && distortionType != ids::none)
                        {
                            const auto before = curve (previousType, o * input);
                            shaped = before + (shaped - before) * typeWeight;
                        }
                        o = shaped * wet + o * dry;
                    }
                    x = oversamplers[(size_t) ch].down (over);
                    if (typeFading && previousType == ids::none)
                        x = none + (x - none) * typeWeight;
                    else if (typeFading && distortionType == ids::none)
                        x = x + (none - x) * typeWeight;
                }
                for (int band = 0; band < 3; ++band)
                {
                    if (bandFading[band])
                    {
                        const auto unfiltered = x;
                        x = unfiltered +
                            (filters[band][(size_t) ch].processSample (x) - unfiltered) * bandWeights[band];
                    }
                    else if (bands[band].switchedOn)
                    {
                        x = filters[band][(size_t) ch].processSample (x);
                    }
                }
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

    // A band's settings, once per block: a switch starts (or turns back) its fade;
    // a band unheard until now takes them at once, a heard one glides.
    void update (int band)
    {
        auto& b = bands[band];
        const auto wasHeard = b.switchedOn || b.fadeLeft > 0;
        if (b.settings.active != b.switchedOn)
        {
            b.fadeLeft = b.fadeLeft > 0 ? fadeLength - b.fadeLeft : fadeLength;
            b.switchedOn = b.settings.active;
        }
        if (! wasHeard)
        {
            b.gain.setCurrentAndTargetValue (b.settings.gain);
            b.frequency.setCurrentAndTargetValue (b.settings.frequency);
            b.quality.setCurrentAndTargetValue (b.settings.quality);
            b.toNextStep = 0;
            design (band);
            return;
        }
        b.gain.setTargetValue (b.settings.gain);
        b.frequency.setTargetValue (b.settings.frequency);
        b.quality.setTargetValue (b.settings.quality);
    }

    void design (int band)
    {
        const auto& b = bands[band];
        *coefficients[band] = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
            sampleRate, juce::jmin (b.frequency.getCurrentValue(), (float) (sampleRate * 0.49)),
            b.quality.getCurrentValue(), b.gain.getCurrentValue());
    }

    // The constructor fills this by position, so the order of the fields matters. The gain is a
    // linear factor.
    struct BandSettings
    {
        bool active;
        float quality, frequency, gain;
    };

    struct Band
    {
        BandSettings settings;
        bool changed = false, switchedOn = true;
        int fadeLeft = 0, toNextStep = 0;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> gain, frequency, quality;

        bool isGliding() const { return gain.isSmoothing() || frequency.isSmoothing() || quality.isSmoothing(); }
    };

    double sampleRate;
    int distortionType = ids::none, previousType = ids::none, pendingType = ids::none;
    int typeFadeLength = 1, typeFadeLeft = 0, fadeLength = 1;
    juce::SmoothedValue<float> inputGain, dryGain, wetGain, outputGain;
    Band bands[3];
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients[3];
    std::vector<juce::dsp::IIR::Filter<float>> filters[3];
    std::vector<PlainOversampler> oversamplers;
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
