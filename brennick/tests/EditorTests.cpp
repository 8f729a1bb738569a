// The front panel: its components and bindings, the texts its controls show, the
// LED following the output level, opening and closing while audio runs, and the
// embedded texture.

#include "BrennickBinaryData.h"
#include "BrennickTestSupport.h"
#include "ComponentLookup.h"
#include "PluginEditor.h"

#include <atomic>
#include <MessageLoop.h>
#include <RepaintCounter.h>
#include <thread>

using namespace brennick::testing;
using suite::testing::countRepaints;
using suite::testing::runMessageLoopUntil;

using suite::testing::child;

namespace
{
// The label a slider shows its value in.
juce::Label& textBoxOf (juce::Slider& slider)
{
    for (auto* component : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (component))
            return *label;
    throw std::runtime_error ("slider without a text box");
}

struct EditorFixture
{
    BrennickAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
    PluginEditor& view = dynamic_cast<PluginEditor&> (*editor);

    juce::Slider& slider (const char* name) { return child<juce::Slider> (*editor, name); }
};

struct SliderBinding
{
    const char* name;
    ids::Index parameter;
    bool rotary;
};

// In the order the children are created, with the parameter each one drives.
const SliderBinding sliders[] {
    { "gainSlider", ids::gain, true },           { "typeSlider", ids::typeOfFunction, false },
    { "bassSlider", ids::bassGain, true },       { "midSlider", ids::midGain, true },
    { "trebleSlider", ids::trebleGain, true },   { "contourSlider", ids::presence, true },
    { "masterSlider", ids::masterVolume, true }, { "lineMicSlider", ids::isCabinetOn, false },
};
} // namespace

TEST (BrennickEditor, ComponentsInOrderWithTheirBounds)
{
    struct Expected
    {
        const char* name;
        juce::Rectangle<int> bounds;
        const char* text; // labels only
    };

    const Expected expected[] {
        { "MainTitle", PluginEditor::titleBounds, "BRENNICK" },
        { "gainSlider", { 8, 152, 106, 122 }, nullptr },
        { "gainLabel", { 16, 128, 96, 24 }, "GAIN" },
        { "typeSlider", { 112, 176, 48, 64 }, nullptr },
        { "bassSlider", { 153, 153, 106, 122 }, nullptr },
        { "bassLabel", { 161, 129, 96, 24 }, "BASS" },
        { "midSlider", { 265, 153, 106, 122 }, nullptr },
        { "midLabel", { 273, 129, 96, 24 }, "MID" },
        { "trebleSlider", { 376, 152, 106, 122 }, nullptr },
        { "trebleLabel", { 384, 128, 96, 24 }, "TREBLE" },
        { "contourSlider", { 493, 151, 106, 122 }, nullptr },
        { "contourLabel", { 501, 127, 96, 24 }, "CONTOUR" },
        { "masterSlider", { 657, 154, 106, 122 }, nullptr },
        { "masterLabel", { 664, 128, 96, 24 }, "MASTER" },
        { "lineMicSlider", { 608, 176, 48, 64 }, nullptr },
        { "Vu Meter", { 600, 40, 32, 32 }, nullptr },
        { "Signature", { 208, 280, 408, 16 }, PluginEditor::creditText },
    };

    EditorFixture f;
    ASSERT_EQ (f.editor->getNumChildComponents(), 17);
    for (int i = 0; i < 17; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        auto* component = f.editor->getChildComponent (i);
        EXPECT_EQ (component->getName(), e.name);
        EXPECT_EQ (component->getBounds(), e.bounds);
        EXPECT_TRUE (component->isVisible());

        if (e.text != nullptr)
        {
            auto* label = dynamic_cast<juce::Label*> (component);
            ASSERT_NE (label, nullptr);
            EXPECT_EQ (label->getText(), e.text);
            EXPECT_FALSE (label->isEditable());
            const auto colour = label->findColour (juce::Label::textColourId).getARGB();
            EXPECT_EQ (colour, i == 0 ? 0xff322e2eu : i == 16 ? 0x79788c8fu : 0xff000000u);
        }
    }
    EXPECT_NE (dynamic_cast<LED*> (f.editor->getChildComponent (15)), nullptr);

    // Fonts: the title large and spaced out, the captions small and bold.
    const auto& title = child<juce::Label> (*f.editor, "MainTitle");
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 53.1f);
    EXPECT_FLOAT_EQ (title.getFont().getExtraKerningFactor(), 0.143f);
    EXPECT_EQ (title.getFont().getTypefaceStyle(), "Bold");
    EXPECT_EQ (child<juce::Label> (*f.editor, "masterLabel").getFont().getTypefaceStyle(), "Bold");
    EXPECT_EQ (child<juce::Label> (*f.editor, "Signature").getJustificationType().getFlags(),
               juce::Justification::centredLeft);

    // The credit line ends in the version and fits its box.
    EXPECT_TRUE (juce::String (PluginEditor::creditText).endsWith ("V1.0.0"));
    const auto signatureFont = child<juce::Label> (*f.editor, "Signature").getFont();
    EXPECT_LE (signatureFont.getStringWidthFloat (PluginEditor::creditText), 408.0f);
}

TEST (BrennickEditor, FixedInSize)
{
    EditorFixture f;
    EXPECT_EQ (f.editor->getWidth(), 780);
    EXPECT_EQ (f.editor->getHeight(), 300);
    EXPECT_FALSE (f.editor->isResizable());

    // Laying out again moves nothing.
    std::vector<juce::Rectangle<int>> before;
    for (auto* component : f.editor->getChildren())
        before.push_back (component->getBounds());
    f.editor->setSize (900, 400);
    f.editor->setSize (780, 300);
    for (int i = 0; i < f.editor->getNumChildComponents(); ++i)
        EXPECT_EQ (f.editor->getChildComponent (i)->getBounds(), before[(size_t) i]);
}

TEST (BrennickEditor, SlidersBoundToTheirParametersWithTheirTexts)
{
    EditorFixture f;
    auto& tree = f.processor.getParameterTree();

    // The parameters' defaults, in their own words.
    const std::pair<const char*, const char*> texts[] {
        { "gainSlider", "5.00" },      { "typeSlider", "Solid" },     { "bassSlider", "0.00 dB" },
        { "midSlider", "0.00 dB" },    { "trebleSlider", "0.00 dB" }, { "contourSlider", "0.00 dB" },
        { "masterSlider", "0.00 dB" }, { "lineMicSlider", "Mic" },
    };
    for (const auto& [name, text] : texts)
        EXPECT_EQ (f.slider (name).getTextFromValue (f.slider (name).getValue()), text) << name;

    for (const auto& b : sliders)
    {
        SCOPED_TRACE (b.name);
        auto& slider = f.slider (b.name);
        const auto range = tree.getParameterRange (ids::paramIDs[b.parameter]);

        EXPECT_EQ (slider.getSliderStyle(), b.rotary ? juce::Slider::RotaryVerticalDrag : juce::Slider::LinearVertical);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId).getARGB(), 0x80000000u);
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0x008e989bu);

        // The attachment replaced the provisional range with the parameter's.
        EXPECT_FLOAT_EQ ((float) slider.getMinimum(), range.start);
        EXPECT_FLOAT_EQ ((float) slider.getMaximum(), range.end);

        // Moving the control moves the parameter, and the other way round.
        const auto value = range.snapToLegalValue (range.convertFrom0to1 (0.75f));
        slider.setValue (value, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (f.processor, b.parameter), value, 1.0e-4f);
        setParameter (f.processor, b.parameter, range.convertFrom0to1 (0.25f));
        EXPECT_NEAR (slider.getValue(), rawValue (f.processor, b.parameter), 1.0e-4);

        // Each control draws with its look: knobs with one, switches with the other.
        auto* look = &slider.getLookAndFeel();
        EXPECT_EQ (look, b.rotary ? &f.view.getKnobLook() : &f.view.getSwitchLook());
    }

    EXPECT_EQ (f.slider ("masterSlider").getTextFromValue (-3.4), "-3.40 dB");
    EXPECT_EQ (f.slider ("gainSlider").getTextFromValue (7.25), "7.25");
    EXPECT_EQ (f.slider ("typeSlider").getTextFromValue (1.0), "Valve");
    EXPECT_EQ (f.slider ("lineMicSlider").getTextFromValue (0.0), "Line");
}

TEST (BrennickEditor, TypeTextBoxIsReadOnlyAndLineMicAcceptsItsWords)
{
    EditorFixture f;

    // The curve is chosen with the switch only.
    auto& type = f.slider ("typeSlider");
    EXPECT_FALSE (type.isTextBoxEditable());
    EXPECT_FALSE (textBoxOf (type).isEditable());

    // The knobs' and the line/mic switch's boxes take typed values.
    for (const auto* name :
         { "gainSlider", "bassSlider", "midSlider", "trebleSlider", "contourSlider", "masterSlider", "lineMicSlider" })
        EXPECT_TRUE (f.slider (name).isTextBoxEditable()) << name;

    auto& lineMic = f.slider ("lineMicSlider");
    auto& box = textBoxOf (lineMic);
    box.setText ("Line", juce::sendNotificationSync);
    EXPECT_EQ (rawValue (f.processor, ids::isCabinetOn), 0.0f);
    EXPECT_EQ (box.getText(), "Line");
    box.setText ("Mic", juce::sendNotificationSync);
    EXPECT_EQ (rawValue (f.processor, ids::isCabinetOn), 1.0f);
    EXPECT_EQ (box.getText(), "Mic");

    // A typed knob value goes through the parameter's own reading.
    textBoxOf (f.slider ("bassSlider")).setText ("-6.5 dB", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (f.processor, ids::bassGain), -6.5f);
}

TEST (BrennickEditor, ReopenedEditorShowsTheCurrentValues)
{
    BrennickAudioProcessor processor;
    setParameter (processor, ids::typeOfFunction, 1.0f);
    setParameter (processor, ids::isCabinetOn, 0.0f);
    setParameter (processor, ids::trebleGain, -12.0f);

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (child<juce::Slider> (*editor, "typeSlider").getValue(), 1.0);
        EXPECT_EQ (child<juce::Slider> (*editor, "lineMicSlider").getValue(), 0.0);
        EXPECT_FLOAT_EQ ((float) child<juce::Slider> (*editor, "trebleSlider").getValue(), -12.0f);
    }
}

TEST (BrennickEditor, PaintsTexturePlateEmblemAndPanel)
{
    EditorFixture f;
    const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());

    // The brushed metal above the panel: pale grey, darkened to 80 %, and not flat.
    float lightest = 0.0f, darkest = 1.0f;
    for (int x = 0; x < 180; ++x)
    {
        const auto brightness = image.getPixelAt (x, 60).getBrightness();
        lightest = juce::jmax (lightest, brightness);
        darkest = juce::jmin (darkest, brightness);
    }
    EXPECT_GT (darkest, 0.6f);
    EXPECT_LT (lightest, 0.82f);
    EXPECT_GT (lightest - darkest, 0.01f);

    // The plate's frame, its yellow face, the emblem's bars and the dark panel.
    EXPECT_EQ (image.getPixelAt (189, 60).getARGB(), 0xffa59b2au);
    const auto face = image.getPixelAt (300, 86);
    EXPECT_GT (face.getRed(), 150);
    EXPECT_LT (face.getBlue(), 60);
    for (const auto barX : { 356, 372, 383, 394 })
        EXPECT_EQ (image.getPixelAt (barX + PluginEditor::emblemShift + 3, 60).getARGB(), 0xff322e2eu) << barX;
    EXPECT_LT (image.getPixelAt (700, 290).getBrightness(), 0.3f);

    // The emblem and the title's letters do not meet: nothing dark in the ten
    // columns after the emblem's last bar, and the title beyond them.
    const auto emblemRight = 400 + PluginEditor::emblemShift;
    auto darkPixels = [&image] (int left, int right)
    {
        int count = 0;
        for (int y = 32; y < 80; ++y)
            for (int x = left; x < right; ++x)
                count += image.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
        return count;
    };
    EXPECT_GT (darkPixels (emblemRight - 6, emblemRight), 100);
    EXPECT_EQ (darkPixels (emblemRight, emblemRight + 10), 0);
    EXPECT_GT (darkPixels (emblemRight + 10, 598), 1000);
}

//==============================================================================
TEST (BrennickLED, ColourFromTheLevel)
{
    // Silence is black, full scale red; -40 dBFS sits halfway: hue and saturation
    // the root of one half, brightness its square.
    EXPECT_EQ (LED::colourForLevel (0.0f).getARGB(), 0xff000000u);
    EXPECT_EQ (LED::colourForLevel (1.0e-5f).getARGB(), 0xff000000u) << "-100 dBFS";
    EXPECT_EQ (LED::colourForLevel (1.0f).getARGB(), 0xffff0000u);
    EXPECT_EQ (LED::colourForLevel (4.0f).getARGB(), 0xffff0000u) << "beyond full scale";

    const auto halfway = LED::colourForLevel (0.01f);
    EXPECT_EQ (halfway.getARGB(), juce::Colour (std::sqrt (0.5f), std::sqrt (0.5f), 0.25f, 1.0f).getARGB());
    EXPECT_NEAR (halfway.getHue(), 0.7071f, 0.01f);
    EXPECT_NEAR (halfway.getSaturation(), 0.7071f, 0.01f);
    EXPECT_NEAR (halfway.getBrightness(), 0.25f, 0.005f);

    // On the way up: violet, blue, cyan, green, yellow.
    float lastHue = 1.0f;
    for (const auto decibels : { -60.0f, -40.0f, -30.0f, -20.0f, -10.0f, -3.0f })
    {
        const auto hue = LED::colourForLevel (juce::Decibels::decibelsToGain (decibels)).getHue();
        EXPECT_LT (hue, lastHue) << decibels;
        lastHue = hue;
    }
}

namespace
{
// The lamp's colour near its bottom, where the gradient has reached the level's colour.
juce::Colour lampColour (juce::Component& led)
{
    return led.createComponentSnapshot (led.getLocalBounds()).getPixelAt (16, 29);
}

bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) < 24 && std::abs (a.getGreen() - b.getGreen()) < 24 &&
           std::abs (a.getBlue() - b.getBlue()) < 24;
}
} // namespace

TEST (BrennickLED, FollowsTheMeterOverTime)
{
    EditorFixture f;
    auto& led = child<LED> (*f.editor, "Vu Meter");
    auto& repaints = countRepaints (led);

    // Silence: a black lamp in its translucent rim.
    EXPECT_EQ (f.processor.getMeterLevel(), 0.0f);
    EXPECT_LT (lampColour (led).getBrightness(), 0.05f);
    const auto rim = led.createComponentSnapshot (led.getLocalBounds()).getPixelAt (16, 31);
    EXPECT_GT (rim.getBrightness(), 0.05f) << "the pale lower rim";

    // Loud output: the lamp lights without anything but its timer asking.
    f.processor.prepareToPlay (48000.0, 480);
    waitForCabinet (f.processor);
    auto loud = noise (2, 480, 11, 1.0f);
    for (int block = 0; block < 20; ++block)
        process (f.processor, loud);
    const auto loudLevel = f.processor.getMeterLevel();
    ASSERT_GT (loudLevel, 0.05f);

    repaints.count = 0;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints.count > 0; })) << "the timer repaints";
    const auto lit = lampColour (led);
    EXPECT_TRUE (near (lit, LED::colourForLevel (loudLevel))) << lit.toString();
    EXPECT_GT (lit.getBrightness(), 0.5f);

    // Four seconds of silence: the held level halves every second and the lamp dims.
    juce::AudioBuffer<float> silence (2, 480);
    for (int block = 0; block < 400; ++block)
    {
        silence.clear();
        process (f.processor, silence);
    }
    const auto quietLevel = f.processor.getMeterLevel();
    EXPECT_NEAR (quietLevel / loudLevel, 1.0f / 16.0f, 0.01f);

    repaints.count = 0;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints.count > 0; })) << "the timer repaints";
    const auto dimmed = lampColour (led);
    EXPECT_TRUE (near (dimmed, LED::colourForLevel (quietLevel))) << dimmed.toString();
    EXPECT_LT (dimmed.getBrightness(), lit.getBrightness());
}

TEST (BrennickEditorThreadSafety, OpensAndClosesWhileAudioRuns)
{
    BrennickAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            for (juce::int64 seed = 0; running.load(); ++seed)
            {
                suite::testing::fillNoise (buffer, 0, seed, 0.8f);
                suite::testing::fillNoise (buffer, 1, seed + 1, 0.8f);
                process (processor, buffer);
            }
        });

    // Each editor lives until its LED's timer has fired; the last one's timer must
    // be gone with it when the loop runs on (a live timer left behind would call
    // into freed memory, which the sanitizer build reports).
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        child<juce::Slider> (*editor, "gainSlider").setValue (i % 11, juce::sendNotificationSync);
        child<juce::Slider> (*editor, "typeSlider").setValue (i % 2, juce::sendNotificationSync);
        auto& repaints = countRepaints (child<LED> (*editor, "Vu Meter"));
        if (! runMessageLoopUntil ([&] { return repaints.count > 0; }))
        {
            ADD_FAILURE() << "the LED of editor " << i << " never repainted";
            break;
        }
    }

    // A timer of the LED's interval started now fires three times: a timer left
    // behind would have been due twice or more meanwhile.
    struct Ticks : juce::Timer
    {
        void timerCallback() override { ++count; }
        int count = 0;
    } ticks;
    ticks.startTimer (LED::repaintIntervalMs);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ticks.count >= 3; }));
    ticks.stopTimer();

    running.store (false);
    audio.join();
    EXPECT_EQ (rawValue (processor, ids::gain), 8.0f);
    EXPECT_GT (processor.getMeterLevel(), 0.0f);
}

//==============================================================================
TEST (BrennickAssets, BackgroundTextureIsPaleFineAndSeamless)
{
    // A 500 × 500 palette PNG of the size the panel expects.
    EXPECT_EQ (BrennickBinaryData::background_texture_pngSize, 233218);
    const auto* bytes = reinterpret_cast<const unsigned char*> (BrennickBinaryData::background_texture_png);
    EXPECT_EQ (bytes[24], 8) << "bit depth";
    EXPECT_EQ (bytes[25], 3) << "colour type: palette";

    const auto texture = juce::ImageCache::getFromMemory (BrennickBinaryData::background_texture_png,
                                                          BrennickBinaryData::background_texture_pngSize);
    ASSERT_TRUE (texture.isValid());
    ASSERT_EQ (texture.getWidth(), 500);
    ASSERT_EQ (texture.getHeight(), 500);

    // Pale: grey, almost white, everywhere.
    double sum = 0.0;
    float darkest = 1.0f;
    int tinted = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x)
        {
            const auto c = texture.getPixelAt (x, y);
            sum += c.getBrightness();
            darkest = juce::jmin (darkest, c.getBrightness());
            tinted += c.getSaturation() > 0.06f ? 1 : 0;
        }
    EXPECT_GT (sum / (500.0 * 500.0), 0.88);
    EXPECT_GT (darkest, 0.8f);
    EXPECT_EQ (tinted, 0);

    // Fine: neighbouring rows differ by a level or two, not by bands. Seamless: the
    // step across each edge to the opposite one is no larger than a step inside.
    auto meanStep = [&texture] (int x0, int y0, int x1, int y1, bool alongRows)
    {
        double total = 0.0;
        for (int i = 0; i < 500; ++i)
        {
            const auto a = alongRows ? texture.getPixelAt (i, y0) : texture.getPixelAt (x0, i);
            const auto b = alongRows ? texture.getPixelAt (i, y1) : texture.getPixelAt (x1, i);
            total += std::abs (a.getGreen() - b.getGreen());
        }
        return total / 500.0;
    };

    double insideRows = 0.0, insideColumns = 0.0;
    for (int k = 100; k < 400; k += 50)
    {
        insideRows += meanStep (0, k, 0, k + 1, true) / 6.0;
        insideColumns += meanStep (k, 0, k + 1, 0, false) / 6.0;
    }
    EXPECT_GT (insideRows, 0.5) << "not flat";
    EXPECT_LT (insideRows, 6.0) << "fine";
    EXPECT_LT (meanStep (0, 499, 0, 0, true), insideRows * 1.5);
    EXPECT_LT (meanStep (499, 0, 0, 0, false), insideColumns * 1.5 + 0.5);
}
