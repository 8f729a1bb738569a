// The editor: its components, the buttons that write their parameters, the state it
// shows when it opens, and the embedded assets.

#include "ComponentLookup.h"
#include "PluginEditor.h"
#include "QuarnelBinaryData.h"
#include "QuarnelTestSupport.h"

#include <atomic>
#include <MessageLoop.h>
#include <thread>

using namespace quarnel::testing;
namespace ids = QuarnelParameters;

using suite::testing::child;

namespace
{
// A processor with its editor open, which most of the tests here start from. The lookups return
// references into the current editor, so they end with it when a test replaces it.
struct EditorFixture
{
    // The optional function runs before the editor exists, so a test can set up a state that the
    // editor must pick up on opening instead of through a later change.
    explicit EditorFixture (std::function<void (QuarnelAudioProcessor&)> before = {})
    {
        if (before)
            before (processor);
        editor.reset (processor.createEditor());
    }

    juce::Button& button (const char* name) { return child<juce::Button> (*editor, name); }
    juce::Component& component (const char* name) { return child<juce::Component> (*editor, name); }

    // Choice parameters are read as floats; rounding gives the index to compare with the enums.
    int parameterIndex (const char* id) { return juce::roundToInt (parameterValue (processor, id)); }

    // Declared before the editor so that it is destroyed after it: the editor refers to the
    // processor and its parameters.
    QuarnelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Each name stands at the index of its waveform, so position 2 is the triangle and position 3 the
// square. The loops in expectShowing rely on this.
const char* const waveformButtons[] { "Sine", "Sawtooth", "Triangular", "Square" };
const char* const degradationButtons[] { "SoftClipping", "QuantizationNoise", "Aliasing" };
// Knob and label of each degradation type, in the order of degradationButtons.
const char* const degradationKnobs[][2] { { "InputGain", "ig_lab" },
                                          { "BitDepth", "bd_lab" },
                                          { "SubFactor", "sf_lab" } };

// Only the button at `selected` of a group is fully opaque, and for degradation
// types only its knob and label are shown.
void expectShowing (EditorFixture& f, int waveform, int degradation)
{
    // The framework stores a component's opacity in eight bits, so 0.25 reads back as 64/255,
    // about 0.251. The tolerance of 0.005 covers that step.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (f.button (waveformButtons[i]).getAlpha(), i == waveform ? 1.0f : 0.25f, 0.005f)
            << waveformButtons[i];
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (f.button (degradationButtons[i]).getAlpha(), i == degradation ? 1.0f : 0.25f, 0.005f)
            << degradationButtons[i];
        // Checks both directions: the selected type's knob and label must be visible and those of
        // the other two types hidden.
        for (const auto* name : degradationKnobs[i])
            EXPECT_EQ (f.component (name).isVisible(), i == degradation) << name;
    }
}
} // namespace

// Pins the layout down to the pixel, together with the order of the children, which also decides
// what is drawn on top. Adding, moving or reordering a component means changing the table here.
TEST (QuarnelEditor, ComponentsInOrderWithTheirBounds)
{
    struct Expected
    {
        const char* name;
        juce::Rectangle<int> bounds;
    };

    // InputGain, BitDepth and SubFactor share one rectangle on purpose: only the knob of the
    // selected degradation type is visible at a time.
    const Expected expected[] {
        { "BitCrusher", { 56, 112, 128, 40 } },
        { "RingMod", { 344, 112, 176, 40 } },
        { "PostModulation", { 56, 424, 144, 24 } },
        { "InputGain", { 72, 312, 96, 96 } },
        { "MidiActive", { 296, 184, 120, 24 } },
        { "MidiHold", { 296, 216, 112, 24 } },
        { "OscRate", { 296, 296, 96, 96 } },
        { "Sine", { 472, 192, 112, 24 } },
        { "Waveform", { 464, 168, 128, 152 } },
        { "Cutoff", { 477, 392, 96, 96 } },
        { "DryWet", { 624, 184, 72, 304 } },
        { "Sawtooth", { 472, 224, 112, 24 } },
        { "Triangular", { 472, 256, 112, 24 } },
        { "Square", { 472, 288, 112, 24 } },
        { "SoftClipping", { 56, 184, 128, 24 } },
        { "DegType", { 48, 168, 144, 112 } },
        { "QuantizationNoise", { 56, 216, 128, 24 } },
        { "Aliasing", { 56, 248, 128, 24 } },
        { "ig_lab", { 64, 304, 112, 16 } },
        { "cut_lab", { 472, 368, 112, 32 } },
        { "rate_lab", { 296, 280, 96, 16 } },
        { "dw_lab", { 624, 112, 72, 40 } },
        { "bd_lab", { 64, 304, 112, 16 } },
        { "sf_lab", { 48, 304, 144, 16 } },
        { "BitDepth", { 72, 312, 96, 96 } },
        { "SubFactor", { 72, 312, 96, 96 } },
        { "VersionLabel", { 104, 72, 432, 24 } },
        { "new label", { 104, 16, 328, 40 } },
    };

    EditorFixture f;
    EXPECT_EQ (f.editor->getWidth(), 700);
    EXPECT_EQ (f.editor->getHeight(), 500);
    EXPECT_FALSE (f.editor->isResizable());
    // An assertion, not an expectation: with fewer children, the loop below would ask for one that
    // does not exist and follow a null pointer.
    ASSERT_EQ (f.editor->getNumChildComponents(), 28);

    for (int i = 0; i < 28; ++i)
    {
        // Names the component in any failure, since the index alone says little.
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (f.editor->getChildComponent (i)->getName(), expected[i].name);
        EXPECT_EQ (f.editor->getChildComponent (i)->getBounds(), expected[i].bounds);
    }

    // Every knob rotary but the vertical mix slider, each with an editable text box.
    for (const auto* name : { "InputGain", "OscRate", "Cutoff", "BitDepth", "SubFactor", "DryWet" })
    {
        auto& slider = child<juce::Slider> (*f.editor, name);
        EXPECT_EQ (slider.getSliderStyle(),
                   juce::String (name) == "DryWet" ? juce::Slider::LinearVertical : juce::Slider::Rotary)
            << name;
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (slider.isTextBoxEditable());
    }

    // Keyboard focus: the oscillator's controls first.
    EXPECT_EQ (f.component ("OscRate").getExplicitFocusOrder(), 1);
    EXPECT_EQ (f.component ("DegType").getExplicitFocusOrder(), 1);
    EXPECT_EQ (f.component ("rate_lab").getExplicitFocusOrder(), 2);

    // The text is compared whole, including the line break at its end.
    EXPECT_EQ (child<juce::Label> (*f.editor, "new label").getText(), "Quarnel\n");
    EXPECT_FALSE (child<juce::Label> (*f.editor, "ig_lab").isEditable());
    EXPECT_EQ (child<juce::ToggleButton> (*f.editor, "MidiActive").getButtonText(), "Midi-in active");
}

// Moves each control and reads the parameter back, which shows that a control is attached and to
// the right parameter.
TEST (QuarnelEditor, ControlsAreBoundToTheirParameters)
{
    EditorFixture f;

    const std::pair<const char*, const char*> knobs[] {
        { "InputGain", ids::inputGain }, { "BitDepth", ids::bitDepth }, { "SubFactor", ids::subsamplingFactor },
        { "OscRate", ids::rate },        { "Cutoff", ids::cutoff },     { "DryWet", ids::dryWet },
    };
    for (const auto& [name, id] : knobs)
    {
        auto& slider = child<juce::Slider> (*f.editor, name);
        const auto range = f.processor.getParameterTree().getParameterRange (id);
        // Notifying synchronously makes the parameter follow before the next line reads it, with
        // no message loop needed.
        slider.setValue (range.convertFrom0to1 (0.7f), juce::sendNotificationSync);
        // The parameter may only take the steps of its range, so the expected value is snapped to
        // the nearest legal one as well.
        EXPECT_FLOAT_EQ (parameterValue (f.processor, id), range.snapToLegalValue (range.convertFrom0to1 (0.7f)))
            << name;
    }

    const std::pair<const char*, const char*> toggles[] { { "PostModulation", ids::preModulation },
                                                          { "MidiActive", ids::midiListen },
                                                          { "MidiHold", ids::midiHold } };
    for (const auto& [name, id] : toggles)
    {
        auto& toggle = f.button (name);
        const auto before = parameterValue (f.processor, id);
        toggle.setToggleState (! toggle.getToggleState(), juce::sendNotificationSync);
        // Holds from either starting position: a switch that was 1 must read 0 and one that was 0
        // must read 1.
        EXPECT_EQ (parameterValue (f.processor, id), 1.0f - before) << name;
    }
}

// Follows a click all the way: from the button to the parameter, and from there to the opacity and
// visibility that the panel shows.
TEST (QuarnelEditor, ChoiceButtonsWriteTheirParametersAndSwapTheKnob)
{
    EditorFixture f;
    expectShowing (f, 0, 0);

    // Each button selects the wave it is named after.
    const std::pair<const char*, int> waves[] {
        { "Sawtooth", ids::sawtooth }, { "Square", ids::square }, { "Triangular", ids::triangle }, { "Sine", ids::sine }
    };
    // The panel opens on the sine, so the list begins elsewhere and every click is a real change.
    // It ends on the sine, which the degradation checks below count on.
    for (const auto& [name, index] : waves)
    {
        f.button (name).triggerClick();
        suite::testing::runMessageLoop (5); // the click is delivered asynchronously
        EXPECT_EQ (f.parameterIndex (ids::waveform), index) << name;
        // The degradation type is read back from its parameter, so this also shows that choosing a
        // wave leaves the degradation controls alone.
        expectShowing (f, index, f.parameterIndex (ids::degradationType));
    }

    // Counts down because index 0 is already selected on opening: 2, 1, 0 makes each click a
    // change and ends on the opening state.
    for (int index = 2; index >= 0; --index)
    {
        f.button (degradationButtons[index]).triggerClick();
        suite::testing::runMessageLoop (5);
        EXPECT_EQ (f.parameterIndex (ids::degradationType), index);
        expectShowing (f, ids::sine, index);
    }

    // Clicking the highlighted button again changes nothing.
    f.button ("Sine").triggerClick();
    // The loop has to run even though no change is expected; otherwise the click would still be
    // waiting and the checks would prove nothing.
    suite::testing::runMessageLoop (5);
    EXPECT_EQ (f.parameterIndex (ids::waveform), 0);
    expectShowing (f, 0, 0);
}

TEST (QuarnelEditor, OpensShowingTheStateInForce)
{
    // A state chosen earlier (or restored, or automated) is what the panel shows.
    EditorFixture f (
        [] (QuarnelAudioProcessor& p)
        {
            // Each of these differs from the default, so a panel that merely opened with its
            // defaults would fail the checks below.
            setParameter (p, ids::degradationType, 2.0f);
            setParameter (p, ids::waveform, (float) ids::square);
            setParameter (p, ids::midiListen, 0.0f);
        });
    expectShowing (f, ids::square, ids::aliasing);
    EXPECT_TRUE (f.component ("OscRate").isEnabled());
    EXPECT_FALSE (f.component ("MidiHold").isEnabled());

    // With MIDI listening on, the knob rate gives way to the hold switch.
    EditorFixture defaults;
    expectShowing (defaults, ids::sine, ids::softClipping);
    EXPECT_FALSE (defaults.component ("OscRate").isEnabled());
    EXPECT_TRUE (defaults.component ("MidiHold").isEnabled());

    // Reopening after a choice shows that choice.
    defaults.button ("Aliasing").triggerClick();
    suite::testing::runMessageLoop (5);
    // The new editor is created before reset deletes the old one, so for a moment both are
    // attached to the same processor.
    defaults.editor.reset (defaults.processor.createEditor());
    expectShowing (defaults, ids::sine, ids::aliasing);
}

TEST (QuarnelEditorThreadSafety, FollowsTheParametersWhileOpen)
{
    EditorFixture f;

    // A host or a restored state changes the choices: the panel follows.
    setParameter (f.processor, ids::waveform, (float) ids::triangle);
    // No message loop runs before the check: a change made on this thread must reach the panel at
    // once.
    setParameter (f.processor, ids::degradationType, (float) ids::quantisation);
    expectShowing (f, ids::triangle, ids::quantisation);

    // From another thread the update arrives through the message loop.
    std::thread host ([&f] { setParameter (f.processor, ids::waveform, (float) ids::sawtooth); });
    // Joining first makes sure the parameter is set before the loop starts, so only the delivery
    // of the update is left to wait for.
    host.join();
    suite::testing::runMessageLoop (20);
    expectShowing (f, ids::sawtooth, ids::quantisation);

    // Switching MIDI listening off and on swaps the enabled controls.
    auto& midiActive = f.button ("MidiActive");
    // Off goes through the button and on through the parameter, so the enabled state must follow a
    // change from either side.
    midiActive.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (f.component ("OscRate").isEnabled());
    EXPECT_FALSE (f.component ("MidiHold").isEnabled());
    setParameter (f.processor, ids::midiListen, 1.0f);
    EXPECT_FALSE (f.component ("OscRate").isEnabled());
    EXPECT_TRUE (f.component ("MidiHold").isEnabled());
}

TEST (QuarnelEditor, PaintsThePanelAndTheLogo)
{
    EditorFixture f;
    // The snapshot covers the whole editor at its own scale, so pixel positions equal the
    // component coordinates used in the layout.
    const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());

    EXPECT_EQ (image.getPixelAt (300, 50).getARGB(), 0xff000000u) << "black panel";
    EXPECT_EQ (image.getPixelAt (244, 300).getARGB(), 0xffd59affu) << "the frame line";
    EXPECT_EQ (image.getPixelAt (350, 101).getARGB(), 0xffd59affu);

    // The logo, white on the panel, in the top-left square.
    int white = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 3; x < 103; ++x)
            white += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
    // The scan covers 100 × 100 pixels, so 300 is a floor of 3 percent: it shows that something
    // bright is drawn there without fixing the exact shape.
    EXPECT_GT (white, 300);
}

TEST (QuarnelAssets, LogoAndTypeface)
{
    // A 490 × 490 RGBA PNG of white artwork on a transparent ground, of the size the
    // panel expects.
    EXPECT_EQ (QuarnelBinaryData::quarnel_logo_pngSize, 10032);
    // In a PNG the header chunk puts the width and height at bytes 16 to 23, followed by the bit
    // depth at 24 and the colour type at 25.
    const auto* bytes = reinterpret_cast<const unsigned char*> (QuarnelBinaryData::quarnel_logo_png);
    EXPECT_EQ (bytes[25], 6) << "colour type: RGBA";
    EXPECT_EQ (bytes[24], 8) << "bit depth";

    const auto logo =
        juce::ImageCache::getFromMemory (QuarnelBinaryData::quarnel_logo_png, QuarnelBinaryData::quarnel_logo_pngSize);
    // Stops the test if decoding fails, before the size and the pixels are read.
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 490);
    EXPECT_EQ (logo.getHeight(), 490);

    int opaque = 0, transparent = 0;
    for (int y = 0; y < 490; ++y)
        for (int x = 0; x < 490; ++x)
        {
            const auto c = logo.getPixelAt (x, y);
            // A fully transparent pixel has no meaningful colour, so it is counted and left out of
            // the white check.
            if (c.getAlpha() == 0)
            {
                ++transparent;
                continue;
            }
            ++opaque;
            // The framework keeps images premultiplied: a faint edge pixel reads
            // back slightly off white.
            const auto least = c.getAlpha() == 255 ? 255 : 200;
            // Asserting ends the test at the first wrong pixel; an expectation could report up to
            // 240100 of them.
            ASSERT_TRUE (c.getRed() >= least && c.getGreen() >= least && c.getBlue() >= least) << x << ", " << y;
        }
    // More than 12005 pixels must carry artwork, faint edges included, and more than 120050 must
    // be fully clear. An image that came out blank or solid fails one of the two.
    EXPECT_GT (opaque, 490 * 490 / 20);
    EXPECT_GT (transparent, 490 * 490 / 2);

    // Without "Unispace" on the machine, the labels use the embedded typeface.
    const auto font = PluginEditor::panelFont (22.4f);
    EXPECT_FLOAT_EQ (font.getHeight(), 22.4f);
    if (! juce::Font::findAllTypefaceNames().contains ("Unispace"))
        EXPECT_EQ (font.getTypefaceName(), "Ferrite Core DX");
    // The temporary fixture lives until the end of the whole statement, so the label is still
    // there while its font is read.
    EXPECT_EQ (child<juce::Label> (*EditorFixture().editor, "BitCrusher").getFont().getTypefaceName(),
               font.getTypefaceName());
}

// Opens, clicks and closes editors on this thread while another keeps processing blocks. No result
// is compared; the test is about both running at the same time without trouble.
TEST (QuarnelEditorThreadSafety, OpensAndClosesWhileAudioRuns)
{
    QuarnelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (running.load())
            {
                // Processing overwrites the buffer in place, so each block is given fresh input.
                suite::testing::fillNoise (buffer, 0, 1);
                processor.processBlock (buffer, midi);
            }
        });

    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // The types alternate, starting with the one that is not the default, so each delivered
        // click changes the type and gives the audio thread a cross-fade to run. The editor is
        // closed at the end of every round.
        child<juce::Button> (*editor, i % 2 == 0 ? "Aliasing" : "SoftClipping").triggerClick();
        suite::testing::runMessageLoop (2);
    }

    // The audio thread must finish before the processor is destroyed, and a thread that was never
    // joined would end the program.
    running.store (false);
    audio.join();
}
