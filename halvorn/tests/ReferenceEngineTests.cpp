/*
 * Holds the processor to a second, deliberately simple computation of the same sound.
 * PlainRingModulator keeps its own phases and smoothed values; the first test gives it and the
 * processor the same audio, MIDI, transport and random setting changes and bounds the difference
 * between their outputs. Both must receive a change before the same block, or their ramps start
 * apart. Two smaller tests cover advancing an LFO without rendering it and the accuracy of the
 * fast sine.
 */
#include "Differences.h"
#include "HalvornTestSupport.h"
#include "Signals.h"
#include "TestPlayHead.h"

#include <gtest/gtest.h>
#include <map>

using namespace halvorn::testing;
namespace ids = HalvornParameters;

namespace
{
// The engine's computation written out plainly, one sample at a time, the way it
// ran before its work moved into block-wise passes (a polynomial sine, the LFO
// skipped at zero depth, one exp2 per steady block, one pass for the mix). The
// processor must stay within 1e-6 of it. Sample-and-hold draws from a randomly
// seeded generator and is compared at the engine level instead.
class PlainRingModulator
{
public:
    // reset sets a ramp length and jumps to the current target, so the mix gains get their targets
    // after it: they ramp from 0 to sqrt(0.5), about 0.707, over the first 20 ms, 960 samples at
    // 48 kHz.
    explicit PlainRingModulator (double rate) : sampleRate (rate), samplePeriod (1.0 / rate)
    {
        syncLength = ids::noteDivisionBeats (0);
        outputGain.setCurrentAndTargetValue (1.0f);
        lfoRate.reset (sampleRate, 0.01);
        amount.reset (sampleRate, 0.02);
        semitones.reset (sampleRate, 0.02);
        dryGain.reset (sampleRate, 0.02);
        wetGain.reset (sampleRate, 0.02);
        outputGain.reset (sampleRate, 0.02);
        dryGain.setTargetValue (std::sqrt (1.0f - 0.5f));
        wetGain.setTargetValue (std::sqrt (0.5f));
    }

    void set (const juce::String& id, float value)
    {
        if (id == ids::dryWet)
        {
            // The gains are square roots, so their squares add up to 1: a mix of 0.25 gives
            // sqrt(0.75), about 0.866, dry and 0.5 wet.
            dryGain.setTargetValue (std::sqrt (1.0f - value));
            wetGain.setTargetValue (std::sqrt (value));
        }
        else if (id == ids::outputGain)
            outputGain.setTargetValue (juce::Decibels::decibelsToGain (value));
        else if (id == ids::modulatorFrequency)
            semitones.setTargetValue (value);
        else if (id == ids::pitchFromMidi)
            midiMode = value > 0.5f;
        else if (id == ids::waveform)
            waveform = (int) value;
        else if (id == ids::sync)
            synced = value > 0.5f;
        else if (id == ids::lfoRate)
            lfoRate.setTargetValue (value);
        else if (id == ids::lfoTime)
            syncLength = ids::noteDivisionBeats ((int) value);
        else if (id == ids::lfoAmount)
            amount.setTargetValue (value);
    }

    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, double bpm, double ppq, bool playing)
    {
        if (synced)
        {
            // LFO cycles per sample: 120 bpm is 2 beats a second, which at 0.75 beats a cycle
            // makes about 2.667 Hz. A stopped transport keeps this speed but loses the phase lock
            // below.
            syncedIncrement = (float) (bpm / 60.0 / (double) syncLength * samplePeriod);
            if (playing)
            {
                // Position 10 with a length of 0.75 leaves fmod 0.25, a phase of 0.333. fmod keeps
                // the sign of ppq, so -0.25 gives -0.333, which subtracting the floor brings to
                // 0.667.
                const auto position = std::fmod (ppq, (double) syncLength) / (double) syncLength;
                lfoPhase = position - std::floor (position);
            }
        }

        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            const auto lfo = (double) (float) waveValue();
            // The rate is read even when sync leaves it unused, so that its ramp runs on and the
            // rate is right when sync goes off.
            const auto rate = lfoRate.getNextValue();
            lfoPhase = wrap (lfoPhase + (synced ? (double) syncedIncrement : rate * samplePeriod));

            auto note = lfo * amount.getNextValue();
            if (midiMode)
            {
                // A note-on on any channel sets the pitch from its own sample on; velocity 0 means
                // note-off and is skipped. The last note is held across blocks, and notes outside
                // MIDI mode are missed.
                for (const auto event : midi)
                    if (event.samplePosition == n && event.numBytes >= 3 && (event.data[0] & 0xf0) == 0x90 &&
                        event.data[2] != 0)
                        midiNote = event.data[1];
                note += midiNote;
            }
            else
            {
                // The pitch ramp moves on only here, so it stands still while MIDI mode is on.
                note += semitones.getNextValue();
            }

            // Note 69 is 440 Hz and the starting 45 is two octaves lower, 110 Hz. The cap, 23995.2
            // Hz at 48 kHz, keeps the carrier just below half the sample rate.
            const auto frequency = juce::jmin (440.0 * std::exp2 ((note - 69.0) / 12.0), 0.4999 * sampleRate);
            const auto carrier = (float) std::sin (twoPi * carrierPhase);
            carrierPhase = wrap (carrierPhase + frequency * samplePeriod);

            // The gains step once per sample, outside the channel loop; inside it, stereo would
            // run the ramps at twice the speed and give the channels different gains.
            const auto wet = wetGain.getNextValue();
            const auto dry = dryGain.getNextValue();
            const auto gain = outputGain.getNextValue();
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const auto x = buffer.getSample (ch, n);
                buffer.setSample (ch, n, ((x * carrier) * wet + x * dry) * gain);
            }
        }
    }

private:
    // The float constant widened to double, about 1.7e-7 above the double value of two pi;
    // sineOfPhase is tested against the same constant.
    static constexpr double twoPi = (double) juce::MathConstants<float>::twoPi;
    // Drops the whole part by truncation, 1.25 becoming 0.25. A negative x would stay negative, so
    // phase steps must not go below zero.
    static double wrap (double x) { return x - (double) (juce::int64) x; }

    double waveValue() const
    {
        switch (waveform)
        {
            case WaveOscillator::sinusoid: return std::sin (twoPi * lfoPhase);
            // Starts at 1, crosses 0 at phase 0.25, reaches -1 at 0.5 and rises again.
            case WaveOscillator::triangular: return 4.0 * std::abs (lfoPhase - 0.5) - 1.0;
            case WaveOscillator::sawUp: return 2.0 * lfoPhase - 1.0;
            case WaveOscillator::sawDown: return 1.0 - 2.0 * lfoPhase;
            case WaveOscillator::square: return lfoPhase > 0.5 ? 1.0 : (lfoPhase < 0.5 ? -1.0 : 0.0);
            default: return 0.0;
        }
    }

    double sampleRate, samplePeriod;
    double lfoPhase = 0.0, carrierPhase = 0.0;
    int waveform = WaveOscillator::sinusoid;
    bool synced = false, midiMode = false;
    float syncLength = 1.0f, syncedIncrement = 0.0f;
    double midiNote = 0.0;
    // Multiplicative smoothing steps by equal ratios and cannot pass through zero, so it starts at
    // 1 Hz and needs targets above 0.
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> lfoRate { 1.0 };
    juce::SmoothedValue<double> amount { 0.0 }, semitones { 45.0 };
    juce::SmoothedValue<float> dryGain { 0.0f }, wetGain { 0.0f }, outputGain { 1.0f };
};

// A random change of one parameter, often to the values with their own paths:
// no LFO depth, mix at its ends, MIDI and sync switching.
std::pair<const char*, float> randomChange (juce::Random& random)
{
    switch (random.nextInt (9))
    {
        case 0: return { ids::dryWet, random.nextBool() ? (float) random.nextInt (2) : random.nextFloat() };
        case 1: return { ids::outputGain, -24.0f + 33.0f * random.nextFloat() };
        case 2: return { ids::modulatorFrequency, -36.0f + 175.0f * random.nextFloat() };
        case 3: return { ids::pitchFromMidi, (float) random.nextInt (2) };
        // Draws 0 to 4, which leaves out sample-and-hold at 5.
        case 4: return { ids::waveform, (float) random.nextInt (5) };
        case 5: return { ids::sync, (float) random.nextInt (2) };
        case 6: return { ids::lfoRate, 0.01f + 99.99f * random.nextFloat() * random.nextFloat() };
        case 7: return { ids::lfoTime, (float) random.nextInt (ids::numNoteDivisions) };
        default: return { ids::lfoAmount, random.nextBool() ? 0.0f : 48.0f * random.nextFloat() };
    }
}
} // namespace

TEST (HalvornReference, TwelveSecondsOfChangingSettingsMatchThePlainComputation)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        constexpr int preparedBlock = 512;
        const auto totalSamples = (int) (12.0 * sampleRate);

        HalvornAudioProcessor processor;
        useStereoWithoutSideChain (processor);
        ASSERT_EQ (processor.getTotalNumOutputChannels(), 2);

        suite::testing::TestPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, preparedBlock);
        PlainRingModulator reference (sampleRate);

        juce::Random random (1234);
        juce::AudioBuffer<float> buffer (2, preparedBlock), expected (2, preparedBlock);
        juce::MidiBuffer midi;
        float worst = 0.0f;
        int inexact = 0;
        double inputPhase = 0.0;

        for (int done = 0; done < totalSamples;)
        {
            const auto numSamples = juce::jmin (totalSamples - done, 1 + random.nextInt (preparedBlock));

            // Settings change at about eight blocks a second, several at a time.
            if (random.nextInt (juce::jmax (1, (int) (sampleRate / 8.0) / preparedBlock + 1)) == 0)
            {
                for (int i = 1 + random.nextInt (3); --i >= 0;)
                {
                    const auto [id, value] = randomChange (random);
                    setParameter (processor, id, value);
                    // The reference gets the value read back from the parameter, since a range or
                    // step may have changed what was asked for.
                    reference.set (id, getParameter (processor, id));
                }
            }

            if (random.nextInt (40) == 0)
            {
                playHead.playing = ! playHead.playing;
                playHead.bpm = 60.0 + 120.0 * random.nextDouble();
            }
            // The position counts quarter notes: 480 samples at 48 kHz and 120 bpm add 0.01 * 2 =
            // 0.02. Both sides use the position after this step, so it must not move between their
            // calls.
            if (playHead.playing)
                playHead.ppqPosition += numSamples / sampleRate * playHead.bpm / 60.0;

            midi.clear();
            if (random.nextInt (3) == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 20 + random.nextInt (90), (juce::uint8) 100),
                               random.nextInt (numSamples));

            // A swept sine on the left, noise on the right.
            buffer.setSize (2, numSamples, false, false, true);
            expected.setSize (2, numSamples, false, false, true);
            for (int n = 0; n < numSamples; ++n)
            {
                inputPhase += (100.0 + 5000.0 * (done + n) / totalSamples) / sampleRate;
                buffer.setSample (0, n, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * inputPhase));
                buffer.setSample (1, n, random.nextFloat() - 0.5f);
            }
            expected.makeCopyOf (buffer, true);

            processor.processBlock (buffer, midi);
            reference.process (expected, midi, playHead.bpm, playHead.ppqPosition, playHead.playing);

            for (int ch = 0; ch < 2; ++ch)
            {
                worst = std::max (worst, suite::testing::maxAbsDifference (buffer.getReadPointer (ch),
                                                                           expected.getReadPointer (ch), numSamples));
                // Counts samples of both channels that are not exactly equal; for 12 s at 48 kHz
                // the limit below is 576 out of 1152000.
                for (int n = 0; n < numSamples; ++n)
                    inexact += buffer.getSample (ch, n) != expected.getSample (ch, n) ? 1 : 0;
            }
            ASSERT_LE (worst, 1e-6f) << sampleRate << " Hz, from sample " << done;
            done += numSamples;
        }

        // Only the sines are computed differently, and closely enough that a float
        // rounds differently once in a great while; everything else reorders exact
        // operations, so a change of rounding (a contraction into fused multiply-adds,
        // reassociated sums) shows here as many inexact samples.
        EXPECT_LE (inexact, totalSamples / 1000) << sampleRate << " Hz";
        std::cout << sampleRate << " Hz: largest difference " << worst << ", inexact samples " << inexact << "\n";
    }
}

TEST (HalvornReference, AdvancingTheLfoMatchesRenderingIt)
{
    // At zero depth the processor only advances the LFO; switching the depth on
    // must then continue exactly where rendering all along would be, for every
    // waveform, sample-and-hold draws and a gliding rate included.
    for (int waveform = 0; waveform < 6; ++waveform)
    {
        WaveOscillator rendered, advanced;
        for (auto* lfo : { &rendered, &advanced })
        {
            lfo->prepare (1000.0);
            lfo->setWaveform (waveform);
            lfo->seedRandom (77);
            lfo->setRate (37.0);
        }

        juce::AudioBuffer<double> all (1, 1000), rest (1, 1000);
        rendered.renderLfo (all, 1000);
        // 3 + 400 skipped samples and 597 rendered make up the other's 1000. A glide of 10 ms, as
        // in the reference above, is 10 samples at this rate, so the first call would stop inside
        // it.
        advanced.advanceLfo (3);
        advanced.advanceLfo (400);
        advanced.renderLfo (rest, 597);

        for (int n = 0; n < 597; ++n)
            ASSERT_EQ (rest.getSample (0, n), all.getSample (0, 403 + n)) << "waveform " << waveform << ", " << n;
        EXPECT_EQ (advanced.getPhase(), rendered.getPhase());
    }
}

TEST (HalvornReference, SineOfPhaseAgreesWithTheLibrarySine)
{
    // With the double value of two pi the sine near phase 1 would differ by about 1.7e-7, far
    // above the limit.
    constexpr double twoPi = (double) juce::MathConstants<float>::twoPi;
    double worst = 0.0;
    for (int i = -249999; i < 1250000; ++i)
    {
        // Runs from about -0.25 to 1.25, past both ends of one cycle; the i % 7 term moves the
        // phases off an even grid.
        const auto phase = i / 1000000.0 + 1e-7 * (i % 7);
        worst = std::max (worst, std::abs (WaveOscillator::sineOfPhase (phase) - std::sin (twoPi * phase)));
    }
    EXPECT_LT (worst, 1e-15);
}
