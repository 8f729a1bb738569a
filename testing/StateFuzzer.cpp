// A libFuzzer target, built once per application against its shared code
// (<Product>StateFuzzer, scripts/fuzz.sh). Every input is handed to
// setStateInformation as a host would hand over a saved session; the processor then
// runs two blocks of noise and must give finite output. The last bytes of the input
// also make a note-on and a note-off for applications that take MIDI (the binary XML
// ignores whatever follows its text). A crash, a sanitizer report or a non-finite
// sample ends the run with the input saved.
//
// `<Product>StateFuzzer --write-seeds=<folder>` writes valid states (defaults, every
// parameter at its minimum, at its maximum and at random values) to start a corpus.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

struct Harness
{
    Harness()
    {
        processor->enableAllBuses();
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);

        channels = juce::jmax (1, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        buffer.setSize (channels, blockSize);
        noise.setSize (channels, blockSize);

        juce::Random random (1234);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                noise.setSample (ch, i, random.nextFloat() - 0.5f);

        processor->getStateInformation (defaultState);
    }

    // Every input starts from the same processor: default parameters, fresh engine.
    void reset()
    {
        processor->setStateInformation (defaultState.getData(), (int) defaultState.getSize());
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void processNoise (juce::MidiBuffer& midi)
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, noise, ch, 0, blockSize);

        processor->processBlock (buffer, midi);

        for (int ch = 0; ch < processor->getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                {
                    std::fprintf (stderr, "%s: non-finite output %g at channel %d, sample %d\n",
                                  processor->getName().toRawUTF8(), (double) buffer.getSample (ch, i), ch, i);
                    std::abort();
                }
    }

    void writeSeeds (const juce::File& folder)
    {
        folder.createDirectory();
        const auto write = [&] (const juce::String& name)
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            folder.getChildFile ("seed-" + name).replaceWithData (state.getData(), state.getSize());
        };
        const auto setAll = [&] (auto valueFor)
        {
            for (auto* parameter : processor->getParameters())
                parameter->setValueNotifyingHost (valueFor());
        };

        write ("defaults");
        setAll ([] { return 0.0f; });
        write ("minimum");
        setAll ([] { return 1.0f; });
        write ("maximum");

        juce::Random random (77);
        for (int i = 0; i < 5; ++i)
        {
            setAll ([&] { return random.nextFloat(); });
            write ("random-" + juce::String (i));
        }

        processor->setStateInformation (defaultState.getData(), (int) defaultState.getSize());
    }

    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
    int channels = 0;
    juce::AudioBuffer<float> buffer, noise;
    juce::MemoryBlock defaultState;
};

// Never destroyed: libFuzzer leaves by exit() from any thread.
Harness* harness = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // No display is needed. With DISPLAY unset the framework would try ":0", which
    // may be some other process's short-lived server.
    ::setenv ("DISPLAY", ":no-display", 0);
    harness = new Harness();

    // libFuzzer ignores flags that start with "--".
    const juce::String seedFlag ("--write-seeds=");
    for (int i = 1; i < *argc; ++i)
    {
        const juce::String argument ((*argv)[i]);
        if (argument.startsWith (seedFlag))
        {
            harness->writeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (
                argument.fromFirstOccurrenceOf (seedFlag, false, false)));
            std::exit (0);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    const juce::ScopedNoDenormals noDenormals;
    auto& h = *harness;
    h.reset();
    h.processor->setStateInformation (data, (int) size);

    juce::MidiBuffer first, second;
    if (h.processor->acceptsMidi() && size >= 4)
    {
        const auto* last = data + size - 4;
        first.addEvent (juce::MidiMessage::noteOn (1, last[0] & 127, (juce::uint8) (last[1] & 127)),
                        last[2] % blockSize);
        second.addEvent (juce::MidiMessage::noteOff (1, last[0] & 127), last[3] % blockSize);
    }

    h.processNoise (first);
    h.processNoise (second);

    // Deliver what the parameters posted to the message thread, as a host's loop would.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    return 0;
}
