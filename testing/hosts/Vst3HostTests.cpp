// The application's VST3 in a real host: the built .vst3 bundle loaded with the
// framework's VST3 hosting, checked against the application's processor run directly.
// suite_add_host_tests() compiles this file into every <Product>HostTests; the cases
// are <Product>Vst3.* and need nothing from the application but its processor, so
// an instrument (MIDI in, no audio input) is covered as an effect is.

#include "HostTestConfig.h"
#include "MessageLoop.h"
#include "RealtimeChecks.h"
#include "Signals.h"
#include "Vst3RawHost.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifndef SUITE_HOST_VST3_SUITE
#error "Build host tests with suite_add_host_tests()"
#endif

namespace
{
using namespace suite::hosts;
using Layout = juce::AudioProcessor::BusesLayout;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Both sides run the same compiled code on the same samples.
constexpr float tolerance = 1.0e-6f;

std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    return builtVst3 (sampleRate, blockSize);
}

// The state of a processor whose every parameter is at a random value.
juce::MemoryBlock randomState (int seed)
{
    auto processor = createProcessor();
    juce::Random random (seed);
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    return stateOf (*processor);
}

// Whether the plug-in formats offer the layout: a processor with preferred channel
// configurations is offered in those alone, whatever else it accepts.
bool offeredByTheFormats (const Layout& layout)
{
#ifdef JucePlugin_PreferredChannelConfigurations
    const short configurations[][2] = { JucePlugin_PreferredChannelConfigurations };
    return juce::AudioProcessor::containsLayout (layout, configurations);
#else
    juce::ignoreUnused (layout);
    return true;
#endif
}

// The id a host knows a hosted parameter by.
juce::String hostedId (juce::AudioProcessorParameter* parameter)
{
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
    return hosted == nullptr ? juce::String() : hosted->getParameterID();
}

std::string describe (const Layout& layout)
{
    const auto buses = [] (const juce::Array<juce::AudioChannelSet>& sets)
    {
        juce::StringArray names;
        for (const auto& set : sets)
            names.add (set.isDisabled() ? "off" : set.getDescription());
        return names.joinIntoString (" + ");
    };
    return ("in " + buses (layout.inputBuses) + ", out " + buses (layout.outputBuses)).toStdString();
}

// Noise on every input channel of the layout (none for an instrument), the host's
// transport, and for a processor that takes MIDI notes starting and ending inside
// blocks and across block boundaries.
HostScenario scenarioFor (const Layout& layout, bool withMidi, const std::optional<juce::MemoryBlock>& state)
{
    auto s = noiseScenario (sampleRate, blockSize);
    int inputs = 0;
    for (const auto& set : layout.inputBuses)
        inputs += set.size();

    juce::AudioBuffer<float> input (inputs, s.input.getNumSamples());
    for (int ch = 0; ch < inputs; ++ch)
        suite::testing::fillNoise (input, ch, 5 + ch);
    s.input = input;

    s.transport = Transport { 97.0, 3.25, true };
    s.state = state;
    if (withMidi)
        s.midi = { { 300, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                   { 1000, juce::MidiMessage::noteOff (1, 60) },
                   { 2 * blockSize, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 64) },
                   { 20 * blockSize - 1, juce::MidiMessage::noteOff (1, 67) } };
    return s;
}

TEST (SUITE_HOST_VST3_SUITE, InstantiatesWithTheProcessorsBusesAndLatency)
{
    auto processor = createProcessor();
    auto instance = loadVst3();

    EXPECT_EQ (instance->getName(), processor->getName());
    EXPECT_EQ (instance->acceptsMidi(), processor->acceptsMidi());
    EXPECT_EQ (instance->producesMidi(), processor->producesMidi());
    for (const auto isInput : { true, false })
    {
        ASSERT_EQ (instance->getBusCount (isInput), processor->getBusCount (isInput)) << "input: " << isInput;
        for (int bus = 0; bus < processor->getBusCount (isInput); ++bus)
            EXPECT_EQ (instance->getBus (isInput, bus)->getName(), processor->getBus (isInput, bus)->getName());
    }

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    // The plug-in reports a new latency by asking the host, from its own message
    // thread, to restart the component; the host reads it on its message thread.
    instance->prepareToPlay (sampleRate, blockSize);
    for (int waited = 0; waited < 5000 && instance->getLatencySamples() != processor->getLatencySamples(); waited += 20)
        suite::testing::runMessageLoop (20);
    EXPECT_EQ (instance->getLatencySamples(), processor->getLatencySamples());
    instance->releaseResources();
}

// VST3 knows a parameter by a number and its values as 0..1; the real range shows
// in the text the plug-in gives for a value and the value it reads from a text.
TEST (SUITE_HOST_VST3_SUITE, ListsTheParametersWithTheirIdsAndRanges)
{
    auto processor = createProcessor();
    auto instance = loadVst3();
    const auto& own = processor->getParameters();
    const auto& hosted = instance->getParameters();
    ASSERT_GE (hosted.size(), own.size());

    for (int i = 0; i < own.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (own[i]);
        ASSERT_NE (parameter, nullptr);
        auto* seen = hosted[i];
        SCOPED_TRACE (parameter->getParameterID());

        EXPECT_EQ (hostedId (seen), juce::String (vst3ParameterId (parameter->getParameterID())));
        EXPECT_EQ (seen->getName (128), parameter->getName (128));
        EXPECT_EQ (seen->getLabel(), parameter->getLabel());
        EXPECT_EQ (seen->getDefaultValue(), parameter->getDefaultValue());
        EXPECT_EQ (seen->getValue(), parameter->getValue());
        EXPECT_TRUE (seen->isAutomatable());

        // Steps pass only for a discrete parameter; a continuous one is continuous.
        const auto steps = parameter->getNumSteps();
        const auto stepped = parameter->isDiscrete() && steps > 0 && steps < 0x7fffffff;
        EXPECT_EQ (seen->getNumSteps(), stepped ? steps : juce::AudioProcessor::getDefaultNumParameterSteps());

        for (const auto value : { 0.0f, 0.1f, 0.25f, 0.5f, 0.77f, 1.0f })
        {
            const auto text = parameter->getText (value, 128);
            EXPECT_EQ (seen->getText (value, 128), text) << "at " << value;
            EXPECT_EQ (seen->getValueForText (text), parameter->getValueForText (text)) << text;
        }
    }

    // What the wrapper adds: the bypass every VST3 has, and for a plug-in that takes
    EXPECT_NE (instance->getBypassParameter(), nullptr);
    // MIDI, each controller of each channel as a parameter (128 controllers, channel
    // pressure and pitch bend on 16 channels).
    EXPECT_EQ (hosted.size(), own.size() + 1 + (processor->acceptsMidi() ? 16 * 130 : 0));

    std::set<juce::String> ids;
    for (auto* parameter : hosted)
        EXPECT_TRUE (ids.insert (hostedId (parameter)).second) << hostedId (parameter);
}

// JUCE's wrapper saves the processor's blob followed by its own private data; the
// processor's part must be the bytes it was given, and the host's whole state must
// come back from another instance as it went in.
TEST (SUITE_HOST_VST3_SUITE, RestoresAndSavesTheStateWithTheSameBytes)
{
    const auto blob = randomState (7);
    auto reference = createProcessor();
    reference->setStateInformation (blob.getData(), (int) blob.getSize());

    auto instance = loadVst3();
    const auto given = vst3HostState (blob);
    instance->setStateInformation (given.getData(), (int) given.getSize());

    for (int i = 0; i < reference->getParameters().size(); ++i)
        EXPECT_EQ (instance->getParameters()[i]->getValue(), reference->getParameters()[i]->getValue())
            << reference->getParameters()[i]->getName (64);

    const auto saved = stateOf (*instance);
    const auto wrapped = unwrapJuceVst3State (vst3ComponentState (saved));
    ASSERT_TRUE (wrapped.valid);
    EXPECT_EQ (wrapped.processorState, blob);
    EXPECT_TRUE (wrapped.privateData.hasType ("JUCEPrivateData"));
    EXPECT_FALSE ((bool) wrapped.privateData.getProperty ("Bypass", true));

    auto another = loadVst3();
    another->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (*another), saved);
}

// A VST3 host may switch any bus off whatever the plug-in accepts (JUCE's wrapper then
// applies the layout if the processor takes it and otherwise feeds the bus silence),
// so layouts are compared with every bus on; those with a bus off are played in
// ProcessesBlocksEqualToTheProcessor where the processor accepts them.
TEST (SUITE_HOST_VST3_SUITE, AcceptsTheLayoutsTheProcessorAccepts)
{
    auto processor = createProcessor();
    auto instance = loadVst3();

    const auto everyBusOn = [] (const Layout& layout)
    {
        for (const auto* buses : { &layout.inputBuses, &layout.outputBuses })
            for (const auto& set : *buses)
                if (set.isDisabled())
                    return false;
        return true;
    };

    int accepted = 0;
    for (const auto& layout : suite::testing::mainBusLayouts (*processor))
    {
        if (! everyBusOn (layout))
            continue;

        const auto expected = processor->checkBusesLayoutSupported (layout) && offeredByTheFormats (layout);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), expected) << describe (layout);
        accepted += expected ? 1 : 0;
    }
    EXPECT_GT (accepted, 0);
}

TEST (SUITE_HOST_VST3_SUITE, ProcessesBlocksEqualToTheProcessor)
{
    auto probe = createProcessor();
    std::vector<std::pair<const char*, std::optional<juce::MemoryBlock>>> settings {
        { "defaults", std::nullopt }, { "random state", randomState (21) }, { "another random state", randomState (22) }
    };
    for (const auto& extra : Vst3State::all())
        settings.emplace_back (extra.name, extra.make());

    bool audible = false;
    for (const auto& layout : suite::testing::commonLayouts (*probe))
    {
        if (! offeredByTheFormats (layout))
            continue;

        for (const auto& [name, state] : settings)
        {
            SCOPED_TRACE (describe (layout) + ", " + name);
            const auto scenario = scenarioFor (layout, probe->acceptsMidi(), state);

            auto processor = createProcessor();
            ASSERT_TRUE (processor->setBusesLayout (layout));
            const auto expected = playThrough (*processor, scenario);

            auto instance = loadVst3();
            ASSERT_TRUE (instance->setBusesLayout (layout));
            const auto output = renderInVst3Host (*instance, scenario);

            ASSERT_EQ (output.getNumChannels(), expected.getNumChannels());
            EXPECT_LE (maxDifference (output, 0, expected, 0, output.getNumSamples()), tolerance)
                << "first difference at " << firstDifference (output, expected, tolerance);
            for (int ch = 0; ch < expected.getNumChannels(); ++ch)
                audible = audible || expected.getRMSLevel (ch, 0, expected.getNumSamples()) > 1.0e-3f;
        }
    }
    EXPECT_TRUE (audible) << "no case made a sound: the comparison proves nothing";
}

// The processor's default layout with every main bus mono (the side chain as it is).
Layout monoMainLayout (juce::AudioProcessor& processor)
{
    auto layout = processor.getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    return layout;
}

// Ardour 7.3 on a mono track with strict I/O off: the main input mono, the side
// chain switched off, the main output stereo as scanned.
Layout monoIntoStereoLayout (juce::AudioProcessor& processor)
{
    auto layout = processor.getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
        layout.inputBuses.getReference (bus) = juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    return layout;
}

// A scenario of silence on every input channel of the layout.
HostScenario silentScenario (const Layout& layout, int frames, int blockLength)
{
    HostScenario scenario;
    scenario.sampleRate = sampleRate;
    scenario.blockSize = blockLength;
    int inputChannels = 0;
    for (const auto& set : layout.inputBuses)
        inputChannels += set.size();
    scenario.input.setSize (inputChannels, frames);
    scenario.input.clear();
    return scenario;
}

// Channels per bus of a layout, as a host arranges them.
std::vector<int> channelsPerBus (const juce::Array<juce::AudioChannelSet>& buses)
{
    std::vector<int> channels;
    for (const auto& set : buses)
        channels.push_back (set.size());
    return channels;
}

// The component's state the plug-in writes for a processor state, as a host keeps it.
std::vector<char> componentStateFor (const juce::MemoryBlock& processorState)
{
    auto instance = builtVst3 (sampleRate, blockSize);
    const auto given = vst3HostState (processorState);
    instance->setStateInformation (given.getData(), (int) given.getSize());
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    const auto componentState = vst3ComponentState (hostState);
    return { static_cast<const char*> (componentState.getData()),
             static_cast<const char*> (componentState.getData()) + componentState.getSize() };
}

// Channels for a raw host's process call: `counts[bus]` channels per bus, each
// `frames` long, kept alive by `storage`.
std::vector<RawVst3Host::Bus> busesOf (const std::vector<int>& counts, int frames,
                                       std::vector<std::vector<float>>& storage)
{
    std::vector<RawVst3Host::Bus> buses (counts.size());
    for (std::size_t b = 0; b < counts.size(); ++b)
        for (int ch = 0; ch < counts[b]; ++ch)
        {
            storage.emplace_back ((std::size_t) frames, 0.0f);
            buses[b].channels.push_back (storage.back().data());
        }
    return buses;
}

// Ardour 7.3 on a mono track: it arranges the main buses mono (with strict I/O off,
// the input alone, the output staying stereo), then calls process with the channel
// counts it scanned (two per stereo bus). The processed mono signal must come out,
// on every channel the host gave (not silence, not one side), as the processor makes
// it on a mono layout. On a stereo track the counts match the arrangement. No call
// allocates or takes a lock but the wrapper's own uncontended callback lock.
TEST (SUITE_HOST_VST3_SUITE, PlaysTheArrangementWhateverChannelCountsTheHostPasses)
{
    auto probe = createProcessor();
    if (probe->getBusCount (true) == 0)
        GTEST_SKIP() << "an instrument: no track to process";

    for (const auto& layout : { monoMainLayout (*probe), monoIntoStereoLayout (*probe), probe->getBusesLayout() })
    {
        if (! probe->checkBusesLayoutSupported (layout) || ! offeredByTheFormats (layout))
            continue;
        SCOPED_TRACE ("arranged " + describe (layout));
        // What a mono track must sound like on each side.
        const auto reference = layout.getMainInputChannels() == 1 ? monoMainLayout (*probe) : layout;

        constexpr int frames = 64 * blockSize;
        // A tone on each main input channel: every effect makes a sound of it at its
        // defaults; the side chain stays silent.
        auto scenario = silentScenario (reference, frames, blockSize);
        for (int ch = 0; ch < layout.getMainInputChannels(); ++ch)
            for (int i = 0; i < frames; ++i)
                scenario.input.setSample (ch, i, 0.5f * std::sin ((0.0523f + 0.01f * (float) ch) * (float) i));

        RawVst3Host host (built::vst3Bundle);
        const auto scannedIns = host.getBusChannels (true), scannedOuts = host.getBusChannels (false);
        // Channels the host does not pass are silence to the plug-in.
        for (int ch = scannedIns.empty() ? 0 : scannedIns[0]; ch < layout.getMainInputChannels(); ++ch)
            scenario.input.clear (ch, 0, frames);

        auto processor = createProcessor();
        ASSERT_TRUE (processor->setBusesLayout (reference));
        const auto expected = playThrough (*processor, scenario);
        EXPECT_GT (expected.getRMSLevel (0, frames / 2, frames / 2), 1.0e-3f) << "the layout makes no sound";

        ASSERT_TRUE (host.setArrangement (channelsPerBus (layout.inputBuses), channelsPerBus (layout.outputBuses)));
        host.start (sampleRate, blockSize);

        std::vector<std::vector<float>> storage;
        auto ins = busesOf (scannedIns, blockSize, storage);
        auto outs = busesOf (scannedOuts, blockSize, storage);
        ASSERT_FALSE (outs.empty());
        ASSERT_GE (outs[0].channels.size(), 1u);

        juce::AudioBuffer<float> output ((int) outs[0].channels.size(), frames);
        std::size_t allocations = 0, mostLocks = 0;
        for (int start = 0; start < frames; start += blockSize)
        {
            // The main input's channels carry the track as far as the arrangement
            // goes; the rest is silence, as Ardour gives it.
            for (std::size_t b = 0; b < ins.size(); ++b)
                for (std::size_t ch = 0; ch < ins[b].channels.size(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ins[b].channels[ch][i] = b == 0 && (int) ch < layout.getMainInputChannels()
                                                     ? scenario.input.getSample ((int) ch, start + i)
                                                     : 0.0f;
            host.process (ins, outs, blockSize);
            allocations += host.lastAllocations;
            mostLocks = std::max (mostLocks, host.lastLocks);
            for (int ch = 0; ch < output.getNumChannels(); ++ch)
                output.copyFrom (ch, start, outs[0].channels[(std::size_t) ch], blockSize);
        }

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
        {
            SCOPED_TRACE ("host channel " + std::to_string (ch));
            EXPECT_LE (maxDifference (output, ch, expected, ch % reference.getMainOutputChannels()), tolerance);
        }
        EXPECT_EQ (allocations, 0u);
        EXPECT_LE (mostLocks, suite::testing::ScopedLockCounter::isActive() ? 1u : 0u);
    }
}

// Ardour 7.3 on a mono track with strict I/O off, in its order: the scanned
// arrangement, then the main input mono with the side chain off and the output stereo
// (a plug-in may refuse it, and Ardour carries on), then process calls with the track
// on the first input channel and silence on the others. A musician hears the track
// processed on both sides, as the processor makes it on a mono layout: not one side.
TEST (SUITE_HOST_VST3_SUITE, PlaysAMonoTrackOnBothSidesWithStrictIoOff)
{
    auto probe = createProcessor();
    if (probe->getBusCount (true) == 0)
        GTEST_SKIP() << "an instrument: no track to process";
    const auto mono = monoMainLayout (*probe);
    if (! probe->checkBusesLayoutSupported (mono) || ! offeredByTheFormats (mono))
        GTEST_SKIP() << "no mono layout: the host keeps the track stereo";

    constexpr int frames = 64 * blockSize;
    auto scenario = silentScenario (mono, frames, blockSize);
    for (int i = 0; i < frames; ++i)
        scenario.input.setSample (0, i, 0.5f * std::sin (0.0523f * (float) i));
    auto processor = createProcessor();
    ASSERT_TRUE (processor->setBusesLayout (mono));
    const auto expected = playThrough (*processor, scenario);
    ASSERT_GT (expected.getRMSLevel (0, frames / 2, frames / 2), 1.0e-3f) << "the mono layout makes no sound";

    RawVst3Host host (built::vst3Bundle);
    const auto scannedIns = host.getBusChannels (true), scannedOuts = host.getBusChannels (false);
    if (scannedOuts.empty() || scannedOuts[0] != 2)
        GTEST_SKIP() << "scanned with a mono output: the host feeds it as a mono plug-in";
    ASSERT_TRUE (host.setArrangement (scannedIns, scannedOuts));
    const auto flexible = monoIntoStereoLayout (*probe);
    host.setArrangement (channelsPerBus (flexible.inputBuses), channelsPerBus (flexible.outputBuses));
    host.start (sampleRate, blockSize);

    std::vector<std::vector<float>> storage;
    auto ins = busesOf (scannedIns, blockSize, storage);
    auto outs = busesOf (scannedOuts, blockSize, storage);
    juce::AudioBuffer<float> output (2, frames);
    for (int start = 0; start < frames; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            ins[0].channels[0][i] = scenario.input.getSample (0, start + i);
        host.process (ins, outs, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, outs[0].channels[(std::size_t) ch], blockSize);
    }
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE (maxDifference (output, ch, expected, 0), tolerance) << "side " << ch;
}

// Ardour loads a preset by handing the state to the component and then to the
// controller; a restartComponent from inside that call waits forever on Ardour
// 7.3's own lock. The controller takes the state's values without it and tells the
// host of each value that moved as an edit, so the host's controls show the preset.
TEST (SUITE_HOST_VST3_SUITE, TakesAPresetWithoutRestartingTheHostFromInsideItsCall)
{
    RawVst3Host host (built::vst3Bundle);
    const auto state = randomState (31);

    auto wrapped = createProcessor();
    wrapped->setStateInformation (state.getData(), (int) state.getSize());

    const auto componentState = componentStateFor (state);
    ASSERT_FALSE (componentState.empty());

    // What the host shows before: the controller's values.
    std::map<std::uint32_t, double> shown;
    for (auto* parameter : wrapped->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            shown[vst3ParameterId (withId->paramID)] = host.getParameterNormalised (vst3ParameterId (withId->paramID));
    host.takeEdits();

    host.loadState (componentState);
    EXPECT_EQ (host.getRestartsInsideHostCalls(), 0);
    for (const auto& [id, value] : host.takeEdits())
        shown[id] = value;

    int checked = 0;
    for (auto* parameter : wrapped->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            SCOPED_TRACE (withId->paramID.toStdString());
            const auto id = vst3ParameterId (withId->paramID);
            EXPECT_NEAR (host.getParameterNormalised (id), parameter->getValue(), 1.0e-6);
            EXPECT_NEAR (shown[id], parameter->getValue(), 1.0e-6) << "the host was not told";
            ++checked;
        }
    EXPECT_GT (checked, 0);
}

// A host that sends longer blocks than the maxSamplesPerBlock it set up (the format
// forbids it; hosts have done it): the plug-in plays them in slices of the prepared
// length, as the processor plays blocks of that length, with the MIDI events in the
// slices they fall in, and reads and writes no further than the host's buffers (the
// sanitizer build sees any access past them).
TEST (SUITE_HOST_VST3_SUITE, PlaysBlocksLongerThanItWasPreparedFor)
{
    constexpr int prepared = 256, longBlock = 4 * prepared, frames = 16 * prepared;
    auto probe = createProcessor();
    const auto layout = probe->getBusesLayout();

    auto scenario = silentScenario (layout, frames, prepared);
    for (int ch = 0; ch < scenario.input.getNumChannels(); ++ch)
        suite::testing::fillNoise (scenario.input, ch, 71 + ch);
    // An instrument plays from its state (its sound), where it registers one.
    if (! Vst3State::all().empty())
        scenario.state = Vst3State::all().front().make();

    auto processor = createProcessor();
    ASSERT_TRUE (processor->setBusesLayout (layout));
    const auto expected = playThrough (*processor, scenario);

    RawVst3Host host (built::vst3Bundle);
    if (scenario.state)
        host.loadState (componentStateFor (*scenario.state));
    const auto ins = channelsPerBus (layout.inputBuses), outs = channelsPerBus (layout.outputBuses);
    ASSERT_TRUE (host.setArrangement (ins, outs));
    host.start (sampleRate, prepared);

    std::vector<std::vector<float>> storage;
    auto inBuses = busesOf (ins, longBlock, storage);
    auto outBuses = busesOf (outs, longBlock, storage);
    juce::AudioBuffer<float> output (layout.getMainOutputChannels(), frames);
    for (int start = 0; start < frames; start += longBlock)
    {
        int channel = 0;
        for (auto& bus : inBuses)
            for (auto* c : bus.channels)
                std::copy_n (scenario.input.getReadPointer (channel++, start), longBlock, c);
        host.process (inBuses, outBuses, longBlock);
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, start, outBuses[0].channels[(std::size_t) ch], longBlock);
    }

    // An instrument, sent no notes here, is checked for staying silent and in bounds.
    if (probe->getBusCount (true) > 0)
        EXPECT_GT (expected.getRMSLevel (0, frames / 2, frames / 2), 1.0e-3f)
            << "silent: the comparison proves nothing";
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        EXPECT_LE (maxDifference (output, ch, expected, ch), tolerance) << "channel " << ch;
}
} // namespace
