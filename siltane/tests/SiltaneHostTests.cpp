// Siltane in real hosts: the built LV2 bundle in an LV2 host on lilv, playing a
// sample file named by its state from MIDI notes at exact frames, and the built
// standalone application on a JACK server. Expected outputs come from
// SiltaneAudioProcessor run directly on the same events.

#include "FactoryContent.h"
#include "FactoryPresetBrowser.h"
#include "SiltaneAudioProcessor.h"
#include "StandaloneCaseRunner.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
using namespace suite::hosts;
namespace P = SiltaneParameters;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Both sides run the same compiled code on the same events.
constexpr float tolerance = 1.0e-6f;

// A second of a two-channel chirp-like tone at 44.1 kHz (converted on load), written
// once for the whole run.
const juce::File& sampleFile()
{
    static suite::testing::TemporaryFolder folder;
    static const auto file = []
    {
        juce::AudioBuffer<float> sample (2, 44100);
        for (int i = 0; i < sample.getNumSamples(); ++i)
        {
            const auto t = i / 44100.0;
            sample.setSample (0, i,
                              (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * (200.0 + 300.0 * t) * t)));
            sample.setSample (1, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t)));
        }
        const auto f = folder.file ("tone.wav");
        suite::testing::writeWavFile (f, sample, 44100.0, 24);
        return f;
    }();
    return file;
}

// A state naming the sample, with some grains spread over it.
const ParameterSettings someGrains {
    { P::grainNumber, 3.0f }, { P::spread, 0.4f }, { P::position, 0.2f }, { P::release, 0.05f }
};

juce::MemoryBlock stateWithSample (const ParameterSettings& parameters = someGrains, bool keySync = false)
{
    SiltaneAudioProcessor processor;
    for (const auto& [id, value] : parameters)
        setParameter (processor, id, value);
    processor.setKeySync (keySync);
    processor.setSamplePath (sampleFile());
    processor.loadSample();
    return stateOf (processor);
}

// The noise scenario's length, without audio input: the instrument has none.
HostScenario silentScenario()
{
    auto s = noiseScenario (sampleRate, blockSize);
    s.input.setSize (0, s.input.getNumSamples());
    return s;
}

// The framework's VST3 cases play the sample as well.
const Vst3State withSample { "with its sample", [] { return stateWithSample(); } };

struct MidiCase
{
    const char* name;
    std::vector<std::pair<int, juce::MidiMessage>> events;
};

void PrintTo (const MidiCase& c, std::ostream* os)
{
    *os << c.name;
}

class SiltaneLv2Midi : public ::testing::TestWithParam<MidiCase>
{
};

TEST_P (SiltaneLv2Midi, NotesSoundFromTheirFrame)
{
    auto s = silentScenario();
    s.state = stateWithSample();
    for (const auto& [frame, message] : GetParam().events)
        s.midi.push_back ({ frame, message });

    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);
    const auto expected = freshProcessorOutput<SiltaneAudioProcessor> (s);
    ASSERT_EQ (lv2.getNumChannels(), 2);
    EXPECT_GT (lv2.getMagnitude (0, 0, lv2.getNumSamples()), 0.01f);
    EXPECT_LE (maxDifference (lv2, 0, expected, 0, lv2.getNumSamples()), tolerance);

    // Silence up to the first note's frame, sound from it.
    const auto frame = GetParam().events.front().first;
    EXPECT_EQ (lv2.getMagnitude (0, 0, frame), 0.0f);
    EXPECT_EQ (lv2.getMagnitude (1, 0, frame), 0.0f);
    EXPECT_GT (lv2.getMagnitude (0, frame, 64), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, SiltaneLv2Midi,
    ::testing::Values (MidiCase { "NoteMidBlock", { { 3 * blockSize + 77, juce::MidiMessage::noteOn (1, 60, 0.8f) } } },
                       MidiCase { "NoteOnLastFrameOfABlock",
                                  { { 5 * blockSize - 1, juce::MidiMessage::noteOn (1, 48, 1.0f) } } },
                       MidiCase { "ChordAndRelease",
                                  { { 2 * blockSize + 5, juce::MidiMessage::noteOn (1, 60, 0.7f) },
                                    { 2 * blockSize + 40, juce::MidiMessage::noteOn (1, 64, 0.7f) },
                                    { 4 * blockSize, juce::MidiMessage::noteOn (1, 67, 0.7f) },
                                    { 12 * blockSize + 100, juce::MidiMessage::noteOff (1, 60) },
                                    { 12 * blockSize + 100, juce::MidiMessage::noteOff (1, 64) },
                                    { 12 * blockSize + 101, juce::MidiMessage::noteOff (1, 67) } } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (SiltaneLv2, ReleasedNotesFallSilent)
{
    auto s = silentScenario();
    s.input.setSize (0, (int) sampleRate);
    s.state = stateWithSample();
    s.midi.push_back ({ 100, juce::MidiMessage::noteOn (1, 57, 1.0f) });
    s.midi.push_back ({ 10 * blockSize, juce::MidiMessage::noteOff (1, 57) });

    const auto lv2 = renderInLv2Host (builtLv2Plugin(), s);

    // A release of 50 ms, 2400 frames, under ten blocks; then the tail of the offset
    // the grains carried, below 20 Hz, which falls to silence in about half a second.
    const auto released = 20 * blockSize, silentFrom = released + (int) (0.6 * sampleRate);
    EXPECT_GT (lv2.getMagnitude (0, 5 * blockSize, blockSize), 0.01f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (lv2.getMagnitude (ch, silentFrom, lv2.getNumSamples() - silentFrom), 0.0f);
    }
}

TEST (SiltaneLv2, SavesTheStateItWasGiven)
{
    const auto blob = stateWithSample();
    const auto plugin = builtLv2Plugin();

    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, blockSize });
    host.restoreState (lv2StateFor (plugin.uri, blob));

    EXPECT_EQ (stateBlobFromLv2 (plugin.uri, host.saveState()), blob);
}

//==============================================================================
// The standalone application on JACK, started with a state naming the sample: with
// no notes it plays silence on both outputs; a note then plays what the processor
// plays from the same state, so the sample loaded and the application processes.
TEST (SiltaneStandalone, StartsWithItsSampleSilentUntilANotePlaysIt)
{
    // With key sync a note starts the movement LFOs, which otherwise run on from
    // however many blocks the application played before it.
    const auto state = stateWithSample (someGrains, true);
    auto options = builtStandalone (state);
    options.numInputs = 0;
    options.numOutputs = 2;
    options.readiness = StandaloneReadiness::windowShown;
    options.midiInput = true;
    StandaloneSession session (options);

    // A second without notes, then one note held for twelve blocks.
    constexpr int noteOnFrame = 188 * blockSize + 40, noteOffFrame = noteOnFrame + 12 * blockSize;
    constexpr int length = noteOnFrame + 40 * blockSize;
    const TimedMidiMessages midi { { noteOnFrame, juce::MidiMessage::noteOn (1, 57, 1.0f) },
                                   { noteOffFrame, juce::MidiMessage::noteOff (1, 57) } };
    const auto recorded = session.play (juce::AudioBuffer<float> (0, length), midi, length);
    ASSERT_EQ (recorded.getNumChannels(), 2);
    ASSERT_EQ (recorded.getNumSamples(), length);
    EXPECT_EQ (recorded.getMagnitude (0, 0, noteOnFrame), 0.0f);
    EXPECT_EQ (recorded.getMagnitude (1, 0, noteOnFrame), 0.0f);

    HostScenario s;
    s.sampleRate = sampleRate;
    s.blockSize = blockSize;
    s.input.setSize (0, length);
    s.state = state;
    for (const auto& [frame, message] : midi)
        s.midi.push_back ({ frame, message });
    const auto expected = freshProcessorOutput<SiltaneAudioProcessor> (s);

    // The server delays the recording by whole blocks: the note sounds from there.
    auto latency = 0;
    while (latency < 4 * blockSize && recorded.getMagnitude (noteOnFrame + latency, blockSize) == 0.0f)
        latency += blockSize;
    ASSERT_GT (recorded.getMagnitude (noteOnFrame + latency, 2 * blockSize), 0.01f) << "the note sounds";

    // From the note on the sound is the processor's, from this sample file: it loaded.
    const auto from = noteOnFrame;
    EXPECT_GT (expected.getMagnitude (0, from, 8 * blockSize), 0.1f);
    EXPECT_LE (maxDifference (recorded, from + latency, expected, from, length - latency - from), tolerance)
        << "latency " << latency;
}

//==============================================================================
// The standalone program's preset menu offers the shipped presets by their names, in
// order; each loads as "Load Preset" loads its file, with its sound.
TEST (SiltaneStandalonePresets, TheMenuOffersEachShippedPresetWithItsSound)
{
    auto files = siltane::factory::presetsFolder().findChildFiles (juce::File::findFiles, false, "*.xml");
    files.sort();
    ASSERT_EQ (files.size(), 7);

    FactoryPresetBrowser browser (suite::factoryPresets());
    ASSERT_EQ (browser.getPresets().size(), (size_t) files.size());

    SiltaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    browser.attach (&processor);
    for (int i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (files[i].getFileName());
        EXPECT_EQ (browser.getPresets()[(size_t) i].name, files[i].getFileNameWithoutExtension());

        SiltaneAudioProcessor byFile;
        byFile.prepareToPlay (48000.0, blockSize);
        ASSERT_TRUE (byFile.loadPreset (files[i]));

        ASSERT_TRUE (browser.load (i));
        EXPECT_EQ (browser.describe(), "Preset: " + files[i].getFileNameWithoutExtension());
        EXPECT_EQ (processor.getSamplePath(), byFile.getSamplePath());
        EXPECT_TRUE (processor.isSampleReady());
        for (int p = 0; p < processor.getParameters().size(); ++p)
            EXPECT_EQ (processor.getParameters()[p]->getValue(), byFile.getParameters()[p]->getValue())
                << processor.getParameters()[p]->getName (64);
    }
}

//==============================================================================
// The standalone application started with no state of its own, as on its first start
// in a new home folder: it plays a shipped preset with its sound, so the first note
// sounds.
TEST (SiltaneStandaloneFirstStart, PlaysAShippedPresetWithItsSound)
{
    auto options = builtStandalone();
    options.numInputs = 0;
    options.numOutputs = 2;
    options.readiness = StandaloneReadiness::windowShown;
    options.midiInput = true;
    StandaloneSession session (options);

    constexpr int length = 60 * blockSize, noteOnFrame = 6 * blockSize;
    const auto recorded = session.play (juce::AudioBuffer<float> (0, length),
                                        { { noteOnFrame, juce::MidiMessage::noteOn (1, 57, 1.0f) } }, length);
    EXPECT_EQ (recorded.getMagnitude (0, noteOnFrame), 0.0f);
    EXPECT_GT (recorded.getMagnitude (noteOnFrame, length - noteOnFrame), 0.05f) << "the first note is silent";

    // Stopped with Ctrl+C in its terminal, the program keeps what it played, as closing
    // its window keeps it.
    ASSERT_TRUE (session.quitApplication()) << session.logs();
    juce::PropertiesFile settings (juce::File (session.userSettingsFile()), {});
    juce::MemoryBlock kept;
    ASSERT_TRUE (kept.fromBase64Encoding (settings.getValue ("filterState"))) << "no state was kept";
    SiltaneAudioProcessor restored;
    restored.setStateInformation (kept.getData(), (int) kept.getSize());
    EXPECT_TRUE (restored.getSamplePath().endsWith ("choir-aah.flac")) << restored.getSamplePath();
}

// With its on-screen keyboard shown (as the program remembers from the last time), a
// musician with no MIDI device plays the first start's preset from the computer
// keyboard: "a" is middle C.
TEST (SiltaneStandaloneFirstStart, TheOnScreenKeyboardPlaysFromTheComputerKeyboard)
{
    auto options = builtStandalone();
    options.numInputs = 0;
    options.numOutputs = 2;
    options.readiness = StandaloneReadiness::windowShown;
    options.settings = { { "showKeyboard", "1" } };
    StandaloneSession session (options);

    // The window takes the X focus, as a window manager gives it, and "a" goes down
    // (typed through the X server, as a real keyboard's keys come); it is held while
    // we listen.
    session.runOnDisplay ({ "xdotool", "search", "--sync", "--name", "^Siltane$", "windowfocus", "--sync" });
    session.runOnDisplay ({ "xdotool", "sleep", "0.2", "keydown", "a", "sleep", "0.3" });
    constexpr int length = 48000;
    const auto recorded = session.play (juce::AudioBuffer<float> (0, length), length);
    session.runOnDisplay ({ "xdotool", "keyup", "a" });
    EXPECT_GT (recorded.getMagnitude (0, length), 0.05f) << "the key played nothing";
}

//==============================================================================
// A click on a button leaves no keyboard focus on it: Return afterwards presses
// nothing. Two drags of "Speed" make two undo steps and a click on "Undo" takes the
// second back; a Return then must not take the first back too, as it did when the
// click left "Undo" focused.
TEST (SiltaneStandaloneKeyboard, ReturnAfterAClickPressesNoButton)
{
    const auto speedAfter = [] (bool pressReturn)
    {
        auto options = builtStandalone();
        options.numInputs = 0;
        options.numOutputs = 2;
        options.readiness = StandaloneReadiness::windowShown;
        StandaloneSession session (options);

        // Window coordinates: the editor sits under the title and menu bars (50 px).
        const auto drag = [] (int x, int y, int up)
        {
            return std::vector<std::string> { "sh", "-c",
                                              "w=$(xdotool search --name '^Siltane$' | head -1); "
                                              "xdotool mousemove --window $w " +
                                                  std::to_string (x) + " " + std::to_string (y) +
                                                  " mousedown 1 sleep 0.1 mousemove_relative -- 0 -" +
                                                  std::to_string (up / 2) + " sleep 0.1 mousemove_relative -- 0 -" +
                                                  std::to_string (up - up / 2) + " sleep 0.1 mouseup 1 sleep 0.2" };
        };
        session.runOnDisplay ({ "xdotool", "search", "--sync", "--name", "^Siltane$", "windowfocus", "--sync" });
        session.runOnDisplay (drag (227, 50 + 299, 20));
        session.runOnDisplay (drag (227, 50 + 299, 20));
        session.runOnDisplay ({ "sh", "-c",
                                "xdotool mousemove --window $(xdotool search --name '^Siltane$' | head -1) 484 90 "
                                "click 1 sleep 0.3" });
        if (pressReturn)
            session.runOnDisplay ({ "xdotool", "key", "Return", "sleep", "0.3" });

        EXPECT_TRUE (session.quitApplication()) << session.logs();
        juce::PropertiesFile settings (juce::File (session.userSettingsFile()), {});
        juce::MemoryBlock kept;
        EXPECT_TRUE (kept.fromBase64Encoding (settings.getValue ("filterState")));
        SiltaneAudioProcessor restored;
        restored.setStateInformation (kept.getData(), (int) kept.getSize());
        auto* speed = restored.getParameters()[SiltaneParameters::positionSpeedIndex];
        return speed->getValue();
    };

    const auto clicked = speedAfter (false);
    EXPECT_NE (clicked, SiltaneAudioProcessor().getParameters()[SiltaneParameters::positionSpeedIndex]->getValue())
        << "the first drag moved nothing";
    EXPECT_EQ (speedAfter (true), clicked) << "Return pressed the button clicked before";
}

//==============================================================================
// The standalone application's JACK MIDI input: a note sent into Siltane:midi_in
// sounds from its frame and falls silent after its release.
TEST (SiltaneStandaloneMidi, NoteSoundsFromItsFrameAndFallsSilentAfterItsRelease)
{
    auto options = builtStandalone (stateWithSample());
    options.numInputs = 0;
    options.numOutputs = 2;
    options.readiness = StandaloneReadiness::windowShown;
    options.midiInput = true;
    StandaloneSession session (options);

    constexpr int length = 160 * blockSize;
    constexpr int noteOnFrame = 6 * blockSize + 50, noteOffFrame = 16 * blockSize + 10;
    const auto recorded = session.play (juce::AudioBuffer<float> (0, length),
                                        { { noteOnFrame, juce::MidiMessage::noteOn (1, 57, 1.0f) },
                                          { noteOffFrame, juce::MidiMessage::noteOff (1, 57) } },
                                        length);

    auto firstSound = 0;
    while (firstSound < length && recorded.getMagnitude (firstSound, 1) == 0.0f)
        ++firstSound;

    // It sounds within two blocks of the note (the server's latency, whole blocks)
    // and from the note's place in its block: a grain starts within a few samples.
    const auto delay = firstSound - noteOnFrame;
    EXPECT_GE (delay, 0);
    EXPECT_LT (delay, 2 * blockSize);
    EXPECT_LT (delay % blockSize, 16) << "first sound " << firstSound;
    EXPECT_GT (recorded.getMagnitude (0, firstSound, 4 * blockSize), 0.01f);

    // A release of 50 ms is 2400 frames, under ten blocks; the tail of the offset the
    // grains carried, below 20 Hz, falls to silence in about half a second.
    const auto silentFrom = noteOffFrame + 2 * blockSize + 10 * blockSize + (int) (0.6 * sampleRate);
    EXPECT_EQ (recorded.getMagnitude (silentFrom, length - silentFrom), 0.0f);
}
} // namespace
