/*
 * Runs signals through a HalvornAudioProcessor and compares the output, mostly sample by sample,
 * with a model computed here: the input times a carrier from carrierFor, mixed with the dry input.
 * A typical test sets parameters, calls prepareToPlay, pushes a signal through render and checks
 * channel 0. That order matters: a mix set before the first preparation applies at once, while an
 * instance left at its defaults fades in from silence. Tests that need several channels or a play
 * head call processBlock directly instead.
 */
#include "HalvornTestSupport.h"
#include "Signals.h"
#include "TestPlayHead.h"

#include <gtest/gtest.h>

using namespace halvorn::testing;
namespace ids = HalvornParameters;

namespace
{
constexpr double sampleRate = 44100.0;
// Comparisons with the settled formula start at this index, because earlier samples still carry
// the fade.
constexpr int fadeSamples = 882; // 20 ms at 44.1 kHz
// Absolute margin between the processor's float output and a carrier accumulated in double.
constexpr float tolerance = 2e-5f;

// With an input of 1 and a fully wet mix, the output is the carrier itself and can be compared
// with it directly.
std::vector<float> constant (int numSamples, float value = 1.0f)
{
    return std::vector<float> ((size_t) numSamples, value);
}
} // namespace

TEST (HalvornAudio, DefaultsRingModulateAt110HzAfterTheFadeIn)
{
    HalvornAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 256);

    const auto input = sine (1000.0, sampleRate, 8192);
    const auto output = render (processor, input, 256);

    EXPECT_NEAR (output[0], 0.0f, 1e-6f) << "dry and wet gains start from silence";
    // Sample 100 lies inside the fade, and the input there is about 0.497, close to its peak, so a
    // smaller output reflects the gains and not a zero crossing.
    EXPECT_LT (std::abs (output[100]), std::abs (input[100]));

    const auto carrier = carrierFor (std::vector<double> (input.size(), 110.0), sampleRate);
    for (size_t n = fadeSamples; n < input.size(); ++n)
    {
        // At the default mix of 0.5 the dry and wet gains are both sqrt(0.5), about 0.7071, so the
        // powers of the two paths add up to one. The carrier index keeps running from sample 0, so
        // the fade must not delay the oscillator.
        const auto expected = std::sqrt (0.5) * (input[n] * carrier[n] + input[n]);
        ASSERT_NEAR (output[n], expected, tolerance) << n;
    }
}

TEST (HalvornAudio, SecondPreparationDoesNotFadeAgain)
{
    HalvornAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 256);
    // These 2048 samples outlast the 882-sample fade, so the gains have settled before the second
    // preparation.
    render (processor, constant (2048), 256);
    processor.prepareToPlay (sampleRate, 256);

    const auto output = render (processor, constant (16), 16);
    // The settled output is 0.7071 * (1 + carrier). A carrier restarted at phase zero gives about
    // 0.707 and one running on from sample 2048 about 1.15, whereas a new fade would begin at 0.
    EXPECT_GT (output[0], 0.5f);
}

TEST (HalvornAudio, MixExtremes)
{
    const auto input = sine (440.0, sampleRate, 4096);
    const auto carrier = carrierFor (std::vector<double> (input.size(), 110.0), sampleRate);

    // Set before the first preparation, the mix applies at once, without a fade.
    HalvornAudioProcessor dryOnly;
    setParameter (dryOnly, ids::dryWet, 0.0f);
    dryOnly.prepareToPlay (sampleRate, 512);
    const auto dry = render (dryOnly, input, 512);
    // Exact equality: at mix 0 no trace of the wet path and no rounding from the dry gain may
    // reach the output.
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_EQ (dry[n], input[n]) << n;

    HalvornAudioProcessor wetOnly;
    setParameter (wetOnly, ids::dryWet, 1.0f);
    wetOnly.prepareToPlay (sampleRate, 512);
    const auto wet = render (wetOnly, input, 512);
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR (wet[n], input[n] * carrier[n], tolerance) << n;
}

TEST (HalvornAudio, OutputGainOfMinus24dB)
{
    // Both instances see the same input, fade and carrier, so the ratio of their outputs isolates
    // the output gain.
    HalvornAudioProcessor reference, quiet;
    for (auto* p : { &reference, &quiet })
        p->prepareToPlay (sampleRate, 128);

    setParameter (quiet, ids::outputGain, -24.0f);
    const auto input = sine (300.0, sampleRate, 4096);
    const auto loud = render (reference, input, 128);
    const auto soft = render (quiet, input, 128);

    // The factor is 10^(-24/20) = 0.0630957. The gain was set after preparation, so the first 2000
    // samples, about 45 ms, are left out to let it settle.
    for (size_t n = 2000; n < input.size(); ++n)
        ASSERT_NEAR (soft[n], loud[n] * 0.0630957f, 1e-6f) << n;
}

TEST (HalvornAudio, HighestPitchIsBoundBelowNyquist)
{
    HalvornAudioProcessor processor;
    setParameter (processor, ids::dryWet, 1.0f);
    // Note 139 would be about 25088 Hz, above the 22050 Hz Nyquist limit. The expected carrier
    // runs at 0.4999 * 44100 = 22045.59 Hz instead.
    setParameter (processor, ids::modulatorFrequency, 139.0f);
    processor.prepareToPlay (sampleRate, 256);

    const auto output = render (processor, constant (2048), 256);
    const auto carrier = carrierFor (std::vector<double> (2048, 0.4999 * sampleRate), sampleRate);
    for (size_t n = 0; n < output.size(); ++n)
        ASSERT_NEAR (output[n], carrier[n], tolerance) << n;
}

TEST (HalvornAudio, MidiNoteOnRetunesTheCarrierAtItsSample)
{
    HalvornAudioProcessor processor;
    setParameter (processor, ids::dryWet, 1.0f);
    setParameter (processor, ids::pitchFromMidi, 1.0f);
    processor.prepareToPlay (sampleRate, 64);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 10);
    // The note-off falls in the second block, at position 100 - 64 = 36 once render has rebased
    // it. It must leave the pitch alone.
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 100);
    const auto output = render (processor, constant (256), 64, midi);

    // Before a note arrives, MIDI mode runs at note 0, about 8.18 Hz. From index 10 the step is
    // that of 440 Hz, with no glide and no phase reset, so carrier[10] still follows from ten slow
    // steps and carrier[11] is the first to show the new pitch.
    std::vector<double> frequencies (256, midiNoteToHz (0.0));
    std::fill (frequencies.begin() + 10, frequencies.end(), 440.0);
    const auto carrier = carrierFor (frequencies, sampleRate);
    for (size_t n = 0; n < output.size(); ++n)
        ASSERT_NEAR (output[n], carrier[n], tolerance) << n;
}

TEST (HalvornAudio, SideChainMultipliesByItsFirstChannel)
{
    HalvornAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));

    setParameter (processor, ids::dryWet, 1.0f);
    setParameter (processor, ids::sideChain, 1.0f);
    processor.prepareToPlay (sampleRate, 128);

    // Channels 0 and 1 are the main bus, 2 and 3 the side chain. Both main channels are expected
    // to be multiplied by channel 2.
    juce::AudioBuffer<float> buffer (4, 128);
    suite::testing::fillSine (buffer, 0, 200.0, sampleRate);
    suite::testing::fillSine (buffer, 1, 300.0, sampleRate);
    suite::testing::fillNoise (buffer, 2, 1);
    suite::testing::fillNoise (buffer, 3, 2);
    // processBlock overwrites the buffer in place, so the expected products need a copy taken
    // beforehand.
    juce::AudioBuffer<float> input (buffer);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 128; ++n)
            ASSERT_NEAR (buffer.getSample (ch, n), input.getSample (ch, n) * input.getSample (2, n), 1e-6f)
                << "channel " << ch << " sample " << n;
}

TEST (HalvornAudio, SideChainSwitchWithoutASideChainBusUsesTheCarrier)
{
    HalvornAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (layout));

    setParameter (processor, ids::dryWet, 1.0f);
    setParameter (processor, ids::sideChain, 1.0f);
    processor.prepareToPlay (sampleRate, 128);

    // The switch is on but the bus is disabled, so the 110 Hz default carrier must take over.
    const auto output = render (processor, constant (512), 128);
    const auto carrier = carrierFor (std::vector<double> (512, 110.0), sampleRate);
    for (size_t n = 0; n < output.size(); ++n)
        ASSERT_NEAR (output[n], carrier[n], tolerance) << n;
}

TEST (HalvornAudio, BufferWithFewerChannelsThanTheBusesIsSafe)
{
    // The default layout has a mono main bus and a mono side chain; a host handing
    // over only the main channel must get the internal carrier, not a crash.
    HalvornAudioProcessor processor;
    setParameter (processor, ids::dryWet, 1.0f);
    setParameter (processor, ids::sideChain, 1.0f);
    processor.prepareToPlay (sampleRate, 128);

    juce::AudioBuffer<float> buffer (1, 128);
    suite::testing::fillConstant (buffer, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const auto carrier = carrierFor (std::vector<double> (128, 110.0), sampleRate);
    for (int n = 0; n < 128; ++n)
        ASSERT_NEAR (buffer.getSample (0, n), carrier[(size_t) n], tolerance) << n;

    // With no channels at all there is nothing to compare; the call just has to return.
    juce::AudioBuffer<float> empty (0, 128);
    processor.processBlock (empty, midi);
}

TEST (HalvornAudio, BlockLongerThanPreparedMatchesPreparedBlocks)
{
    // A host announcing 64 samples and then sending 1000 must get the same sound
    // as if it had sent the prepared size, MIDI included.
    auto configure = [] (HalvornAudioProcessor& p)
    {
        setParameter (p, ids::pitchFromMidi, 1.0f);
        setParameter (p, ids::lfoAmount, 5.0f);
        setParameter (p, ids::lfoRate, 3.0f);
        p.prepareToPlay (sampleRate, 64);
    };

    HalvornAudioProcessor longBlocks, shortBlocks;
    configure (longBlocks);
    configure (shortBlocks);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 700);
    midi.addEvent (juce::MidiMessage::noteOn (1, 76, (juce::uint8) 100), 1500);

    const auto input = sine (500.0, sampleRate, 3000);
    // 1000 is not a multiple of 64 (15 * 64 = 960), so the two runs have block boundaries at
    // different samples. The note at 700 sits at position 700 of the first long block but at
    // position 60 of a short one.
    const auto fromLong = render (longBlocks, input, 1000, midi);
    const auto fromShort = render (shortBlocks, input, 64, midi);

    // Exact equality means that LFO, pitch and fades may not depend on where a block ends.
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_EQ (fromLong[n], fromShort[n]) << n;
}

TEST (HalvornAudio, SyncedLfoFollowsTheHostPosition)
{
    HalvornAudioProcessor processor;
    suite::testing::TestPlayHead playHead;
    processor.setPlayHead (&playHead);

    setParameter (processor, ids::sync, 1.0f);
    setParameter (processor, ids::lfoTime, 12.0f); // 1/4: one beat
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // At 120 bpm and 48 kHz a beat lasts 24000 samples. Position 2.5 puts a one-beat LFO at phase
    // 0.5, and the block moves it on by 256 / 24000.
    playHead.bpm = 120.0;
    playHead.ppqPosition = 2.5;
    playHead.playing = true;
    processor.processBlock (buffer, midi);
    EXPECT_NEAR (processor.getLfo().getPhase(), 0.5 + 256.0 / 24000.0, 1e-6);
    EXPECT_FLOAT_EQ (processor.getLfo().getSyncedIncrement(), (float) (1.0 / 24000.0));

    // Stopped, the LFO runs on at the host tempo from where it was.
    playHead.playing = false;
    playHead.bpm = 60.0;
    playHead.ppqPosition = 0.0;
    processor.processBlock (buffer, midi);
    // At 60 bpm a beat lasts 48000 samples, so the phase goes from about 0.5107 to 0.5160.
    // Following the position of 0 would have given about 0.0053.
    EXPECT_NEAR (processor.getLfo().getPhase(), 0.5 + 256.0 / 24000.0 + 256.0 / 48000.0, 1e-6);
}
