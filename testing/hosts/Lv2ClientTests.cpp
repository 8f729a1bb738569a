// The application's LV2 build in an LV2 host on lilv, doing what hosts do that the
// processor alone never sees: blocks longer than the host promised with the optional
// ports left unconnected, and the editor open while the host and a state restore
// move the parameters. suite_add_host_tests() compiles this file into every
// <Product>HostTests; the cases are <Product>Lv2Client.*.

#include "HostTestConfig.h"
#include "Lv2Ports.h"
#include "Lv2TestUi.h"
#include "StandaloneSession.h"

#include <AllocationCounter.h>
#include <Differences.h>
#include <gtest/gtest.h>
#include <Signals.h>

#include <cstdlib>

#ifndef SUITE_HOST_LV2_CLIENT_SUITE
#error "Build host tests with suite_add_host_tests()"
#endif

namespace
{
using namespace suite::hosts;

constexpr double sampleRate = 48000.0;

// Both sides run the same compiled code on the same samples.
constexpr float tolerance = 1.0e-6f;

// Noise on the main input's channels, the side chain silent (a host that leaves it
// unconnected gives it nothing), and for a processor that takes MIDI a note that
// starts and ends inside long blocks.
HostScenario scenarioFor (juce::AudioProcessor& processor, int frames, int blockSize)
{
    HostScenario s;
    s.sampleRate = sampleRate;
    s.blockSize = blockSize;
    s.input.setSize (processor.getTotalNumInputChannels(), frames);
    s.input.clear();
    const auto mainChannels = processor.getBusCount (true) > 0 ? processor.getChannelCountOfBus (true, 0) : 0;
    for (int ch = 0; ch < mainChannels; ++ch)
        suite::testing::fillNoise (s.input, ch, 61 + ch);
    if (processor.acceptsMidi())
        s.midi = { { 300, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) },
                   { 2500, juce::MidiMessage::noteOn (1, 71, (juce::uint8) 90) },
                   { 5000, juce::MidiMessage::noteOff (1, 64) } };
    return s;
}

// A host that promised 256-frame blocks runs longer ones and connects nothing to the
// ports it may leave alone: the plug-in plays the blocks in slices of what it was
// promised, as the processor plays them in blocks of that length, reads no further
// than the host's buffers (the sanitizer build sees any read past them), and
// allocates nothing.
TEST (SUITE_HOST_LV2_CLIENT_SUITE, PlaysBlocksLongerThanPromisedWithOptionalPortsUnconnected)
{
    constexpr int promised = 256, longest = 4096, frames = 4 * longest;
    auto reference = suite::lv2::createLv2Processor();
    auto scenario = scenarioFor (*reference, frames, promised);
    // An application's own state for host cases, where it has one (an instrument's
    // sound), restored on both sides.
    if (! Vst3State::all().empty())
        scenario.state = Vst3State::all().front().make();
    const auto expected = playThrough (*reference, scenario);

    const auto plugin = builtLv2Plugin();
    Lv2TestHost::Options options { plugin.lv2Path, plugin.uri, sampleRate, longest, true, promised };
    Lv2TestHost host (options);
    ASSERT_EQ (host.getNumAudioInputs(), scenario.input.getNumChannels());
    if (scenario.state)
        host.restoreState (lv2StateFor (plugin.uri, *scenario.state));

    juce::AudioBuffer<float> output (host.getNumAudioOutputs(), frames);
    std::vector<const float*> in ((std::size_t) scenario.input.getNumChannels());
    std::vector<float*> out ((std::size_t) output.getNumChannels());
    std::size_t allocations = 0, mostLocks = 0;
    // Blocks of 1024 and 4096 frames: whole slices, so the slices line up with the
    // processor's blocks.
    for (int start = 0, length = 1024; start < frames; start += length, length = longest)
    {
        length = juce::jmin (length, frames - start);
        for (const auto& event : scenario.midi)
            if (event.frame >= start && event.frame < start + length)
            {
                const auto* raw = event.message.getRawData();
                host.addMidi (event.frame - start, { raw, raw + event.message.getRawDataSize() });
            }
        for (std::size_t ch = 0; ch < in.size(); ++ch)
            in[ch] = scenario.input.getReadPointer ((int) ch, start);
        for (std::size_t ch = 0; ch < out.size(); ++ch)
            out[ch] = output.getWritePointer ((int) ch, start);
        host.run (in.data(), out.data(), length);
        if (start > 0) // the first block takes the host's control values over
        {
            allocations += host.lastAllocations;
            mostLocks = std::max (mostLocks, host.lastLocks);
        }
    }

    EXPECT_GT (expected.getRMSLevel (0, frames / 2, frames / 2), 1.0e-3f) << "silent: the comparison proves nothing";
    EXPECT_LE (maxDifference (output, expected), tolerance)
        << "first difference at " << firstDifference (output, expected, tolerance);
    EXPECT_EQ (allocations, 0u);
    // An effect takes the framework's callback lock once a run and no other. (An
    // instrument's synthesiser locks itself for every note and slice; which locks its
    // processor takes is its own real-time tests' matter.)
    if (suite::testing::ScopedLockCounter::isActive() && reference->getTotalNumInputChannels() > 0)
        EXPECT_LE (mostLocks, 1u);
}

// The editor open in a host. A state the host restores moves parameters without
// their ports: the editor writes each new value to its port, so the host's controls
// show what the plug-in holds. A control the host moves itself is not echoed back.
TEST (SUITE_HOST_LV2_CLIENT_SUITE, EditorWritesTheParametersThePortsDoNotKnow)
{
    const VirtualDisplay display (::testing::TempDir(), std::chrono::steady_clock::now() + std::chrono::seconds (20));
    // The display is this test's; the tests after it get the one they had.
    const auto* before = std::getenv ("DISPLAY");
    const std::string previous = before != nullptr ? before : "";
    ::setenv ("DISPLAY", display.getName().c_str(), 1);
    const std::unique_ptr<void, void (*) (void*)> restore (const_cast<std::string*> (&previous),
                                                           [] (void* p)
                                                           {
                                                               const auto& value = *static_cast<std::string*> (p);
                                                               if (value.empty())
                                                                   ::unsetenv ("DISPLAY");
                                                               else
                                                                   ::setenv ("DISPLAY", value.c_str(), 1);
                                                           });

    const auto plugin = builtLv2Plugin();
    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, 256 });
    Lv2TestUi ui (host);
    ui.idleFor (300);
    EXPECT_TRUE (ui.writes.empty()) << "the editor wrote values the host already has";

    // A state with every parameter elsewhere.
    auto processor = suite::lv2::createLv2Processor();
    const suite::lv2::PortLayout layout (*processor);
    juce::Random random (17);
    for (const auto& control : layout.controls)
        control.parameter->setValueNotifyingHost (random.nextFloat());
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    host.restoreState (lv2StateFor (plugin.uri, blob));
    ui.idleFor (400);

    std::map<std::uint32_t, float> written;
    for (const auto& w : ui.writes)
        written[w.port] = w.value;
    for (const auto& control : layout.controls)
    {
        SCOPED_TRACE (control.symbol.toStdString());
        const auto value = control.parameter->convertFrom0to1 (control.parameter->getValue());
        const auto port = host.getPortIndex (control.symbol.toStdString());
        if (value == control.defaultValue)
            continue;
        ASSERT_EQ (written.count (port), 1u) << "not written";
        EXPECT_NEAR (written[port], value, 1.0e-5f * juce::jmax (1.0f, std::abs (value)));
    }

    // The host moves the first control itself: its port and the editor are told,
    // the plug-in follows in its next run, and nothing is written back.
    ui.writes.clear();
    const auto& first = layout.controls.front();
    const auto moved = first.parameter->convertFrom0to1 (first.parameter->getValue() < 0.5f ? 1.0f : 0.0f);
    host.setControl (first.symbol.toStdString(), moved);
    ui.portEvent (first.symbol.toStdString(), moved);
    std::vector<float> silence ((std::size_t) 256, 0.0f);
    std::vector<const float*> in ((std::size_t) host.getNumAudioInputs(), silence.data());
    std::vector<std::vector<float>> outBuffers ((std::size_t) host.getNumAudioOutputs(), std::vector<float> (256));
    std::vector<float*> out;
    for (auto& b : outBuffers)
        out.push_back (b.data());
    host.run (in.data(), out.data(), 256);
    ui.idleFor (300);
    for (const auto& w : ui.writes)
        ADD_FAILURE() << "the editor echoed the host's own move of " << first.symbol << " to " << moved << ": port "
                      << w.port << " = " << w.value;
}
} // namespace
