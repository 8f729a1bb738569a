// The editor and its knob drawing, and the embedded logo.

#include "ComponentLookup.h"
#include "MyLookAndFeel.h"
#include "PluginEditor.h"
#include "ThreadSafetyRunner.h"
#include "VantrelBinaryData.h"
#include "VantrelTestSupport.h"

using namespace vantrel::testing;
namespace ids = VantrelParameters;

using suite::testing::child;

namespace
{
// Builds a processor with its editor, then compares the editor's controls, texts and rendered
// pixels with fixed expectations. EditorFixture holds the pair for tests that need one editor; the
// reopening test makes its editors itself, since it needs two in turn on one processor. Controls
// are looked up by component name and worked both ways, from control to parameter and back.
// Drawing is judged from an off-screen snapshot by counting the pixels of a colour inside a
// rectangle, so those tests depend on the layout that the first test pins.
struct EditorFixture
{
    // Members are built in this order and destroyed in reverse: the editor is created from the
    // processor and must be gone before it.
    VantrelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
    // A reference cast throws on a wrong type, so an editor of another class fails here and not at
    // the first use of view. It gives access to setLogo and getLogo, which the base class lacks.
    PluginEditor& view = dynamic_cast<PluginEditor&> (*editor);
};

// The right and bottom edges are exclusive: an area of { 463, 571, 62, 71 } covers x 463 to 524
// and y 571 to 641, 4402 pixels.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> matches)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += matches (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

// Compares alpha as well as the three colours, with no tolerance, so a blended pixel never counts.
// The value is captured by copy, so the returned function can outlive this call.
std::function<bool (juce::Colour)> exactly (juce::uint32 argb)
{
    return [argb] (juce::Colour c) { return c.getARGB() == argb; };
}

// Lets each colour channel fall to 231, as smoothed glyph edges do, but demands full opacity.
bool isNearWhite (juce::Colour c)
{
    return c.getAlpha() == 255 && c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230;
}
} // namespace

TEST (VantrelEditor, ComponentsNamesBoundsAndOrder)
{
    enum Kind
    {
        knob,
        toggle,
        combo
    };

    struct Expected
    {
        const char* name;
        Kind kind;
        juce::Rectangle<int> bounds;
    };

    // Rows stand in child order, not screen order, because row i is compared with child i. Bass
    // Gain therefore comes before Bass Frequency although it sits to its right, and it is 148 wide
    // where the other knobs are 134.
    const Expected expected[] {
        { "Bass Quality", knob, { 25, 66, 134, 100 } },
        { "Bass Gain", knob, { 293, 66, 148, 100 } },
        { "Bass Frequency", knob, { 159, 66, 134, 100 } },
        { "Low Activate Button", toggle, { 170, 10, 134, 24 } },
        { "Mid Quality", knob, { 25, 266, 134, 100 } },
        { "Mid Frequency", knob, { 159, 266, 134, 100 } },
        { "Mid Gain", knob, { 293, 266, 134, 100 } },
        { "Mid Activate Button", toggle, { 170, 218, 134, 24 } },
        { "Treble Quality", knob, { 25, 466, 134, 100 } },
        { "Treble Frequency", knob, { 159, 466, 134, 100 } },
        { "Treble Gain", knob, { 293, 466, 134, 100 } },
        { "High Activate Button", toggle, { 170, 418, 134, 24 } },
        { "Distortion Selector", combo, { 561, 72, 134, 40 } },
        { "Clean/Dist", knob, { 561, 162, 134, 100 } },
        { "Distortion Gain (dB)", knob, { 561, 314, 134, 100 } },
        { "Output Level", knob, { 561, 466, 134, 100 } },
    };

    EditorFixture f;
    EXPECT_EQ (f.editor->getWidth(), 720);
    EXPECT_EQ (f.editor->getHeight(), 650);
    // Stops the test on a wrong count: getChildComponent returns null past the last child, and the
    // loop below dereferences what it gets.
    ASSERT_EQ (f.editor->getNumChildComponents(), 16);

    for (int i = 0; i < 16; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);

        auto* component = f.editor->getChildComponent (i);
        EXPECT_EQ (component->getName(), e.name);
        EXPECT_EQ (component->getBounds(), e.bounds);
        EXPECT_TRUE (component->isVisible());
        // Compares addresses, so each control must use the very object the editor uses. The check
        // after the loop then needs to establish that object's type only once.
        EXPECT_EQ (&component->getLookAndFeel(), &f.editor->getLookAndFeel());

        if (e.kind == knob)
        {
            auto* slider = dynamic_cast<juce::Slider*> (component);
            // Fatal, because the lines below dereference the slider.
            ASSERT_NE (slider, nullptr);
            EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
            EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
            EXPECT_TRUE (slider->isTextBoxEditable());
            EXPECT_EQ (slider->getTextBoxWidth(), 80);
            EXPECT_EQ (slider->getTextBoxHeight(), 20);
        }
        else if (e.kind == toggle)
        {
            EXPECT_NE (dynamic_cast<juce::ToggleButton*> (component), nullptr);
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::ComboBox*> (component), nullptr);
        }
    }

    EXPECT_NE (dynamic_cast<MyLookAndFeel*> (&f.editor->getLookAndFeel()), nullptr);
}

TEST (VantrelEditor, ControlsAreBoundToTheirParameters)
{
    struct Binding
    {
        const char* component;
        const char* id;
    };

    const Binding knobs[] {
        { "Bass Quality", ids::lowQuality },
        { "Bass Frequency", ids::lowFrequency },
        { "Bass Gain", ids::lowGain },
        { "Mid Quality", ids::midQuality },
        { "Mid Frequency", ids::midFrequency },
        { "Mid Gain", ids::midGain },
        { "Treble Quality", ids::highQuality },
        { "Treble Frequency", ids::highFrequency },
        { "Treble Gain", ids::highGain },
        { "Clean/Dist", ids::cleanDistortion },
        { "Distortion Gain (dB)", ids::inputGain },
        { "Output Level", ids::outputLevel },
    };

    EditorFixture f;
    auto& tree = f.processor.getParameterTree();

    for (const auto& b : knobs)
    {
        SCOPED_TRACE (b.component);
        auto& slider = child<juce::Slider> (*f.editor, b.component);
        // The limits come from the parameter itself, so a changed parameter range needs no edit
        // here.
        const auto range = tree.getParameterRange (b.id);

        // The attachment replaced the provisional 0 to 10 range.
        EXPECT_FLOAT_EQ ((float) slider.getMinimum(), range.start);
        EXPECT_FLOAT_EQ ((float) slider.getMaximum(), range.end);

        // Moving the knob moves the parameter, and the other way round.
        const auto value = range.convertFrom0to1 (0.3f);
        slider.setValue (value, juce::sendNotificationSync);
        // The synchronous notification has already run the listeners, so the parameter can be read
        // at once. The expected value is snapped because 0.3 of the way along the range may fall
        // between two legal steps.
        EXPECT_NEAR (rawValue (f.processor, b.id), range.snapToLegalValue (value), 1.0e-4f);

        // A different position from the 0.3 above, so the slider cannot pass by still showing its
        // old value.
        setParameter (f.processor, b.id, range.convertFrom0to1 (0.8f));
        EXPECT_NEAR (slider.getValue(), rawValue (f.processor, b.id), 1.0e-4);
    }

    const Binding switches[] { { "Low Activate Button", ids::lowActive },
                               { "Mid Activate Button", ids::midActive },
                               { "High Activate Button", ids::highActive } };

    for (const auto& b : switches)
    {
        SCOPED_TRACE (b.component);
        auto& button = child<juce::ToggleButton> (*f.editor, b.component);
        // The switches start on, which makes the setToggleState below a real change; setting a
        // button to the state it already has would notify nobody.
        EXPECT_TRUE (button.getToggleState());

        button.setToggleState (false, juce::sendNotificationSync);
        EXPECT_EQ (rawValue (f.processor, b.id), 0.0f);
        setParameter (f.processor, b.id, 1.0f);
        EXPECT_TRUE (button.getToggleState());
    }
}

TEST (VantrelEditor, TextsOfButtonsAndSelector)
{
    EditorFixture f;

    // The lookup goes by component name, which differs from the caption shown: "Low Activate
    // Button" reads "Bass Filter".
    EXPECT_EQ (child<juce::ToggleButton> (*f.editor, "Low Activate Button").getButtonText(), "Bass Filter");
    EXPECT_EQ (child<juce::ToggleButton> (*f.editor, "Mid Activate Button").getButtonText(), "Mid Filter");
    EXPECT_EQ (child<juce::ToggleButton> (*f.editor, "High Activate Button").getButtonText(), "Treble Filter");

    auto& selector = child<juce::ComboBox> (*f.editor, "Distortion Selector");
    ASSERT_EQ (selector.getNumItems(), 3);
    const juce::StringArray texts { "None", "Soft Clipping", "Fuzz" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (selector.getItemText (i), texts[i]);
        // Item ids start at 1 because a ComboBox uses 0 for "nothing selected". The parameter
        // counts from 0, so id = value + 1 throughout these tests.
        EXPECT_EQ (selector.getItemId (i), i + 1);
    }
    EXPECT_FALSE (selector.isTextEditable());
    EXPECT_EQ (selector.getJustificationType().getFlags(), juce::Justification::centredLeft);
    EXPECT_EQ (selector.getTextWhenNothingSelected(), "None");
    EXPECT_EQ (selector.getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_EQ (selector.getSelectedId(), 1) << "shows the parameter's default";

    // The credit and version lines fit their boxes (111 and 44 pixels wide) uncut.
    const auto font = juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular");
    EXPECT_EQ (juce::String (PluginEditor::versionText), "v1.0.1");
    EXPECT_LE (font.getStringWidthFloat (PluginEditor::creditText), 111.0f);
    EXPECT_LE (font.getStringWidthFloat (PluginEditor::versionText), 44.0f);
}

TEST (VantrelEditor, SelectingFuzzSetsTheSelectorToTwo)
{
    EditorFixture f;
    auto& selector = child<juce::ComboBox> (*f.editor, "Distortion Selector");

    // Id 3 is the third item, Fuzz, and arrives as parameter value 2.
    selector.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (rawValue (f.processor, ids::distortionType), 2.0f);

    // And it reaches the chain at the next block.
    f.processor.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    // Silence is enough: only the type the processor picks up during the block is checked, not its
    // sound.
    buffer.clear();
    process (f.processor, buffer);
    EXPECT_EQ (f.processor.getDistortionType(), ids::fuzz);

    // The middle item shows that the mapping also holds between the ends of the range.
    selector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (rawValue (f.processor, ids::distortionType), 1.0f);
}

TEST (VantrelEditor, ReopenedEditorShowsCurrentValues)
{
    VantrelAudioProcessor processor;
    // Set before any editor exists, so an editor can only learn these values from the processor
    // when it is built.
    setParameter (processor, ids::lowGain, -12.0f);
    setParameter (processor, ids::distortionType, 1.0f);
    setParameter (processor, ids::highActive, 0.0f);

    // The first editor is destroyed at the end of its round. The second round shows that closing
    // it left the parameters unchanged and that another can attach.
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_FLOAT_EQ ((float) child<juce::Slider> (*editor, "Bass Gain").getValue(), -12.0f);
        // Parameter value 1 is shown as item id 2, Soft Clipping.
        EXPECT_EQ (child<juce::ComboBox> (*editor, "Distortion Selector").getSelectedId(), 2);
        EXPECT_FALSE (child<juce::ToggleButton> (*editor, "High Activate Button").getToggleState());
    }
}

//==============================================================================
TEST (VantrelKnob, ArcsForValueAndEnabledState)
{
    struct Case
    {
        const char* what;
        // -18 lies halfway between the two ends used below: (-48 + 12) / 2.
        float gainDb;
        bool enabled;
        bool valueArcShown, trackShown;
    };

    // Exact colours are only found inside the strokes, away from their smoothed edges.
    const Case cases[] {
        { "enabled, middle", -18.0f, true, true, true },
        { "enabled, maximum: the value arc covers the track", 12.0f, true, true, false },
        { "enabled, minimum: empty value arc", -48.0f, true, false, true },
        { "disabled, maximum: the track only", 12.0f, false, false, true },
        { "disabled, middle", -18.0f, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        EditorFixture f;
        setParameter (f.processor, ids::midGain, c.gainDb);
        auto& knob = child<juce::Slider> (*f.editor, "Mid Gain");
        // Disabling leaves the value alone, so the disabled rows differ from the enabled ones only
        // in how the knob is drawn.
        knob.setEnabled (c.enabled);

        const auto image = knob.createComponentSnapshot (knob.getLocalBounds());
        // Cuts off the 20-pixel text box under the dial, leaving 134 by 80, so that nothing drawn
        // in the box is counted.
        const auto dial = juce::Rectangle<int> (0, 0, knob.getWidth(), knob.getHeight() - 20);

        const auto valuePixels = countPixels (image, dial, exactly (MyLookAndFeel::valueColour));
        const auto trackPixels = countPixels (image, dial, exactly (MyLookAndFeel::trackColour));
        // Each pair of checks leaves no middle ground: a shown arc needs more than 100 pixels and
        // a hidden one exactly 0. A count of 50 fails the first check if the arc should show and
        // the second if it should not.
        EXPECT_EQ (valuePixels > 100, c.valueArcShown) << valuePixels << " value pixels";
        EXPECT_EQ (valuePixels == 0, ! c.valueArcShown) << valuePixels << " value pixels";
        EXPECT_EQ (trackPixels > 100, c.trackShown) << trackPixels << " track pixels";
        EXPECT_EQ (trackPixels == 0, ! c.trackShown) << trackPixels << " track pixels";
    }
}

//==============================================================================
TEST (VantrelEditor, PaintsTitleTextsAndLogo)
{
    EditorFixture f;
    const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());

    // The logo is white on transparent: white pixels in its box, over the gradient.
    const juce::Rectangle<int> logoBox (463, 571, 62, 71);
    EXPECT_GT (countPixels (image, logoBox, isNearWhite), 100);

    // The title's dark letters, the white credit and version lines, white captions.
    EXPECT_GT (countPixels (image, { 25, 587, 402, 61 }, [] (juce::Colour c) { return c.getBrightness() < 0.1f; }),
               200);
    EXPECT_GT (countPixels (image, { 529, 619, 111, 25 }, isNearWhite), 30);
    EXPECT_GT (countPixels (image, { 661, 619, 44, 25 }, isNearWhite), 20);
    // The two captions sampled stand above the Mid Frequency knob, which starts at y 266, and
    // above the Distortion Selector, at y 72.
    EXPECT_GT (countPixels (image, { 159, 240, 134, 30 }, isNearWhite), 20);
    EXPECT_GT (countPixels (image, { 561, 40, 130, 30 }, isNearWhite), 20);
}

TEST (VantrelEditor, MissingOrUndecodableLogoLeavesTheGradient)
{
    // The background alone, as the editor paints it.
    juce::Image background (juce::Image::ARGB, 720, 650, true);
    {
        // The inner scope ends the drawing context before the pixels are read.
        juce::Graphics g (background);
        g.fillAll (juce::Colour (0xff323e44));
        // The gradient starts slightly transparent, so the fill beneath must come first to show
        // through. It runs horizontally and ends at x 456; the logo box begins at 463, so the
        // expected colour there is the flat, opaque end colour.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xe21f1f1f), 120.0f, 376.0f, juce::Colour (0xff676869),
                                                 456.0f, 376.0f, false));
        g.fillRect (0, 0, 720, 650);
    }

    const juce::Rectangle<int> logoBox (463, 571, 62, 71);
    // Bytes no image format claims. (Damaged data behind a real PNG signature is
    // not tried: the system libpng build of the framework's loader crashes on it.)
    const char garbage[] = "definitely not an image";

    // Two ways to have no logo: an image that was never set, and the result of a failed decode.
    // Both must be invalid, or the comparison would prove nothing.
    for (const auto& logo : { juce::Image(), juce::ImageFileFormat::loadFrom (garbage, sizeof (garbage)) })
    {
        EditorFixture f;
        ASSERT_FALSE (logo.isValid());
        // Replaces the logo the editor loaded when it was built.
        f.view.setLogo (logo);

        const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
        int mismatches = 0;
        for (int y = logoBox.getY(); y < logoBox.getBottom(); ++y)
            for (int x = logoBox.getX(); x < logoBox.getRight(); ++x)
            {
                const auto a = image.getPixelAt (x, y), b = background.getPixelAt (x, y);
                // Allows a difference of one level per channel for rounding. The channels are
                // bytes but are subtracted as int, so a negative difference reaches abs intact.
                if (std::abs (a.getRed() - b.getRed()) > 1 || std::abs (a.getGreen() - b.getGreen()) > 1 ||
                    std::abs (a.getBlue() - b.getBlue()) > 1)
                    ++mismatches;
            }
        EXPECT_EQ (mismatches, 0);
    }
}

TEST (VantrelLogo, EmbeddedImageIsWhiteOnTransparent)
{
    EXPECT_EQ (VantrelBinaryData::vantrel_logo_pngSize, 10032);

    const auto logo = juce::ImageFileFormat::loadFrom (VantrelBinaryData::vantrel_logo_png,
                                                       (size_t) VantrelBinaryData::vantrel_logo_pngSize);
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 490);
    EXPECT_EQ (logo.getHeight(), 490);
    EXPECT_TRUE (logo.hasAlphaChannel());

    // Half-covered pixels count as neither opaque nor transparent, so the two need not add up to
    // the whole image.
    int opaque = 0, transparent = 0, coloured = 0;
    for (int y = 0; y < 490; ++y)
        for (int x = 0; x < 490; ++x)
        {
            // Colours are stored multiplied by alpha and divided back on reading, which gets
            // coarse as alpha falls. At alpha 64 one stored step is about 4 levels, so white may
            // read as 251, still within the limit of 250; fainter pixels are not judged.
            const auto c = logo.getPixelAt (x, y);
            if (c.getAlpha() == 255)
                ++opaque;
            else if (c.getAlpha() == 0)
                ++transparent;

            // Every visible pixel is white; part-covered edges only fade.
            if (c.getAlpha() >= 64 && (c.getRed() < 250 || c.getGreen() < 250 || c.getBlue() < 250))
                ++coloured;
        }

    EXPECT_EQ (coloured, 0);
    // Of 240100 pixels, more than 12005 must be opaque and, below, more than 120050 fully
    // transparent.
    EXPECT_GT (opaque, 490 * 490 / 20) << "some artwork";
    EXPECT_GT (transparent, 490 * 490 / 2) << "mostly background";
    // The first four points are the image's corners and must be clear. The fifth, (245, 31), lies
    // on the artwork near the top centre and must be opaque; its y of 31 is what selects the
    // expected 255.
    for (const auto& corner : { juce::Point<int> (0, 0), { 489, 0 }, { 0, 489 }, { 489, 489 }, { 245, 31 } })
        EXPECT_EQ (logo.getPixelAt (corner.x, corner.y).getAlpha(), corner.y == 31 ? 255 : 0);

    EditorFixture f;
    EXPECT_TRUE (f.view.getLogo().isValid()) << "the editor loads it";
}

// Editors come and go while the audio thread plays, their controls worked as a hand
// would: nothing an editor starts (timers, listeners, attachments) races the audio
// thread or outlives its editor.
TEST (VantrelEditorThreadSafety, OpensAndClosesWhileAudioRuns)
{
    // One processor serves every editor of the run. It is prepared first, so that the audio side
    // has state to process with while editors open and close.
    VantrelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    suite::testing::openEditorsWhileAudioRuns (processor, 20);
}
