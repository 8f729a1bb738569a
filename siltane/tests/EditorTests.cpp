// The editor: its components, the buttons' actions, the waveform display with its
// cut bars and grain markers, the key-sync lamp, presets, and opening and closing
// it while notes play.

#include "ComponentLookup.h"
#include "CustomPluginEditor.h"
#include "CutBar.h"
#include "Meter.h"
#include "SiltaneAudioProcessor.h"
#include "SiltaneParameters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <MessageLoop.h>
#include <ProcessorTestHelpers.h>
#include <RepaintCounter.h>
#include <set>
#include <TestFiles.h>
#include <thread>

using namespace suite::testing;
namespace ids = SiltaneParameters;

using suite::testing::child;

namespace
{
// The sample lengths below follow from this rate: 24000 samples last half a second, 96000 last two
// seconds.
constexpr double sampleRate = 48000.0;
// One block is 512 / 48000 s, about 10.7 ms, so the 40 blocks a test runs stand for some 427 ms of
// sound.
constexpr int blockSize = 512;

// A sound with some shape to it: a falling tone under a slow swell, in two channels.
juce::AudioBuffer<float> testSound (int numSamples)
{
    juce::AudioBuffer<float> sound (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / sampleRate;
        // The swell runs between 0.2 and 0.9, so the wave file is written without clipping and the
        // tone never falls silent for long.
        const auto swell = 0.2 + 0.7 * std::abs (std::sin (juce::MathConstants<double>::pi * t * 1.5));
        const auto value = (float) (swell * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 - 30.0 * t) * t));
        sound.setSample (0, i, value);
        // The quieter second channel keeps the two channels apart.
        sound.setSample (1, i, 0.8f * value);
    }
    return sound;
}

// Holds a processor prepared for playing, a folder for the test's files and, once openEditor has
// run, the editor. The helpers that reach into the editor dereference it unchecked, so openEditor
// has to come first.
struct EditorFixture
{
    EditorFixture()
    {
        // As the standalone's player does before it starts the device.
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~EditorFixture()
    {
        // The editor refers to the processor, so it has to go before the processor lets go of its
        // resources.
        editor.reset();
        processor.releaseResources();
    }

    CustomPluginEditor& openEditor()
    {
        // The caller owns what createEditor returns, and the pointer takes it over here. If an
        // editor is still open, the new one is built before the old one is destroyed.
        editor.reset (processor.createEditor());
        // A cast to a reference throws when the editor is of another type, so a wrong editor fails
        // the test at once.
        return dynamic_cast<CustomPluginEditor&> (*editor);
    }

    CustomPluginEditor& view() { return dynamic_cast<CustomPluginEditor&> (*editor); }

    template <typename Type = juce::Component> Type& component (const juce::String& name)
    {
        // The names are the ones the table in the first test below lists.
        return child<Type> (*editor, name);
    }

    juce::Slider& slider (const juce::String& name) { return component<juce::Slider> (name); }

    // A click as the user makes it: the button's listeners hear of it through the
    // message loop, and the sliders the action sets reach their parameters there.
    void click (const juce::String& name)
    {
        component<juce::Button> (name).triggerClick();
        runMessageLoop (30);
    }

    // A sample of the given length written at the test rate and loaded as the
    // "Load Sample" dialog's follow-up does.
    void loadSample (int numSamples)
    {
        const auto file = folder.file ("sound.wav");
        // A failed ASSERT leaves only this function, not the test that called it, which then runs
        // on without a sample.
        ASSERT_TRUE (writeWavFile (file, testSound (numSamples), sampleRate));
        view().loadSampleFile (file);
        // The processor has to have the sample as soon as loadSampleFile returns, with no message
        // loop in between. The thumbnail is built in the background, and waitForThumbnail waits
        // for that.
        ASSERT_TRUE (processor.isSampleReady());
    }

    void waitForThumbnail()
    {
        ASSERT_TRUE (runMessageLoopUntil ([this] { return view().getThumbnail().isFullyLoaded(); }));
        // A thumbnail with nothing in it also counts as fully loaded, so the channel count is what
        // shows that a sound arrived.
        ASSERT_GT (view().getThumbnail().getNumChannels(), 0);
    }

    // Runs the processor on the calling thread, as fast as it goes. The events are taken by value
    // and go in with the first block only.
    void process (int blocks, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int block = 0; block < blocks; ++block)
        {
            processor.processBlock (buffer, midi);
            // Without this the same notes would start again in every block.
            midi.clear();
        }
    }

    // At scale 1 a pixel of the image has the coordinates of the editor, so component bounds can
    // be used to look pixels up.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    // Members are destroyed in reverse order, so the folder outlives the processor and the editor
    // that may still use files in it.
    TemporaryFolder folder;
    SiltaneAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// One event for each note number, all on channel 1 and at the first sample of the block, so the
// notes of a chord start together.
juce::MidiBuffer notes (std::initializer_list<int> numbers, bool on)
{
    juce::MidiBuffer midi;
    for (auto number : numbers)
        midi.addEvent (on ? juce::MidiMessage::noteOn (1, number, 0.8f) : juce::MidiMessage::noteOff (1, number), 0);
    return midi;
}

// The light colour of the waveform and of the text shown in its place. The thresholds leave room
// for edges blended slightly with what lies behind them.
bool isPaper (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 195 && c.getBlue() > 180;
}

// The right and bottom edges are exclusive, as in the rectangle itself: an area 471 wide and 71
// high covers 33441 pixels.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> matches)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += matches (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}
} // namespace

TEST (SiltaneEditor, ChildrenByNameInOrderWithTheirBounds)
{
    // The shades start out with no width. Right Cut stands at 636, which is 163 + 473, the right
    // edge of Bar.
    struct Expected
    {
        const char* name;
        juce::Rectangle<int> bounds;
    };

    // In stacking order: the ear, added late in the table, is brought to the front.
    const Expected expected[] {
        { "Left Cut", { 164, 90, 0, 76 } },
        { "Bar", { 163, 90, 473, 76 } },
        { "Grain 7", { 377, 261, 46, 88 } },
        { "Key Sync", { 627, 281, 16, 16 } },
        { "Speed", { 189, 272, 77, 74 } },
        { "Position Spread", { 189, 389, 77, 74 } },
        { "Dispersion", { 69, 389, 77, 74 } },
        { "Position Modulation Frequency [Hz]", { 602, 365, 65, 47 } },
        { "Position Modulation Amount", { 521, 365, 65, 47 } },
        { "Dispersion Modulation Amount", { 521, 560, 66, 51 } },
        { "Dispersion Modulation Frequency [Hz]", { 603, 560, 66, 51 } },
        { "Grain Number", { 358, 533, 82, 84 } },
        { "Gain [dB]", { 667, 88, 114, 29 } },
        { "Attack", { 41, 561, 43, 51 } },
        { "Decay", { 109, 561, 43, 51 } },
        { "Sustain", { 176, 561, 43, 51 } },
        { "Release", { 243, 561, 43, 51 } },
        { "Position Modulation Waveform", { 696, 364, 45, 31 } },
        { "Dispersion Modulation Movement Waveform", { 697, 560, 45, 31 } },
        { "Position", { 69, 272, 77, 74 } },
        { "Sync Voices", { 520, 264, 72, 35 } },
        { "Load Sample", { 38, 85, 72, 35 } },
        { "Reverse", { 38, 137, 72, 35 } },
        { "Panic", { 580, 25, 48, 29 } },
        { "Save Preset", { 701, 25, 48, 29 } },
        { "Load Preset", { 639, 25, 48, 29 } },
        { "Undo", { 460, 25, 48, 29 } },
        { "Redo", { 520, 25, 48, 29 } },
        { "Half", { 597, 424, 16, 16 } },
        { "Full", { 629, 424, 16, 16 } },
        { "Double", { 661, 424, 16, 16 } },
        { "Transpose [semitones]", { 667, 149, 114, 29 } },
        { "Grain 1", { 339, 405, 63, 71 } },
        { "Grain 2", { 401, 405, 62, 72 } },
        { "Grain 3", { 342, 359, 63, 73 } },
        { "Grain 4", { 395, 356, 63, 73 } },
        { "Grain 5", { 338, 313, 63, 74 } },
        { "Grain 6", { 399, 310, 63, 74 } },
        { "Right Cut", { 636, 90, 0, 76 } },
        { "End Cut", { 151, 132, 498, 66 } },
        { "Start Cut", { 151, 59, 497, 64 } },
        { "Dispersion Shape", { 710, 596, 20, 20 } },
        { "Position Shape", { 709, 400, 20, 20 } },
        { "Ear", { 320, 231, 160, 297 } },
    };

    EditorFixture f;
    auto& editor = f.openEditor();
    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_EQ (editor.getHeight(), 680);
    // The loop uses the child's number as the index into the table, so a different count has to
    // stop the test here.
    ASSERT_EQ (editor.getNumChildComponents(), (int) std::size (expected));
    for (int i = 0; i < editor.getNumChildComponents(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (editor.getChildComponent (i)->getName(), expected[i].name);
        EXPECT_EQ (editor.getChildComponent (i)->getBounds(), expected[i].bounds);
    }

    // The sliders take their parameters' ranges; text boxes are read-only.
    EXPECT_EQ (f.slider ("Grain Number").getRange(), juce::Range<double> (1.0, 7.0));
    EXPECT_EQ (f.slider ("Position Modulation Waveform").getRange(), juce::Range<double> (0.0, 5.0));
    EXPECT_EQ (f.slider ("Gain [dB]").getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (f.slider ("Grain Number").getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (f.slider ("Attack").getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_FALSE (f.slider ("Attack").isTextBoxEditable());
    EXPECT_EQ (f.slider ("Start Cut").getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

    // The two cut handles and the other sliders are drawn by the same class; its two flags tell
    // which handle, if either, an instance draws.
    auto& startLook = dynamic_cast<MyLookAndFeel&> (f.slider ("Start Cut").getLookAndFeel());
    auto& endLook = dynamic_cast<MyLookAndFeel&> (f.slider ("End Cut").getLookAndFeel());
    auto& ownLook = dynamic_cast<MyLookAndFeel&> (f.slider ("Gain [dB]").getLookAndFeel());
    EXPECT_TRUE (startLook.isCutHandle() && startLook.isStartHandle());
    EXPECT_TRUE (endLook.isCutHandle() && ! endLook.isStartHandle());
    EXPECT_FALSE (ownLook.isCutHandle());
}

TEST (SiltaneEditor, KernelsOnTheEarCountTheGrains)
{
    EditorFixture f;
    f.openEditor();

    // The order takes the number down, up to its maximum and down again, so kernels have to
    // disappear as well as appear.
    for (int grains : { 3, 1, 7, 3 })
    {
        SCOPED_TRACE (grains);
        setParameter (f.processor, ids::grainNumber, (float) grains);
        EXPECT_EQ (f.slider ("Grain Number").getValue(), grains);
        for (int k = 1; k <= 7; ++k)
            EXPECT_EQ (f.component ("Grain " + juce::String (k)).getAlpha(), k <= grains ? 1.0f : 0.0f) << k;
    }
}

TEST (SiltaneEditor, ReverseSwapsTheCutsAndTwiceRestoresThem)
{
    EditorFixture f;
    f.openEditor();
    setParameter (f.processor, ids::startCut, 0.2f);
    setParameter (f.processor, ids::endCut, 0.9f);

    f.click ("Reverse");
    // A start above the end is a valid state, a reversed region: the parameters must keep the
    // values as swapped and not sort them. The tolerance covers the way through the normalised
    // float value.
    EXPECT_NEAR (parameterValue (f.processor, ids::startCut), 0.9f, 1e-5f);
    EXPECT_NEAR (parameterValue (f.processor, ids::endCut), 0.2f, 1e-5f);

    f.click ("Reverse");
    EXPECT_NEAR (parameterValue (f.processor, ids::startCut), 0.2f, 1e-5f);
    EXPECT_NEAR (parameterValue (f.processor, ids::endCut), 0.9f, 1e-5f);
}

// The sweep should last as long as the region does at normal speed, changed by the button's
// factor. Half of a two-second sample lasts 1 s, so Double gives 2 Hz and Half 0.5 Hz, while Full
// over the whole sample gives 0.5 Hz. The direction of the cuts does not change the result.
TEST (SiltaneEditor, PlaybackSpeedButtonsSweepTheCutRegionOncePerItsDuration)
{
    struct Case
    {
        const char* button;
        float start, end;
        int grainsBefore;
        float frequency; // two-second sample at 48 kHz
        // One grain is raised to two; a number of two or more stays as it is.
        int grainsAfter;
    };

    const Case cases[] {
        { "Full", 0.0f, 1.0f, 1, 0.5f, 2 },
        { "Double", 0.25f, 0.75f, 5, 2.0f, 5 },
        { "Half", 0.75f, 0.25f, 2, 0.5f, 2 },
        { "Full", 0.5f, 0.5f, 1, 20.0f, 2 }, // an empty region: the fastest sweep
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.button) + " " + juce::String (c.start) + " to " + juce::String (c.end));
        EditorFixture f;
        f.openEditor();
        // The sample has to be there before the click, as the expected frequencies depend on its
        // length.
        f.loadSample (96000);
        setParameter (f.processor, ids::startCut, c.start);
        setParameter (f.processor, ids::endCut, c.end);
        setParameter (f.processor, ids::grainNumber, (float) c.grainsBefore);
        // These two start away from the values expected after the click, 0.5 and 0, so the checks
        // show that the button sets them.
        setParameter (f.processor, ids::dispersion, 0.9f);
        setParameter (f.processor, ids::dispersionModAmount, 0.7f);

        f.click (c.button);

        EXPECT_NEAR (parameterValue (f.processor, ids::positionModFrequency), c.frequency, 1e-4f);
        EXPECT_EQ (parameterValue (f.processor, ids::positionModAmount), 1.0f);
        EXPECT_EQ (parameterValue (f.processor, ids::positionModWaveform), 2.0f); // saw up
        EXPECT_EQ (parameterValue (f.processor, ids::grainNumber), (float) c.grainsAfter);
        EXPECT_NEAR (parameterValue (f.processor, ids::dispersion), 0.5f, 1e-6f);
        EXPECT_EQ (parameterValue (f.processor, ids::dispersionModAmount), 0.0f);
    }
}

// With no sample the length is 0, and at a rate of 0 a duration worked out as length over rate
// would be 0 / 0, which is not a number. Both cases must end at 20 Hz, like an empty region.
TEST (SiltaneEditor, PlaybackSpeedWithoutASampleGivesTheFastestSweepNotANumberThatIsNone)
{
    for (const auto rate : { sampleRate, 0.0 }) // 0: no device has started yet
    {
        SCOPED_TRACE (rate);
        EditorFixture f;
        // Replaces the rate the fixture has set, before the editor is opened.
        f.processor.setRateAndBufferSizeDetails (rate, blockSize);
        f.openEditor();
        f.click ("Full");
        EXPECT_FLOAT_EQ (parameterValue (f.processor, ids::positionModFrequency), 20.0f);
        EXPECT_TRUE (std::isfinite (f.slider ("Position Modulation Frequency [Hz]").getValue()));
    }
}

TEST (SiltaneEditor, PanicRestoresEveryDefaultAndTurnsKeySyncOff)
{
    EditorFixture f;
    f.openEditor();
    // A fixed seed gives the same values in every run, so a failure can be repeated.
    juce::Random random (13);
    for (auto* parameter : f.processor.getParameters())
        parameter->setValueNotifyingHost (0.1f + 0.8f * random.nextFloat());
    // Key sync is not among the parameters the loop above changes, so it is switched on by its own
    // button.
    f.click ("Key Sync");
    ASSERT_TRUE (f.processor.getKeySync());

    f.click ("Panic");

    // The comparison uses normalised values, so one tolerance fits every parameter whatever its
    // range.
    for (auto* parameter : f.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        EXPECT_NEAR (ranged->getValue(), ranged->getDefaultValue(), 1e-5f) << ranged->getParameterID();
    }
    EXPECT_FALSE (f.component<juce::Button> ("Key Sync").getToggleState());
    EXPECT_FALSE (f.processor.getKeySync());
    // The kernels have to follow too: one grain by default leaves the second kernel hidden.
    EXPECT_EQ (f.component ("Grain 2").getAlpha(), 0.0f);
}

TEST (SiltaneEditor, SyncVoicesRestartsTheMovementOfEveryVoice)
{
    EditorFixture f;
    f.openEditor();
    // At 1 Hz the phase equals the seconds elapsed, as long as they stay below one cycle.
    setParameter (f.processor, ids::positionModFrequency, 1.0f);
    f.process (10);
    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
        ASSERT_NEAR (f.processor.getVoice (v).getPositionLfo().getPhase(), 10.0 * blockSize / sampleRate, 1.0e-9);

    f.click ("Sync Voices");
    f.process (1);
    // A voice restarted by the click stands one block in, at about 0.0107. One that was missed
    // would stand at eleven blocks, about 0.117.
    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
        EXPECT_NEAR (f.processor.getVoice (v).getPositionLfo().getPhase(), blockSize / sampleRate, 1.0e-9) << v;
}

TEST (SiltaneEditor, CutBarsShadeWhatLiesOutsideTheRegionWhicheverCutIsLarger)
{
    EditorFixture f;
    f.openEditor();
    const auto bar = f.component ("Bar").getBounds();
    auto& left = f.component ("Left Cut");
    auto& right = f.component ("Right Cut");

    // Returns copies of the bounds, so the results of an earlier call can still be compared after
    // the cuts have moved again.
    const auto show = [&] (float start, float end)
    {
        setParameter (f.processor, ids::startCut, start);
        setParameter (f.processor, ids::endCut, end);
        return std::pair { left.getBounds(), right.getBounds() };
    };

    // The whole sample: nothing shaded.
    auto [wholeLeft, wholeRight] = show (0.0f, 1.0f);
    EXPECT_EQ (wholeLeft.getWidth(), 0);
    EXPECT_EQ (wholeRight.getWidth(), 0);

    // The middle: the bars reach from the band's edges to the cuts, to a pixel.
    auto [middleLeft, middleRight] = show (0.3f, 0.7f);
    // With the band at 163 and 473 wide, the cuts fall at 163 + 141.9 = 304.9 and 163 + 331.1 =
    // 494.1, which the whole-pixel bounds can only approach.
    EXPECT_NEAR (middleLeft.getRight(), bar.getX() + 0.3 * bar.getWidth(), 1.5);
    EXPECT_NEAR (middleRight.getX(), bar.getX() + 0.7 * bar.getWidth(), 1.0);
    EXPECT_NEAR (middleRight.getRight(), bar.getRight(), 1.0);
    EXPECT_EQ (middleLeft.getY(), bar.getY());
    EXPECT_EQ (middleRight.getHeight(), bar.getHeight());

    // Swapped cuts shade the same parts.
    auto [swappedLeft, swappedRight] = show (0.7f, 0.3f);
    EXPECT_EQ (swappedLeft, middleLeft);
    EXPECT_EQ (swappedRight, middleRight);

    // And the picture agrees: the band is darker outside the region than inside it.
    const auto image = f.snapshot();
    const auto y = bar.getY() + 4;
    // The columns compared are 223 and 576, outside the region from about 305 to 494, and 399 in
    // its middle.
    EXPECT_LT (image.getPixelAt (bar.getX() + 60, y).getBrightness(),
               image.getPixelAt (bar.getCentreX(), y).getBrightness() - 0.05f);
    EXPECT_LT (image.getPixelAt (bar.getRight() - 60, y).getBrightness(),
               image.getPixelAt (bar.getCentreX(), y).getBrightness() - 0.05f);
}

TEST (SiltaneEditor, MarkersShowEveryGrainOfEveryHeldNoteUntilTheVoicesStop)
{
    EditorFixture f;
    f.openEditor();
    f.loadSample (24000);
    setParameter (f.processor, ids::grainNumber, 7.0f);
    // The full spread moves a note's grains apart, so that their markers do not all fall on one
    // column.
    setParameter (f.processor, ids::spread, 1.0f);
    auto& meter = f.component<Meter> ("Bar");
    EXPECT_TRUE (meter.isRefreshing());
    auto& repaints = countRepaints (meter);

    // Columns the markers cover; a marker between two pixels shades both.
    const auto markerColumns = [&]
    {
        // The meter is painted alone on a transparent image, without the band behind it, so any
        // pixel that is not transparent belongs to a marker.
        const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
        std::set<int> columns;
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, meter.getHeight() / 2).getAlpha() > 0)
                columns.insert (x);
        return columns;
    };

    const auto grainPositions = [&]
    {
        std::vector<float> positions;
        for (int v = 0; v < Meter::numVoices; ++v)
            for (int g = 0; g < Meter::numGrains; ++g)
                if (const auto p = f.processor.grainPositions[v][g].load(); p >= 0.0f)
                    positions.push_back (p * (float) meter.getWidth());
        return positions;
    };

    f.process (4, notes ({ 48, 55, 60 }, true));
    // Counting starts again after the blocks have run, so the repaint waited for comes after the
    // new positions were stored.
    repaints.count = 0;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints.count > 0; })) << "the meter's timer repaints";
    const auto held = grainPositions();
    // Three notes of seven grains each.
    EXPECT_EQ (held.size(), 21u);
    // The check goes both ways: every grain has to have its column, and every column has to lie
    // near a grain, so a leftover marker fails too. A marker at 10.6 may shade columns 10 and 11,
    // both within 1.5 of it.
    const auto columns = markerColumns();
    for (const auto x : held)
        EXPECT_TRUE (columns.count ((int) std::floor (x)) == 1) << x;
    for (const auto column : columns)
        EXPECT_TRUE (
            std::any_of (held.begin(), held.end(), [column] (float x) { return std::abs (x - (float) column) < 1.5f; }))
            << column;

    f.process (40, notes ({ 48, 55, 60 }, false)); // the 10 ms release has ended
    repaints.count = 0;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints.count > 0; })) << "the meter's timer repaints";
    EXPECT_TRUE (grainPositions().empty());
    EXPECT_TRUE (markerColumns().empty());
}

TEST (SiltaneEditor, TheKeySyncLampBrightensUnderTheMouseAndWhenLit)
{
    EditorFixture f;
    f.openEditor();
    auto& toggle = f.component<juce::ToggleButton> ("Key Sync");
    // Takes a snapshot only to make the button paint, so an alpha set while painting is in force
    // when it is read.
    const auto paint = [&] { (void) toggle.createComponentSnapshot (toggle.getLocalBounds()); };

    paint();
    EXPECT_FLOAT_EQ (toggle.getAlpha(), 0.8f);

    toggle.setState (juce::Button::buttonOver);
    paint();
    EXPECT_FLOAT_EQ (toggle.getAlpha(), 1.0f);

    toggle.setState (juce::Button::buttonNormal);
    paint();
    EXPECT_FLOAT_EQ (toggle.getAlpha(), 0.8f);

    // No listener is told, so the processor's key sync stays off. The message loop does not run
    // before the check, so the editor's timer cannot put the lamp back.
    toggle.setToggleState (true, juce::dontSendNotification);
    paint();
    EXPECT_FLOAT_EQ (toggle.getAlpha(), 1.0f);
}

TEST (SiltaneEditor, TheWaveformIsDrawnOnceTheBackgroundThumbnailIsReady)
{
    EditorFixture f;
    f.openEditor();
    const juce::Rectangle<int> area { 164, 93, 471, 71 };

    // Nothing loaded: the invitation to load a sample, in the paper colour.
    const auto empty = countPixels (f.snapshot(), area, isPaper);
    EXPECT_GT (empty, 200);
    EXPECT_EQ (f.view().getThumbnail().getNumChannels(), 0);

    f.loadSample (96000);
    f.waitForThumbnail();
    EXPECT_NEAR (f.view().getThumbnail().getTotalLength(), 2.0, 1e-3);

    // The loud sound fills much of the band with the light waveform; the sound's two
    // channels each get half the height.
    const auto image = f.snapshot();
    EXPECT_GT (countPixels (image, area, isPaper), 8 * empty);
    // A quarter of the way down, at y = 93 + 17 = 110, is the middle line of the upper channel,
    // which a loud waveform covers.
    EXPECT_TRUE (isPaper (image.getPixelAt (area.getX() + 200, area.getY() + area.getHeight() / 4)));

    // With the sample unloaded the waveform goes.
    f.processor.unloadSample();
    // The sample was unloaded in the processor directly, so the editor is told here to look at its
    // source again.
    f.view().setThumbnailSource();
    EXPECT_EQ (f.view().getThumbnail().getNumChannels(), 0);
}

TEST (SiltaneEditor, KeySyncLampShowsAStateRestoredBehindTheEditor)
{
    EditorFixture f;
    f.openEditor();
    auto& toggle = f.component<juce::Button> ("Key Sync");

    // A second processor supplies the two states, so restoring them is the only thing that changes
    // the first one's key sync.
    SiltaneAudioProcessor other;
    other.setKeySync (true);
    const auto withKeySync = saveState (other);
    other.setKeySync (false);
    const auto withoutKeySync = saveState (other);

    // As the standalone window's "Load a saved state..." does it: straight into the
    // processor, with the editor open.
    // The editor's timer shows the processor's key sync.
    restoreState (f.processor, withKeySync);
    EXPECT_TRUE (f.processor.getKeySync());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return toggle.getToggleState(); })) << "the lamp lights";

    restoreState (f.processor, withoutKeySync);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! toggle.getToggleState(); })) << "the lamp goes out";

    // The lamp drives the processor.
    f.click ("Key Sync");
    EXPECT_TRUE (f.processor.getKeySync());
}

TEST (SiltaneEditor, PresetsSaveAndLoadTheWholeStateAndRememberTheirFolder)
{
    EditorFixture f;
    auto& editor = f.openEditor();
    f.loadSample (48000);
    EXPECT_EQ (f.processor.getLastSampleDir(), f.folder.getFolder().getFullPathName());

    setParameter (f.processor, ids::grainNumber, 4.0f);
    f.click ("Key Sync");
    // A subfolder, so the remembered preset folder cannot be mistaken for the sample's folder.
    const auto preset = f.folder.file ("presets/mine.xml");
    preset.getParentDirectory().createDirectory();
    // Saving has to replace a file that is already there.
    ASSERT_TRUE (preset.replaceWithText ("an older preset of the same name"));

    editor.savePresetFile (preset);
    EXPECT_EQ (f.processor.getLastPresetDir(), preset.getParentDirectory().getFullPathName());
    EXPECT_NE (preset.loadFileAsString(), "an older preset of the same name");

    // Both settings are moved away from what was saved, so that loading has something to restore.
    setParameter (f.processor, ids::grainNumber, 1.0f);
    f.click ("Key Sync");
    // An empty file has to leave the current state alone.
    editor.loadPresetFile (juce::File()); // a cancelled dialog
    EXPECT_EQ (parameterValue (f.processor, ids::grainNumber), 1.0f);

    editor.loadPresetFile (preset);
    EXPECT_EQ (parameterValue (f.processor, ids::grainNumber), 4.0f);
    EXPECT_EQ (f.component ("Grain 4").getAlpha(), 1.0f);
    EXPECT_TRUE (f.component<juce::Button> ("Key Sync").getToggleState());
    EXPECT_TRUE (f.processor.isSampleReady());
}

// A preset whose sound is not there (saved on another machine, its folder moved)
// sets its knobs and says which sound it missed where the waveform would be; without
// a sound at all the editor asks for one.
TEST (SiltaneEditor, APresetWhoseSoundIsMissingSaysSo)
{
    EditorFixture f;
    auto& editor = f.openEditor();
    EXPECT_EQ (editor.waveformMessage(), CustomPluginEditor::loadSampleText);

    f.loadSample (48000);
    setParameter (f.processor, ids::grainNumber, 5.0f);
    const auto preset = f.folder.file ("moved.xml");
    editor.savePresetFile (preset);
    ASSERT_TRUE (preset.existsAsFile());
    // The preset refers to this file, so the test means nothing unless the deletion succeeds.
    ASSERT_TRUE (juce::File (f.processor.getSamplePath()).deleteFile());

    setParameter (f.processor, ids::grainNumber, 1.0f);
    editor.loadPresetFile (preset);
    EXPECT_EQ (parameterValue (f.processor, ids::grainNumber), 5.0f);
    // The sound loaded before the preset must not stay behind in place of the missing one.
    EXPECT_FALSE (f.processor.isSampleReady());
    const auto message = editor.waveformMessage();
    EXPECT_TRUE (message.startsWith (CustomPluginEditor::soundNotFoundText)) << message;
    // The processor still gives the path of the sound it could not find, and the message names
    // that file.
    EXPECT_TRUE (message.contains (juce::File (f.processor.getSamplePath()).getFileName())) << message;
}

TEST (SiltaneEditorThreadSafety, OpensAndClosesWhileNotesPlay)
{
    EditorFixture f;
    f.openEditor();
    f.loadSample (24000);
    setParameter (f.processor, ids::grainNumber, 7.0f);
    // The first editor was needed only for loading; the audio thread starts with no editor open.
    f.editor.reset();

    std::atomic<bool> playing { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            // The audio thread runs blocks back to back, not at the pace of a device. Of every 40
            // blocks the chord is held for 30 and released for 10, so voices keep starting and
            // stopping while editors come and go.
            for (int block = 0; playing; ++block)
            {
                midi.clear();
                if (block % 40 == 0)
                    midi = notes ({ 48, 55, 60, 67 }, true);
                else if (block % 40 == 30)
                    midi = notes ({ 48, 55, 60, 67 }, false);
                f.processor.processBlock (buffer, midi);
            }
        });

    // Each editor lives until its meter's timer has repainted it while the grains
    // move.
    for (int round = 0; round < 12; ++round)
    {
        auto& editor = f.openEditor();
        auto& repaints = countRepaints (f.component<Meter> ("Bar"));
        if (! runMessageLoopUntil ([&] { return repaints.count > 0; }))
        {
            // Not an ASSERT: returning from here would destroy a thread that has not been joined,
            // which ends the whole program. Breaking out still reaches the join below.
            ADD_FAILURE() << "the meter never repainted in round " << round;
            break;
        }
        (void) editor.createComponentSnapshot (editor.getLocalBounds());
        // Closes the editor in the middle of playback, with the audio thread still writing grain
        // positions.
        f.editor.reset();
    }

    playing = false;
    // The thread uses the fixture's processor, so it has to end before the fixture is destroyed.
    audio.join();
}

// Renders the editor with a sample loaded and notes held, for the README, when
// SILTANE_SNAPSHOT_DIR names a folder.
TEST (SiltaneEditor, SnapshotWithASampleAndHeldNotes)
{
    EditorFixture f;
    f.openEditor();
    f.loadSample (120000);
    setParameter (f.processor, ids::grainNumber, 5.0f);
    setParameter (f.processor, ids::spread, 0.6f);
    setParameter (f.processor, ids::startCut, 0.12f);
    setParameter (f.processor, ids::endCut, 0.86f);
    setParameter (f.processor, ids::positionModWaveform, 2.0f);
    setParameter (f.processor, ids::positionModAmount, 0.3f);
    // Otherwise the picture could be taken before the waveform is there.
    f.waitForThumbnail();
    // The notes are not released, so the grains still sound when the picture is taken, 320 ms in.
    f.process (30, notes ({ 45, 52, 57 }, true));

    const auto image = f.snapshot();
    // The area spans kernels 1 to 5 on the ear; strong red with little blue picks out their gold.
    EXPECT_GT (countPixels (image, { 339, 313, 124, 160 },
                            [] (juce::Colour c) { return c.getRed() > 180 && c.getBlue() < 120; }),
               500); // five golden kernels

    // When the variable is not set the default is an empty string and nothing is written; the
    // check above still runs.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("SILTANE_SNAPSHOT_DIR", {}); folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile ("siltane-playing.png");
        // A file stream opened on an existing file appends to it, so an older picture has to go
        // first.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }
}
