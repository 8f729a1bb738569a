/*
 * Plays one scripted host session block by block, either into a built LV2 bundle or straight into
 * a JUCE processor, and returns the audio that came out. Both paths cut the input with
 * blockLength, restore the state before the parameters and give each MIDI event to the block that
 * holds its frame, so their outputs can be compared. For LV2 the state blob travels as a base 64
 * string, with a helper for each direction. The last two functions run fresh processors over
 * silence first and search for the count of silent blocks that fits a recording best.
 */
#include "HostScenario.h"

#include <stdexcept>

namespace suite::hosts
{
HostScenario noiseScenario (double sampleRate, int blockSize)
{
    HostScenario s;
    s.sampleRate = sampleRate;
    s.blockSize = blockSize;
    // With the default block of 256 this is 8292 samples: 32 whole blocks and a last one of 100,
    // so a short final block is played too.
    s.input.setSize (2, 32 * blockSize + 100);
    // The fixed seed gives the same noise on every call, and one generator feeding both channels
    // in turn makes them differ. nextFloat() is in [0, 1), so samples lie in [-0.5, 0.5).
    juce::Random random (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < s.input.getNumSamples(); ++i)
            s.input.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return s;
}

namespace
{
// A play head whose position the scenario sets before each block.
class ScenarioPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

int blockLength (const HostScenario& s, int start)
{
    // At start 8192 of 8292 samples this is min (256, 100) = 100. Callers keep start below the
    // length, so the result is at least 1.
    return juce::jmin (s.blockSize, s.input.getNumSamples() - start);
}
} // namespace

juce::AudioBuffer<float> renderInLv2Host (const Lv2Plugin& plugin, const HostScenario& s,
                                          bool leaveOptionalPortsUnconnected)
{
    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, s.sampleRate, s.blockSize, leaveOptionalPortsUnconnected });

    // run() gets bare pointer arrays without a channel count, so the counts must agree before the
    // arrays are built from the scenario's channels.
    if (host.getNumAudioInputs() != s.input.getNumChannels())
        throw std::runtime_error ("scenario has " + std::to_string (s.input.getNumChannels()) +
                                  " input channels, the LV2 plug-in " + std::to_string (host.getNumAudioInputs()) +
                                  " audio inputs");

    if (s.state)
        host.restoreState (lv2StateFor (plugin.uri, *s.state));

    for (const auto& [id, value] : s.parameters)
        host.setParameter (id.toStdString(), value);

    const auto length = s.input.getNumSamples();
    juce::AudioBuffer<float> output (host.getNumAudioOutputs(), length);
    std::vector<const float*> in ((std::size_t) s.input.getNumChannels());
    std::vector<float*> out ((std::size_t) output.getNumChannels());

    for (int start = 0; start < length; start += s.blockSize)
    {
        const auto n = blockLength (s, start);

        // A transport with onlyAtStart is sent with the first block alone; otherwise every block
        // gets its own position.
        if (s.transport && (start == 0 || ! s.transport->onlyAtStart))
        {
            Lv2Transport t;
            t.beatsPerMinute = s.transport->hostBpm();
            // At 120 bpm and 48000 Hz, frame 24000 is 0.5 s, one quarter note past ppqAtStart. A
            // stopped transport stays at ppqAtStart.
            t.beat = s.transport->ppqAt (start, s.sampleRate);
            t.playing = s.transport->playing;
            t.frame = start;
            t.beatsPerBar = s.transport->beatsPerBar;
            t.withBeat = ! s.transport->onlyAtStart;
            host.setTransport (t);
        }

        for (const auto& event : s.midi)
        {
            // The range is half open: with blocks of 256 an event at frame 256 goes to the second
            // block at offset 0, and to no other. Events at or past the end of the input are not
            // sent.
            if (event.frame >= start && event.frame < start + n)
            {
                const auto* raw = event.message.getRawData();
                host.addMidi (event.frame - start,
                              std::vector<std::uint8_t> (raw, raw + event.message.getRawDataSize()));
            }
        }

        for (int ch = 0; ch < s.input.getNumChannels(); ++ch)
            in[(std::size_t) ch] = s.input.getReadPointer (ch, start);
        // The host writes straight into the result at this block's offset, so nothing needs
        // copying after the run.
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            out[(std::size_t) ch] = output.getWritePointer (ch, start);

        host.run (in.data(), out.data(), n);
    }

    return output;
}

juce::AudioBuffer<float> renderWithProcessor (juce::AudioProcessor& processor, const HostScenario& s)
{
    // The bus layout has to be settled before playThrough prepares the processor and reads its
    // channel counts.
    processor.enableAllBuses();
    return playThrough (processor, s);
}

juce::AudioBuffer<float> playThrough (juce::AudioProcessor& processor, const HostScenario& s)
{
    ScenarioPlayHead playHead;
    processor.setPlayHead (&playHead);
    // prepareToPlay() does not store these values itself; getSampleRate() and getBlockSize()
    // return what is set here.
    processor.setRateAndBufferSizeDetails (s.sampleRate, s.blockSize);
    processor.prepareToPlay (s.sampleRate, s.blockSize);

    // The state comes before the parameters so that a value listed in the scenario wins over the
    // one in the state.
    if (s.state)
        processor.setStateInformation (s.state->getData(), (int) s.state->getSize());

    for (const auto& [id, value] : s.parameters)
        setParameter (processor, id, value);

    const auto numInputs = processor.getTotalNumInputChannels();
    const auto numOutputs = processor.getTotalNumOutputChannels();
    if (numInputs != s.input.getNumChannels())
        throw std::runtime_error ("scenario has " + std::to_string (s.input.getNumChannels()) +
                                  " input channels, the processor " + std::to_string (numInputs));

    const auto length = s.input.getNumSamples();
    juce::AudioBuffer<float> output (numOutputs, length);
    // processBlock() works in place, so one buffer carries input and output and needs the larger
    // count: 4 inputs and 2 outputs take 4 channels.
    juce::AudioBuffer<float> block (juce::jmax (numInputs, numOutputs), s.blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += s.blockSize)
    {
        const auto n = blockLength (s, start);
        // The last argument avoids reallocation: n is at most s.blockSize, so the short last block
        // reuses the memory while the processor sees its true length.
        block.setSize (block.getNumChannels(), n, false, false, true);
        // The buffer still holds the previous block's output; channels without an input must start
        // silent.
        block.clear();
        for (int ch = 0; ch < numInputs; ++ch)
            block.copyFrom (ch, 0, s.input, ch, start, n);

        midi.clear();
        for (const auto& event : s.midi)
            if (event.frame >= start && event.frame < start + n)
                midi.addEvent (event.message, event.frame - start);

        // Without a transport the position stays empty, as from a host that reports none. With
        // one, it is set for every block here, whatever onlyAtStart says.
        playHead.position = {};
        if (s.transport)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setTimeInSamples (start); // what the LV2 wrapper gives from the frame, and hosts always do
            info.setBpm (s.transport->hostBpm());
            info.setPpqPosition (s.transport->ppqAt (start, s.sampleRate));
            info.setIsPlaying (s.transport->playing);
            playHead.position = info;
        }

        processor.processBlock (block, midi);

        for (int ch = 0; ch < numOutputs; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return output;
}

Lv2TestHost::State lv2StateFor (const std::string& pluginUri, const juce::MemoryBlock& blob)
{
    // This is MemoryBlock's own text form, with the size in front of the data, so it has to be
    // read back with fromBase64Encoding().
    const auto text = blob.toBase64Encoding();
    const auto* utf8 = text.toRawUTF8();
    Lv2TestHost::StateValue value;
    value.type = "http://lv2plug.in/ns/ext/atom#String";
    // The byte count leaves out the terminating zero; the + 1 adds it, since an atom String
    // includes it and stateBlobFromLv2 reads up to it.
    value.data.assign (utf8, utf8 + text.getNumBytesAsUTF8() + 1);
    value.flags = 1 | 2; // POD, portable
    return { { pluginUri + ":StateString", value } };
}

// Inverse of lv2StateFor. A state without the key gives an empty block, not an error.
juce::MemoryBlock stateBlobFromLv2 (const std::string& pluginUri, const Lv2TestHost::State& state)
{
    juce::MemoryBlock blob;
    const auto found = state.find (pluginUri + ":StateString");
    if (found != state.end())
        blob.fromBase64Encoding (juce::String::fromUTF8 (found->second.data.data()));
    return blob;
}

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
    {
        // Ids and real-value ranges are reached through RangedAudioParameter; parameters of other
        // types are passed over.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (ranged->getParameterID() == id)
            {
                // As the LV2 client does: only a change is passed on.
                const auto normalised = ranged->convertTo0to1 (value);
                if (normalised != ranged->getValue())
                    ranged->setValueNotifyingHost (normalised);
                return;
            }
        }
    }
    throw std::runtime_error ("no parameter '" + id.toStdString() + "'");
}

juce::AudioBuffer<float>
outputAfterSilence (const std::function<std::unique_ptr<juce::AudioProcessor>()>& createProcessor,
                    const juce::MemoryBlock& state, const juce::AudioBuffer<float>& input, double sampleRate,
                    int blockSize, int silentBlocks)
{
    auto processor = createProcessor();
    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    // An empty blob means no state: the processor keeps its defaults. Here the state is restored
    // before preparing, while playThrough does it afterwards.
    if (state.getSize() > 0)
        processor->setStateInformation (state.getData(), (int) state.getSize());
    processor->prepareToPlay (sampleRate, blockSize);

    const auto numChannels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (numChannels, blockSize),
        output (processor->getTotalNumOutputChannels(), input.getNumSamples());
    juce::MidiBuffer midi;

    // Silence runs in whole blocks: 10 blocks of 256 advance the processor by 2560 samples, and
    // their output is dropped.
    for (int b = 0; b < silentBlocks; ++b)
    {
        block.clear();
        processor->processBlock (block, midi);
    }

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
        block.setSize (numChannels, n, false, false, true);
        block.clear();
        // Unlike playThrough, differing channel counts are accepted: surplus processor inputs stay
        // silent and surplus input channels are ignored.
        for (int ch = 0; ch < juce::jmin (processor->getTotalNumInputChannels(), input.getNumChannels()); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        processor->processBlock (block, midi);
        for (int ch = 0; ch < juce::jmin (numChannels, output.getNumChannels()); ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }
    return output;
}

// Tries each count in the inclusive range with a processor of its own, so nothing carries over
// between tries; the cost grows with the count. An empty range returns the default result, -1
// blocks and an infinite difference.
SilenceMatch matchAfterSilence (const std::function<std::unique_ptr<juce::AudioProcessor>()>& createProcessor,
                                const juce::MemoryBlock& state, const juce::AudioBuffer<float>& input,
                                const juce::AudioBuffer<float>& aligned, int compareFrom, double sampleRate,
                                int blockSize, int minSilentBlocks, int maxSilentBlocks)
{
    SilenceMatch best;
    const auto length = juce::jmin (input.getNumSamples(), aligned.getNumSamples());

    for (int silentBlocks = minSilentBlocks; silentBlocks <= maxSilentBlocks; ++silentBlocks)
    {
        const auto output = outputAfterSilence (createProcessor, state, input, sampleRate, blockSize, silentBlocks);
        const auto difference = maxDifference (output, compareFrom, aligned, compareFrom, length - compareFrom);
        // The strict comparison keeps the smallest count on a tie: differences 0.3, 0 and 0 for
        // counts 4, 5 and 6 give 5.
        if (difference < best.maxDifference)
            best = { silentBlocks, difference };
    }

    return best;
}
} // namespace suite::hosts
