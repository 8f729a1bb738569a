// The whole processor on audio and MIDI: block order, the default sound, MIDI,
// channel layouts, long blocks and bad input.

#include "QuarnelTestSupport.h"

#include <juce_dsp/juce_dsp.h>

using namespace quarnel::testing;
namespace ids = QuarnelParameters;

namespace
{
struct MixGains
{
    float wet, dry;
};

// The sound with every other setting at its default, worked out sample by sample:
// tanh of the input times a 500 Hz sine low-passed at 500 Hz (the framework's
// bilinear design, Q 0.86), mixed with the input at the gains `gainsAt (i)` gives
// for sample i.
template <typename GainsAt>
juce::AudioBuffer<float> expectedSound (const juce::AudioBuffer<float>& input, double sampleRate, GainsAt&& gainsAt)
{
    juce::dsp::IIR::Filter<double> lowPass (
        juce::dsp::IIR::Coefficients<double>::makeLowPass (sampleRate, 500.0, 0.86f));

    const auto n = input.getNumSamples();
    std::vector<float> carrier ((size_t) n);
    float phase = 0.0f;
    const auto step = (float) (500.0 / sampleRate);
    for (int i = 0; i < n; ++i)
    {
        carrier[(size_t) i] = std::sin (6.2831855f * phase);
        phase += step;
        phase -= std::trunc (phase);
    }
    for (auto& sample : carrier)
        sample = (float) lowPass.processSample ((double) sample);

    juce::AudioBuffer<float> expected (input.getNumChannels(), n);
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            const auto gains = gainsAt (i);
            const auto x = input.getSample (ch, i);
            expected.setSample (ch, i, gains.wet * std::tanh (x) * carrier[(size_t) i] + gains.dry * x);
        }
    return expected;
}

// The default sound: mixed √0.5 : √0.5, both fading in from 0 across the first
// block.
juce::AudioBuffer<float> expectedDefaultSound (const juce::AudioBuffer<float>& input, double sampleRate,
                                               int firstBlockLength)
{
    const auto root = std::sqrt (0.5f);
    return expectedSound (input, sampleRate,
                          [&] (int i)
                          {
                              const auto gain =
                                  i < firstBlockLength ? root * (float) i / (float) firstBlockLength : root;
                              return MixGains { gain, gain };
                          });
}

juce::MidiBuffer midiAt (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::MidiBuffer midi;
    for (const auto& [position, message] : events)
        midi.addEvent (message, position);
    return midi;
}
} // namespace

TEST (QuarnelAudio, DefaultsRingModulateTheSoftClippedInputWithoutMidi)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        QuarnelAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 256);

        const auto input = noise (2, 256 * 20, 8, 0.9f);
        const auto output = render (processor, input, 256);
        EXPECT_LT (maxDifference (output, expectedDefaultSound (input, sampleRate, 256)), 1.0e-6f) << sampleRate;
    }
}

TEST (QuarnelAudio, PostModulationSwapsTheOrder)
{
    // Quantisation to one level on a constant 0.7, wet only. Degrading first rounds
    // the input to 1, leaving the smooth carrier itself; modulating first rounds
    // 0.7 × carrier, leaving only -1, 0 and 1.
    for (const auto modulateFirst : { false, true })
    {
        QuarnelAudioProcessor processor;
        setParameter (processor, ids::degradationType, 1.0f);
        setParameter (processor, ids::bitDepth, 1.0f);
        setParameter (processor, ids::dryWet, 1.0f);
        setParameter (processor, ids::preModulation, modulateFirst ? 1.0f : 0.0f);
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512 * 8);
        for (int ch = 0; ch < 2; ++ch)
            suite::testing::fillConstant (buffer, ch, 0.7f);
        const auto output = render (processor, buffer, 512);

        int wholeNumbers = 0;
        const auto counted = output.getNumSamples() - 512; // after the first block's fade-in
        for (int i = 512; i < output.getNumSamples(); ++i)
            wholeNumbers += output.getSample (0, i) == std::round (output.getSample (0, i)) ? 1 : 0;

        if (modulateFirst)
            EXPECT_EQ (wholeNumbers, counted);
        else
            EXPECT_LT (wholeNumbers, counted / 10);
    }
}

TEST (QuarnelAudio, NoteOffWithoutHoldLeavesOnlyTheDrySignal)
{
    QuarnelAudioProcessor processor;
    setParameter (processor, ids::midiHold, 0.0f);
    setParameter (processor, ids::dryWet, 0.3f);
    processor.prepareToPlay (44100.0, 256);

    const auto input = noise (2, 256 * 60, 9);
    const auto midi = midiAt ({ { 1000, juce::MidiMessage::noteOff (1, 60) } });
    const auto output = render (processor, input, 256, midi);

    // The note-off lands in the block holding sample 1000, whatever its position
    // there; from then on only √(1 − 0.3) of the input is left, once the low-pass
    // tail has died away.
    EXPECT_FALSE (processor.getOscillator().isActive());
    const auto dryGain = std::sqrt (0.7f);
    juce::AudioBuffer<float> expected (input);
    expected.applyGain (dryGain);
    EXPECT_LT (maxDifference (output, expected, 256 * 20), 1.0e-6f);
    EXPECT_GT (maxDifference (output, expected, 256), 0.01f) << "the tail and the wet signal before it";

    // A note-on brings the wet path back.
    const auto again = render (processor, input, 256, midiAt ({ { 0, juce::MidiMessage::noteOn (1, 60, 0.5f) } }));
    EXPECT_TRUE (processor.getOscillator().isActive());
    EXPECT_GT (maxDifference (again, expected, 256 * 20), 0.05f);
}

TEST (QuarnelAudio, MidiRetunesWithoutTouchingTheRateParameter)
{
    QuarnelAudioProcessor processor;
    processor.prepareToPlay (44100.0, 441);

    const auto input = noise (2, 441 * 10, 10);
    render (processor, input, 441, midiAt ({ { 0, juce::MidiMessage::noteOn (1, 69, 0.8f) } }));

    // 2205 samples of glide are over after five blocks of 441.
    EXPECT_EQ (processor.getOscillator().getCurrentFrequency(), 440.0f);
    EXPECT_EQ (processor.getOscillator().getFilter().getRate(), 440.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, ids::rate), 500.0f);

    // Exactly at the 2205th sample, not one before.
    QuarnelAudioProcessor timed;
    timed.prepareToPlay (44100.0, 2204);
    juce::AudioBuffer<float> block (2, 2204);
    auto noteOn = midiAt ({ { 100, juce::MidiMessage::noteOn (1, 69, 0.8f) } });
    timed.processBlock (block, noteOn);
    EXPECT_NE (timed.getOscillator().getCurrentFrequency(), 440.0f);
    juce::AudioBuffer<float> one (2, 1);
    juce::MidiBuffer none;
    timed.processBlock (one, none);
    EXPECT_EQ (timed.getOscillator().getCurrentFrequency(), 440.0f);

    // The pitch wheel's low byte is read as a note number.
    QuarnelAudioProcessor wheel;
    wheel.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> small (2, 64);
    auto bend = midiAt ({ { 3, juce::MidiMessage::pitchWheel (1, 69) } });
    wheel.processBlock (small, bend);
    EXPECT_EQ (wheel.getOscillator().getTargetFrequency(), 440.0f);

    // With "midi_listen" off MIDI changes nothing.
    QuarnelAudioProcessor deaf;
    setParameter (deaf, ids::midiListen, 0.0f);
    setParameter (deaf, ids::midiHold, 0.0f);
    deaf.prepareToPlay (44100.0, 64);
    auto notes = midiAt ({ { 0, juce::MidiMessage::noteOn (1, 81, 0.8f) }, { 5, juce::MidiMessage::noteOff (1, 81) } });
    deaf.processBlock (small, notes);
    EXPECT_TRUE (deaf.getOscillator().isActive());
    EXPECT_EQ (deaf.getOscillator().getTargetFrequency(), 500.0f);
}

TEST (QuarnelAudio, RateKnobRetunesOscillatorAndFilterTogether)
{
    QuarnelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    setParameter (processor, ids::rate, 1200.0f);
    setParameter (processor, ids::cutoff, 0.5f);

    auto buffer = noise (2, 128, 2);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_FLOAT_EQ (processor.getOscillator().getTargetFrequency(), 1200.0f);
    EXPECT_FLOAT_EQ (processor.getOscillator().getFilter().getRate(), 1200.0f);
    EXPECT_FLOAT_EQ (processor.getOscillator().getFilter().getCornerFrequency(), 0.5f * 18800.0f + 1200.0f);
}

TEST (QuarnelAudio, DryWetRampsOverOneBlock)
{
    constexpr int block = 100;
    QuarnelAudioProcessor processor;
    setParameter (processor, ids::dryWet, 0.0f);
    processor.prepareToPlay (48000.0, block);

    // Five blocks: the move to 0 made before the first ramps from the constructed
    // √0.5 to the clean input alone; a move to 1 before the third ramps the dry
    // gain from 1 to 0 and the wet one from 0 to 1 across that block, then the
    // processed signal plays alone.
    const auto input = noise (2, 5 * block, 3);
    auto output = input;
    const auto& mixer = processor.getDryWet();
    for (int b = 0; b < 5; ++b)
    {
        if (b == 2)
            setParameter (processor, ids::dryWet, 1.0f);

        juce::AudioBuffer<float> slice (output.getArrayOfWritePointers(), 2, b * block, block);
        juce::MidiBuffer midi;
        processor.processBlock (slice, midi);

        if (b == 2)
        {
            EXPECT_FALSE (mixer.haveGainsChanged());
            EXPECT_EQ (mixer.getDryGain(), 0.0f);
            EXPECT_EQ (mixer.getWetGain(), 1.0f);
        }
    }

    const auto root = std::sqrt (0.5f);
    const auto expected = expectedSound (input, 48000.0,
                                         [&] (int i)
                                         {
                                             const auto t = (float) (i % block) / (float) block;
                                             switch (i / block)
                                             {
                                                 case 0:
                                                     return MixGains { root * (1.0f - t), root + (1.0f - root) * t };
                                                 case 1: return MixGains { 0.0f, 1.0f };
                                                 case 2: return MixGains { t, 1.0f - t };
                                                 default: return MixGains { 1.0f, 0.0f };
                                             }
                                         });
    EXPECT_LT (maxDifference (output, expected), 1.0e-6f);

    // Mix 0 is the clean input exactly, and the ramp starts at the old gains.
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (suite::testing::maxAbsDifference (output.getReadPointer (ch, block),
                                                     input.getReadPointer (ch, block), block),
                   0.0f);
        EXPECT_EQ (output.getSample (ch, 2 * block), input.getSample (ch, 2 * block));
    }

    // The wet-only blocks are the processed signal, nothing of the input in them.
    juce::AudioBuffer<float> silence (2, 2 * block);
    silence.clear();
    juce::AudioBuffer<float> wetOnly (output.getArrayOfWritePointers(), 2, 3 * block, 2 * block);
    EXPECT_GT (maxDifference (wetOnly, silence), 0.05f);
}

TEST (QuarnelAudio, MixMovesBeforeOneBlockRampFromTheMixInForce)
{
    // Three processors on the same input: one whose mix stays at 0.5, one moved
    // 0.5 → 1 → 0.2 before one block, one moved 0.5 → 0.2 there. The two moves
    // sound like the single one: a ramp from the gains in force to the newest
    // target, with no step at the block's start. Before the first block the gains
    // in force are the constructed √0.5.
    for (const auto blocksBefore : { 0, 3 })
    {
        SCOPED_TRACE (blocksBefore);
        constexpr int block = 512;
        QuarnelAudioProcessor steady, twice, once;
        for (auto* p : { &steady, &twice, &once })
            p->prepareToPlay (44100.0, block);

        const auto input = noise (2, (blocksBefore + 3) * block, 17, 0.8f);
        auto outputs = std::array<juce::AudioBuffer<float>, 3> { input, input, input };
        juce::MidiBuffer midi;

        int index = 0;
        for (auto* p : { &steady, &twice, &once })
        {
            auto& output = outputs[(size_t) index++];
            for (int b = 0; b < blocksBefore + 3; ++b)
            {
                if (b == blocksBefore && p == &twice)
                    setParameter (*p, ids::dryWet, 1.0f);
                if (b == blocksBefore && p != &steady)
                    setParameter (*p, ids::dryWet, 0.2f);

                juce::AudioBuffer<float> slice (output.getArrayOfWritePointers(), 2, b * block, block);
                p->processBlock (slice, midi);
            }
        }

        EXPECT_EQ (maxDifference (outputs[1], outputs[2]), 0.0f);
        EXPECT_FALSE (twice.getDryWet().haveGainsChanged());
        EXPECT_EQ (twice.getDryWet().getWetGain(), std::sqrt (0.2f));

        if (blocksBefore > 0)
        {
            const auto start = blocksBefore * block;
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (outputs[1].getSample (ch, start), outputs[0].getSample (ch, start))
                    << "the block starts at the gains in force, channel " << ch;
            EXPECT_GT (maxDifference (outputs[1], outputs[0], start + block), 0.01f);
        }
    }
}

TEST (QuarnelAudio, OutputChannelsWithoutInputAreCleared)
{
    using Set = juce::AudioChannelSet;
    QuarnelAudioProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout ({ { Set::disabled() }, { Set::stereo() } }));
    processor.prepareToPlay (48000.0, 256);

    // Whatever the host left in the channels no input feeds.
    auto buffer = noise (2, 256, 4, 0.9f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, 256), 0.0f) << "channel " << ch;
}

TEST (QuarnelAudio, MonoInputPlaysOnBothOutputs)
{
    // One input and two outputs sound like two outputs fed the input on both; what
    // the host left in the second channel is not heard. The subsampling case shares
    // its counter across channels, so the two outputs differ there.
    using Set = juce::AudioChannelSet;
    for (const auto degradation : { 0.0f, 2.0f })
    {
        SCOPED_TRACE (degradation);
        QuarnelAudioProcessor mono, stereo;
        ASSERT_TRUE (mono.setBusesLayout ({ { Set::mono() }, { Set::stereo() } }));
        for (auto* p : { &mono, &stereo })
        {
            setParameter (*p, ids::degradationType, degradation);
            setParameter (*p, ids::subsamplingFactor, 3.0f);
            setParameter (*p, ids::dryWet, 0.7f);
            p->prepareToPlay (48000.0, 256);
        }

        auto played = noise (2, 256 * 4, 16, 0.8f); // channel 1: what the host left there
        auto both = played;
        both.copyFrom (1, 0, played, 0, 0, played.getNumSamples());

        const auto monoOut = render (mono, played, 256);
        const auto stereoOut = render (stereo, both, 256);
        EXPECT_EQ (maxDifference (monoOut, stereoOut), 0.0f);
        EXPECT_GT (monoOut.getRMSLevel (1, 0, monoOut.getNumSamples()), 0.1f);
    }
}

TEST (QuarnelAudio, LayoutsFollowTheOutputBus)
{
    using Set = juce::AudioChannelSet;
    QuarnelAudioProcessor processor;

    struct Case
    {
        Set input, output;
        bool supported;
    };

    const Case cases[] {
        { Set::stereo(), Set::stereo(), true },    { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },      { Set::create5point1(), Set::stereo(), true },
        { Set::disabled(), Set::mono(), true },    { Set::stereo(), Set::createLCR(), false },
        { Set::stereo(), Set::disabled(), false }, { Set::stereo(), Set::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " to " << c.output.getDescription();
    }
}

TEST (QuarnelAudio, LongBlocksAndWideBuffersMatchPreparedBlocks)
{
    // A processor prepared for 64 samples given 1000 at once sounds like one
    // prepared for 1000; channels beyond the prepared ones are silenced.
    const auto input = noise (2, 1000 * 3, 11, 0.8f);

    auto configure = [] (QuarnelAudioProcessor& p)
    {
        setParameter (p, ids::degradationType, 2.0f);
        setParameter (p, ids::subsamplingFactor, 3.0f);
        setParameter (p, ids::waveform, 2.0f);
        setParameter (p, ids::cutoff, 0.4f);
    };

    QuarnelAudioProcessor small, large;
    configure (small);
    configure (large);
    small.prepareToPlay (48000.0, 64);
    large.prepareToPlay (48000.0, 1000);

    const auto midi = midiAt ({ { 1500, juce::MidiMessage::noteOn (1, 50, 0.5f) } });
    const auto a = render (small, input, 1000, midi);
    const auto b = render (large, input, 1000, midi);
    EXPECT_EQ (maxDifference (a, b), 0.0f);

    auto wide = noise (4, 1000, 12);
    juce::MidiBuffer none;
    small.processBlock (wide, none);
    EXPECT_EQ (wide.getMagnitude (2, 0, 1000), 0.0f);
    EXPECT_EQ (wide.getMagnitude (3, 0, 1000), 0.0f);
    EXPECT_TRUE (suite::testing::isFinite (wide));
}

TEST (QuarnelAudio, UnpreparedOrReleasedProcessorIsSilent)
{
    QuarnelAudioProcessor processor;
    auto buffer = noise (2, 128, 15);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);

    processor.prepareToPlay (44100.0, 128);
    processor.releaseResources();
    EXPECT_EQ (processor.getPreparedBlockSize(), 0);
    buffer = noise (2, 128, 15);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);

    juce::AudioBuffer<float> empty (0, 128);
    processor.prepareToPlay (44100.0, 128);
    processor.processBlock (empty, midi);
}
