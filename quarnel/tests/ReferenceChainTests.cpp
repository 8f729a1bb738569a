// The processor against a plain sample-by-sample rendering of the same design, over
// long random runs: every parameter moving, MIDI, sample rates from 44.1 to
// 192 kHz, blocks of any length (longer than prepared too).
//
// The processor computes the sine and tanh with its own polynomials where the
// reference calls the C library, so the two may differ in the last bits; the sound
// must agree within 1e-5 of full scale. The one place a last-bit difference can
// grow is a quantiser fed by the carrier ("Post modulation" on): a value that lies
// on a rounding boundary may round one step either way. Such samples are told
// apart by the reference and allowed that one step, nothing more.

#include "QuarnelTestSupport.h"

#include <random>

namespace ids = QuarnelParameters;

namespace
{
// A plain copy of the parameter values in force. The test sends nothing at the start, so these
// defaults must equal the processor's own initial values, or the two sides differ from the first
// block on.
struct Settings
{
    bool midiListen = true, midiHold = true, preModulation = false;
    int degradationType = ids::softClipping;
    float inputGain = 1.0f;
    int bitDepth = 24, subsamplingFactor = 1;
    float dryWet = ids::defaultDryWet, rate = ids::defaultRate;
    int waveform = ids::sine;
    float cutoff = 1.0f;
};

// The design written out plainly: one sample at a time, double-precision filter,
// the C library's sin and tanh.
class ReferenceQuarnel
{
public:
    void prepare (double rate)
    {
        sampleRate = rate;
        frequency.reset (rate, 0.05);
        frequency.setCurrentAndTargetValue (settings.rate);
        filterRate = settings.rate;
        v1 = v2 = 0.0;
        design();
        fadeLength = juce::roundToInt (0.01 * rate);
        fadeLeft = 0;
    }

    // Settings in force from the next block, as a host's parameter changes are.
    void change (const Settings& next)
    {
        // The carrier glides to the new rate while the filter's rate jumps there at once. An
        // unchanged rate must not get here, because it would undo a frequency set since then by a
        // MIDI note.
        if (next.rate != settings.rate)
        {
            frequency.setTargetValue (next.rate);
            filterRate = next.rate;
        }
        if (next.dryWet != settings.dryWet)
        {
            // The ramp starts from the gains the last non-empty block ended on, so two changes
            // between blocks still start at the level that was heard. The square roots keep the
            // sum of the squares at 1: a dryWet of 0.25 gives wet 0.5 and dry about 0.866.
            previousWet = wetInForce;
            previousDry = dryInForce;
            targetWet = std::sqrt (next.dryWet);
            targetDry = std::sqrt (1.0f - next.dryWet);
            ramping = true;
        }
        // A new degradation type or order fades in over 10 ms from the one heard,
        // which plays on beside it from where its hold stood.
        if (next.degradationType != settings.degradationType || next.preModulation != settings.preModulation)
        {
            // The old settings are copied whole, so later changes of gain or bit depth do not
            // reach the outgoing sound. A further change of type during a fade starts again from
            // the current degrader and drops the older one.
            fading = settings;
            fadingHoldCounter = holdCounter;
            fadingHeld = held;
            fadeLeft = fadeLength;
        }
        const auto redesign = next.rate != settings.rate || next.cutoff != settings.cutoff;
        settings = next;
        if (redesign)
            design();
    }

    // Processes a stereo block in place; `nearBoundary` marks the samples whose
    // quantiser input lay within a hair of a rounding boundary.
    void process (juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi, std::vector<bool>& nearBoundary)
    {
        // The whole block's events act before its first sample and their positions are ignored.
        // With several notes in a block, the last one accepted sets the target.
        if (settings.midiListen)
            for (const auto metadata : midi)
            {
                const auto* bytes = metadata.data;
                const auto status = bytes[0] & 0xf0;
                const auto data1 = metadata.numBytes > 1 ? bytes[1] : 0;
                const auto data2 = metadata.numBytes > 2 ? bytes[2] : 0;
                // Pitch wheel messages take the note-on path, with their first data byte read as
                // the note number: 69 gives 440 Hz and 81 gives 880 Hz. A note-on with velocity 0
                // goes to the other branch, as do the remaining kinds of message, and silences the
                // carrier unless hold is on.
                if ((status == 0x90 && data2 != 0) || status == 0xe0)
                {
                    active = true;
                    const auto f = (float) (440.0 * std::pow (2.0, (data1 - 69) / 12.0));
                    if (sampleRate * 0.5 > f)
                    {
                        frequency.setTargetValue (f);
                        filterRate = f;
                        design();
                    }
                }
                else if (! settings.midiHold)
                {
                    active = false;
                }
            }

        const auto n = block.getNumSamples();
        // The gains move in a line across the block: from 0 to 1 over four samples they are 0,
        // 0.25, 0.5 and 0.75, and the next block starts on the target. For an empty block the
        // quotients go unused, as the sample loop does not run.
        const auto wetStep = (targetWet - previousWet) / (float) n;
        const auto dryStep = (targetDry - previousDry) / (float) n;
        const auto wetRamps = ramping && previousWet != targetWet;
        const auto dryRamps = ramping && previousDry != targetDry;
        auto wetRampGain = previousWet, dryRampGain = previousDry;

        auto degradeWith = [&] (const Settings& with, float x, bool& boundary)
        {
            const auto gain = with.inputGain;
            // A depth of 3 bits gives 4 levels per unit, so 0.3 scales to 1.2, rounds to 1 and
            // returns 0.25. A depth of 1 bit leaves nothing but whole numbers.
            const auto levels = std::pow (2.0, (double) with.bitDepth - 1.0);
            switch (with.degradationType)
            {
                case ids::softClipping: return (float) std::tanh ((double) (gain * x)) / std::sqrt (gain);
                case ids::quantisation:
                {
                    const auto scaled = (double) x * levels;
                    // The tolerance widens with the levels because they scale up a last-bit
                    // difference in x. At 16 bits it is about 0.033 of a step; from 20 bits up it
                    // passes 0.5, so every sample counts as near a boundary there.
                    boundary = std::abs (scaled - std::floor (scaled) - 0.5) < 1.0e-4 + 1.0e-6 * levels;
                    auto steps = std::nearbyint (scaled);
                    steps = juce::jlimit ((double) std::numeric_limits<int>::min(),
                                          (double) std::numeric_limits<int>::max(), steps);
                    return (float) (steps / levels);
                }
                default: return x;
            }
        };

        nearBoundary.assign ((size_t) n, false);
        for (int i = 0; i < n; ++i)
        {
            const auto carrier = (float) filter ((double) nextCarrier());
            float wet[2], dry[2];
            for (int ch = 0; ch < 2; ++ch)
                dry[ch] = block.getSample (ch, i);

            // One degrader and its order: subsampling holds one sample for both
            // channels, counting the right channel first; it sits where the
            // degrader does.
            auto degradeBoth = [&] (const Settings& with, unsigned int& counter, float& hold, float* out)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    bool boundary = false;
                    const auto x = dry[ch];
                    out[ch] = with.preModulation ? degradeWith (with, x * carrier, boundary)
                                                 : degradeWith (with, x, boundary) * carrier;
                    if (boundary && with.preModulation)
                        nearBoundary[(size_t) i] = true;
                }
                // With a factor of 3 the counts in the first three samples are 1 and 2, 3 and 4, 5
                // and 6, right before left. The hold therefore takes the right channel in the
                // second sample and the left in the third, and a channel plays whatever is held at
                // its turn.
                if (with.degradationType == ids::aliasing)
                    for (int ch = 2; --ch >= 0;)
                    {
                        const auto x = with.preModulation ? dry[ch] * carrier : dry[ch];
                        if (++counter % (unsigned int) with.subsamplingFactor == 0)
                            hold = x;
                        out[ch] = with.preModulation ? hold : hold * carrier;
                    }
            };
            degradeBoth (settings, holdCounter, held, wet);

            if (fadeLeft > 0)
            {
                float before[2];
                degradeBoth (fading, fadingHoldCounter, fadingHeld, before);
                // At a fade length of 441 the weight runs from 1/441 to 1, so the last fading
                // sample is already the new sound alone and the end of the fade makes no step.
                const auto weight = (float) (fadeLength - fadeLeft + 1) / (float) fadeLength;
                for (int ch = 0; ch < 2; ++ch)
                    wet[ch] = before[ch] + (wet[ch] - before[ch]) * weight;
                --fadeLeft;
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                // Outside a ramp, wet gains of 0 and 1 are not multiplied in, so a fully dry mix
                // gets exact silence from the wet path even where that path is not finite.
                auto out = wet[ch];
                if (wetRamps)
                    out *= wetRampGain;
                else
                    out = targetWet == 0.0f ? 0.0f : targetWet == 1.0f ? out : out * targetWet;
                if (dryRamps)
                    out += dryRampGain * dry[ch];
                else if (targetDry != 0.0f)
                    out += targetDry == 1.0f ? dry[ch] : targetDry * dry[ch];
                block.setSample (ch, i, out);
            }
            wetRampGain += wetStep;
            dryRampGain += dryStep;
        }

        // A NaN or infinity taken from the input could otherwise stay in the hold and sound on in
        // later blocks.
        if (! std::isfinite (held))
            held = 0.0f;
        // An empty block must not use up the pending ramp, or the new gains would jump in at the
        // next block.
        if (n > 0)
        {
            ramping = false;
            wetInForce = targetWet;
            dryInForce = targetDry;
        }
    }

private:
    // Gives the value at the current phase and then advances, so the first sine sample is 0 and
    // the first sawtooth sample is -1. While the carrier is inactive, phase and glide stand still
    // and later go on from there.
    float nextCarrier()
    {
        if (! active)
            return 0.0f;

        float value = 0.0f;
        switch (settings.waveform)
        {
            case ids::sine: value = std::sin (6.2831855f * phase); break;
            case ids::sawtooth: value = 2.0f * phase - 1.0f; break;
            case ids::triangle: value = 4.0f * std::abs (phase - 0.5f) - 1.0f; break;
            case ids::square: value = phase >= 0.5f ? 1.0f : -1.0f; break;
            default: break;
        }
        phase += (float) ((double) frequency.getNextValue() / sampleRate);
        phase -= std::trunc (phase);
        return value;
    }

    double filter (double in)
    {
        const auto out = b0 * in + v1;
        // v1 must be updated before v2, because it needs the v2 of the previous sample. Both carry
        // over when design() changes the coefficients, so retuning does not restart the filter.
        v1 = b1 * in - a1 * out + v2;
        v2 = b2 * in - a2 * out;
        return out;
    }

    void design()
    {
        // The corner moves from 20 kHz at cutoff 0 to the carrier's rate at cutoff 1: a rate of
        // 1000 Hz with cutoff 0.5 gives 10500 Hz. The limit below half the sample rate keeps the
        // tangent finite and positive; at 44.1 kHz it is 21609 Hz.
        auto corner = (1.0f - settings.cutoff) * (20000.0f - filterRate) + filterRate;
        corner = juce::jmin (corner, (float) (sampleRate * 0.49));
        const auto k = 1.0 / std::tan (juce::MathConstants<double>::pi * corner / sampleRate);
        const auto q = (double) 0.86f;
        const auto c = 1.0 / (1.0 + k / q + k * k);
        b0 = c, b1 = 2.0 * c, b2 = c;
        a1 = 2.0 * c * (1.0 - k * k);
        a2 = c * (1.0 - k / q + k * k);
    }

    Settings settings;
    double sampleRate = 44100.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequency { ids::defaultRate };
    float filterRate = ids::defaultRate;
    float phase = 0.0f;
    bool active = true;
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, v1 = 0, v2 = 0;
    unsigned int holdCounter = 0;
    float held = 0.0f;

    Settings fading;
    unsigned int fadingHoldCounter = 0;
    float fadingHeld = 0.0f;
    int fadeLength = 1, fadeLeft = 0;

    // The mix starts silent and fades in across the first block.
    float targetWet = std::sqrt (ids::defaultDryWet), targetDry = std::sqrt (1.0f - ids::defaultDryWet);
    float previousWet = 0.0f, previousDry = 0.0f;
    float wetInForce = targetWet, dryInForce = targetDry;
    bool ramping = true;
};

// A random change to one parameter, applied to the processor through its parameter
// tree and to the reference as the value the tree holds after it.
void changeOneParameter (QuarnelAudioProcessor& processor, Settings& settings, std::mt19937& random)
{
    auto& tree = processor.getParameterTree();
    auto uniform = [&random] (float low, float high)
    { return std::uniform_real_distribution<float> (low, high) (random); };
    // Returns what the tree holds after the write, since a parameter's range may snap or limit the
    // requested value and the reference must run on the same number.
    auto set = [&tree] (const char* id, float value)
    {
        auto* parameter = tree.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        return tree.getRawParameterValue (id)->load();
    };

    switch (std::uniform_int_distribution<int> (0, 10) (random))
    {
        case 0: settings.midiListen = set (ids::midiListen, uniform (0, 1) < 0.8f) > 0.5f; break;
        case 1: settings.midiHold = set (ids::midiHold, uniform (0, 1) < 0.5f) > 0.5f; break;
        case 2: settings.preModulation = set (ids::preModulation, uniform (0, 1) < 0.5f) > 0.5f; break;
        case 3: settings.degradationType = (int) set (ids::degradationType, (float) (random() % 3)); break;
        case 4: settings.inputGain = set (ids::inputGain, uniform (1, 60)); break;
        case 5: settings.bitDepth = (int) set (ids::bitDepth, (float) (1 + random() % 24)); break;
        case 6: settings.subsamplingFactor = (int) set (ids::subsamplingFactor, (float) (1 + random() % 100)); break;
        case 7:
            // About 15 percent of the draws pick exactly 0 or 1, which a uniform draw would hardly
            // hit, so the mixer's special cases are reached as well.
            settings.dryWet = set (ids::dryWet, uniform (0, 0.999f) < 0.15f ? (float) (random() % 2) : uniform (0, 1));
            break;
        case 8: settings.rate = set (ids::rate, std::exp (uniform (std::log (0.1f), std::log (20000.0f)))); break;
        case 9: settings.waveform = (int) set (ids::waveform, (float) (random() % 4)); break;
        default: settings.cutoff = set (ids::cutoff, uniform (0, 1)); break;
    }
}

juce::MidiBuffer randomMidi (int blockLength, std::mt19937& random)
{
    juce::MidiBuffer midi;
    // Seven blocks in eight get no events and the rest get 0 to 3. blockLength must be at least 1,
    // because the positions are taken modulo it.
    const auto events = (int) (random() % 8 == 0 ? random() % 4 : 0);
    for (int e = 0; e < events; ++e)
    {
        const auto note = (int) (random() % 128);
        const auto position = (int) (random() % (unsigned int) blockLength);
        switch (random() % 4)
        {
            case 0:
            case 1:
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random() % 127)), position);
                break;
            case 2: midi.addEvent (juce::MidiMessage::noteOff (1, note), position); break;
            default: midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) (random() % 16384)), position); break;
        }
    }
    return midi;
}
} // namespace

TEST (QuarnelReferenceChain, LongRandomRunsMatchThePlainDesign)
{
    struct Case
    {
        double sampleRate;
        int preparedBlock;
        unsigned int seed;
    };
    const Case cases[] { { 44100.0, 512, 1 }, { 48000.0, 256, 2 }, { 96000.0, 1024, 3 }, { 192000.0, 480, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        std::mt19937 random (c.seed);

        QuarnelAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, c.sampleRate, c.preparedBlock);
        processor.prepareToPlay (c.sampleRate, c.preparedBlock);
        ReferenceQuarnel reference;
        Settings settings;
        reference.prepare (c.sampleRate);

        float worst = 0.0f;
        int boundarySteps = 0;
        std::vector<bool> nearBoundary;
        const auto total = (int) (c.sampleRate * 10.0);
        for (int done = 0; done < total;)
        {
            // Short blocks, the prepared size, and longer than prepared.
            const auto choice = random() % 10;
            // With a prepared size of 512, about half the blocks have 1 to 64 samples, three in
            // ten have 512 and two in ten have 1 to 1536.
            const auto length = choice < 5   ? 1 + (int) (random() % 64)
                                : choice < 8 ? c.preparedBlock
                                             : 1 + (int) (random() % (unsigned int) (3 * c.preparedBlock));

            if (random() % 3 == 0)
            {
                changeOneParameter (processor, settings, random);
                reference.change (settings);
            }

            juce::AudioBuffer<float> block (2, length);
            const auto loud = random() % 4 == 0 ? 2.0f : 0.9f;
            std::uniform_real_distribution<float> sample (-loud, loud);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    block.setSample (ch, i, sample (random));

            const auto midi = randomMidi (length, random);
            // Both copies are taken before processBlock(), which overwrites the audio and may
            // alter the MIDI buffer it is given.
            auto expected = block;
            auto midiCopy = midi;
            processor.processBlock (block, midiCopy);
            reference.process (expected, midi, nearBoundary);

            const auto step = (float) std::pow (2.0, 1.0 - settings.bitDepth);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const auto d =
                        suite::testing::sampleDifference (block.getSample (ch, i), expected.getSample (ch, i));
                    if (d > 0.0f && nearBoundary[(size_t) i] && d <= step * 1.0001f)
                    {
                        ++boundarySteps;
                        continue;
                    }
                    worst = std::max (worst, d);
                }
            // Checked after each block, so a failure tells roughly where the two sides parted. The
            // assertion ends the test, and the remaining sample rates are not run.
            ASSERT_LE (worst, 1.0e-5f) << "after " << done << " samples";
            done += length;
        }

        std::cout << "[ largest ] " << c.sampleRate << " Hz: " << worst << " (" << boundarySteps
                  << " samples a quantiser step apart at a rounding boundary)\n";
    }
}
