/*
 * Builds the amplifier's panel and binds its controls to the parameter tree. The constructor
 * places each child at fixed pixel positions through the set-up helpers, gives the sliders their
 * looks, and only then attaches them to parameters. The focus and zoom helpers come last, once the
 * editor has its size. paint() draws just the backdrop, from back to front, and the child
 * components are drawn over it.
 */
#include "PluginEditor.h"

#include "BrennickAudioProcessor.h"
#include "BrennickBinaryData.h"

namespace ids = BrennickParameters;

namespace
{
// The style is a face name such as "Bold" or "Regular"; it picks the weight, not the plain flag
// the font starts with.
juce::Font labelFont (float height, const char* style)
{
    return juce::Font (height, juce::Font::plain).withTypefaceStyle (style);
}

// Text boxes: half-transparent black figures, no visible outline.
void styleTextBox (juce::Slider& slider)
{
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0x80000000));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x008e989b));
}
} // namespace

PluginEditor::PluginEditor (BrennickAudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (&owner), parameters (parameterTree), vuMeter (&owner)
{
    // The extra kerning is a share of the font height: 0.143 × 53.1 adds about 7.6 pixels after
    // each letter.
    setUpLabel (mainTitle, "MainTitle", "BRENNICK", labelFont (53.1f, "Bold").withExtraKerningFactor (0.143f),
                juce::Colour (0xff322e2e), titleBounds);

    setUpKnob (gainSlider, "gainSlider", { 8, 152, 106, 122 });
    setUpCaption (gainLabel, "gainLabel", "GAIN", { 16, 128, 96, 24 });
    setUpSwitch (typeSlider, "typeSlider", 0.0, true, 80, { 112, 176, 48, 64 });
    setUpKnob (bassSlider, "bassSlider", { 153, 153, 106, 122 });
    setUpCaption (bassLabel, "bassLabel", "BASS", { 161, 129, 96, 24 });
    setUpKnob (midSlider, "midSlider", { 265, 153, 106, 122 });
    setUpCaption (midLabel, "midLabel", "MID", { 273, 129, 96, 24 });
    setUpKnob (trebleSlider, "trebleSlider", { 376, 152, 106, 122 });
    setUpCaption (trebleLabel, "trebleLabel", "TREBLE", { 384, 128, 96, 24 });
    setUpKnob (contourSlider, "contourSlider", { 493, 151, 106, 122 });
    setUpCaption (contourLabel, "contourLabel", "CONTOUR", { 501, 127, 96, 24 });
    setUpKnob (masterSlider, "masterSlider", { 657, 154, 106, 122 });
    setUpCaption (masterLabel, "masterLabel", "MASTER", { 664, 128, 96, 24 });
    setUpSwitch (lineMicSlider, "lineMicSlider", -1.0, false, 70, { 608, 176, 48, 64 });

    addAndMakeVisible (vuMeter);
    vuMeter.setName ("Vu Meter");
    // The title ends at x = 256 + 340 = 596, so the LED starts 4 pixels to its right, still on the
    // plate, which ends at 655.
    vuMeter.setBounds (600, 40, 32, 32);

    // The lowest knob, the master, ends at y = 154 + 122 = 276, which leaves this line free from
    // 280 to 296 in a panel 300 high.
    setUpLabel (signature, "Signature", creditText, labelFont (15.0f, "Regular"), juce::Colour (0x79788c8f),
                { 208, 280, 408, 16 }, juce::Justification::centredLeft);

    // The cache shares one decoded image between editors opened close together, so reopening the
    // panel need not decode it again.
    backgroundImage = juce::ImageCache::getFromMemory (BrennickBinaryData::background_texture_png,
                                                       BrennickBinaryData::background_texture_pngSize);

    knobLook.setScaleMarks (11, 3.0f, 5.0f, juce::Colour (0xff8e989b));
    knobLook.setSkirt (juce::Colour (0xff181f22), juce::Colour (0xff263238), 0.0f);
    knobLook.setPointer (juce::Colour (0xff8e989b), 0.3f, 3.0f, 2.0f, 0.65f, 4.0f, 0.85f);
    switchLook.setThumb (19.0f, 14.0f);
    switchLook.setRestPosition (CustomLookAndFeel::restAtMaximum);

    // The look is shared, not copied: a change to knobLook shows on all six knobs.
    for (auto* knob : { &gainSlider, &bassSlider, &midSlider, &trebleSlider, &contourSlider, &masterSlider })
        knob->setLookAndFeel (&knobLook);
    typeSlider.setLookAndFeel (&switchLook);
    lineMicSlider.setLookAndFeel (&switchLook);

    // Building an attachment also moves its slider to the parameter's present value, so the slider
    // has to be set up by then.
    auto attach = [this] (ids::Index index, juce::Slider& slider)
    { return std::make_unique<SliderAttachment> (parameters, ids::paramIDs[index], slider); };

    gainAttachment = attach (ids::gain, gainSlider);
    typeAttachment = attach (ids::typeOfFunction, typeSlider);
    bassAttachment = attach (ids::bassGain, bassSlider);
    midAttachment = attach (ids::midGain, midSlider);
    trebleAttachment = attach (ids::trebleGain, trebleSlider);
    // Slider and parameter names differ here: the contour knob drives presence, and below it the
    // line/mic switch drives isCabinetOn.
    contourAttachment = attach (ids::presence, contourSlider);
    masterAttachment = attach (ids::masterVolume, masterSlider);
    lineMicAttachment = attach (ids::isCabinetOn, lineMicSlider);

    // The knobs' handling; the two switches keep theirs.
    const auto decibels = suite::WheelStep::units (0.5);
    const auto parameterFor = [this] (ids::Index index) { return parameters.getParameter (ids::paramIDs[index]); };
    // Gain passes no wheel step and takes the default of add(); the other five knobs share the 0.5
    // step.
    knobs.add (gainSlider, parameterFor (ids::gain));
    knobs.add (bassSlider, parameterFor (ids::bassGain), decibels);
    knobs.add (midSlider, parameterFor (ids::midGain), decibels);
    knobs.add (trebleSlider, parameterFor (ids::trebleGain), decibels);
    knobs.add (contourSlider, parameterFor (ids::presence), decibels);
    knobs.add (masterSlider, parameterFor (ids::masterVolume), decibels);

    // A plug-in editor must have a size by the end of its constructor, as the host reads it to
    // make the window.
    setSize (editorWidth, editorHeight);
    focus = std::make_unique<suite::EditorFocus> (*this);
    zoom = std::make_unique<suite::EditorZoom> (*this, JucePlugin_Name);
}

PluginEditor::~PluginEditor()
{
    // The sliders do not own their looks, so all eight that were given one let go of it before any
    // member is destroyed.
    for (auto* slider : { &gainSlider, &typeSlider, &bassSlider, &midSlider, &trebleSlider, &contourSlider,
                          &masterSlider, &lineMicSlider })
        slider->setLookAndFeel (nullptr);
}

void PluginEditor::setScaleFactor (float newScale)
{
    // zoom is empty until the last line of the constructor; a scale that arrives before then goes
    // to the base class instead of through a null pointer.
    if (zoom != nullptr)
        zoom->setHostScale (newScale);
    else
        juce::AudioProcessorEditor::setScaleFactor (newScale);
}

void PluginEditor::setUpLabel (juce::Label& label, const char* name, const char* text, const juce::Font& font,
                               juce::Colour colour, juce::Rectangle<int> bounds, juce::Justification justification)
{
    label.setName (name);
    // TRANS gives the text back unchanged when no translation is loaded for it, so the English
    // wording doubles as the lookup key.
    label.setText (TRANS (text), juce::dontSendNotification);
    addAndMakeVisible (label);
    label.setFont (font);
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, colour);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label.setBounds (bounds);
}

void PluginEditor::setUpCaption (juce::Label& label, const char* name, const char* text, juce::Rectangle<int> bounds)
{
    setUpLabel (label, name, text, labelFont (15.0f, "Bold"), juce::Colours::black, bounds);
}

void PluginEditor::setUpKnob (juce::Slider& knob, const char* name, juce::Rectangle<int> bounds)
{
    knob.setName (name);
    addAndMakeVisible (knob);
    knob.setRange (0.0, 1.0, 0.1);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    styleTextBox (knob);
    knob.setBounds (bounds);
}

void PluginEditor::setUpSwitch (juce::Slider& slider, const char* name, double minimum, bool readOnly, int textBoxWidth,
                                juce::Rectangle<int> bounds)
{
    slider.setName (name);
    addAndMakeVisible (slider);
    slider.setRange (minimum, 1.0, 0.001);
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, readOnly, textBoxWidth, 20);
    styleTextBox (slider);
    slider.setBounds (bounds);
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    // Brushed metal, stretched over most of the panel; only the strip above the
    // lower panel shows.
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    // Images take their opacity from the current colour, so the metal is drawn at 80% over the
    // black fill.
    g.drawImage (backgroundImage, -5, -13, 800, 280, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());

    // Title plate.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffcfd41f), 128.0f, 8.0f, juce::Colour (0xffb8c117), 656.0f,
                                             112.0f, true));
    // The gradient is radial, centred at (128, 8) with a radius of about 538 pixels. The plate's
    // far corner lies about 534 away, so the blend runs across the whole plate without flattening
    // out.
    g.fillRect (187, 24, 468, 72);
    g.setColour (juce::Colour (0xffa59b2a));
    g.drawRect (187, 24, 468, 72, 5);

    // Lower panel.
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff313131), 784.0f, 352.0f, juce::Colour (0xff485968), 0.0f, 64.0f, true));
    // The rectangle overshoots the 780 × 300 editor on the left, right and bottom, where it is
    // clipped, so no black edge shows there.
    g.fillRect (-5, 115, 797, 192);

    // Emblem: four bars, the first under a lit dot, at the left end of the plate.
    juce::Graphics::ScopedSaveState saved (g);
    // Applies until the saved state is restored at the end of paint(). The rightmost bar moves
    // from 394–400 to 244–250, clear of the title at 256.
    g.addTransform (juce::AffineTransform::translation ((float) emblemShift, 0.0f));
    g.setColour (juce::Colour (0xff322e2e));
    g.fillRect (394, 42, 6, 33);
    g.fillRect (383, 42, 6, 33);
    g.fillRect (372, 42, 6, 33);
    g.fillRect (356, 42, 6, 33);
    g.fillEllipse (354.0f, 31.0f, 10.0f, 6.0f);
    g.setColour (juce::Colour (0xbfe0ec65));
    g.fillEllipse (357.0f, 32.0f, 4.0f, 4.0f);
    g.setColour (juce::Colour (0xff323e44));
    g.drawEllipse (357.0f, 32.0f, 4.0f, 4.0f, 0.9f);
}
