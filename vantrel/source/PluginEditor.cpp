/*
 * Lays out a fixed panel of knobs, switches and a selector, ties them to the processor's
 * parameters and paints the scenery behind them. The constructor works in stages: controls first,
 * then attachments, wheel steps, look, size and finally the focus and zoom helpers. From then on
 * the attachments carry values between controls and parameter tree, so nothing here copies them by
 * hand. Control bounds sit in the constructor and caption bounds in a table, both in unscaled
 * panel coordinates, so a control that moves needs its caption moved as well.
 */
#include "PluginEditor.h"

#include "VantrelAudioProcessor.h"
#include "VantrelBinaryData.h"

namespace
{
struct Caption
{
    const char* text;
    int x, y, width, height;
};

// Captions are painted on the panel, beneath the child controls. The one at y 40 with height 30
// reaches 70, while its knob starts at 66; the text is centred vertically, so it stays clear of
// those four shared rows.
constexpr Caption captions[] {
    { "Quality", 25, 440, 134, 30 },
    { "Frequency", 159, 240, 134, 30 },
    { "Frequency", 159, 440, 134, 30 },
    { "Quality", 25, 240, 134, 30 },
    { "Quality", 25, 40, 134, 30 },
    { "Frequency", 159, 40, 134, 30 },
    { "Gain (dB)", 293, 40, 134, 30 },
    { "Gain (dB)", 293, 240, 134, 30 },
    { "Gain (dB)", 293, 440, 134, 30 },
    { "Distortion Gain (dB)", 561, 288, 130, 30 },
    { "Clean/Distortion", 561, 136, 130, 30 },
    { "Distortion Selector", 561, 40, 130, 30 },
    { "Output Level (dB)", 561, 440, 130, 30 },
};

// Made on demand, so no font object exists before JUCE starts or after it shuts down.
juce::Font regularFont()
{
    return juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular");
}
} // namespace

// The tree is kept by reference and must outlive the editor.
PluginEditor::PluginEditor (VantrelAudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (&owner), parameters (parameterTree)
{
    setUpKnob (bassQuality, "Bass Quality", { 25, 66, 134, 100 });
    setUpKnob (bassGain, "Bass Gain", { 293, 66, 148, 100 });
    setUpKnob (bassFrequency, "Bass Frequency", { 159, 66, 134, 100 });
    setUpSwitch (lowActivate, "Low Activate Button", "Bass Filter", { 170, 10, 134, 24 });

    setUpKnob (midQuality, "Mid Quality", { 25, 266, 134, 100 });
    setUpKnob (midFrequency, "Mid Frequency", { 159, 266, 134, 100 });
    setUpKnob (midGain, "Mid Gain", { 293, 266, 134, 100 });
    setUpSwitch (midActivate, "Mid Activate Button", "Mid Filter", { 170, 218, 134, 24 });

    setUpKnob (trebleQuality, "Treble Quality", { 25, 466, 134, 100 });
    setUpKnob (trebleFrequency, "Treble Frequency", { 159, 466, 134, 100 });
    setUpKnob (trebleGain, "Treble Gain", { 293, 466, 134, 100 });
    setUpSwitch (highActivate, "High Activate Button", "Treble Filter", { 170, 418, 134, 24 });

    distortionSelector.setName ("Distortion Selector");
    addAndMakeVisible (distortionSelector);
    distortionSelector.setEditableText (false);
    distortionSelector.setJustificationType (juce::Justification::centredLeft);
    distortionSelector.setTextWhenNothingSelected (juce::translate ("None"));
    distortionSelector.setTextWhenNoChoicesAvailable (juce::translate ("(no choices)"));
    // Items must exist before the attachment below is made, and their order matters: it spreads
    // the normalised parameter over the item indices, so 0, 0.5 and 1 select the first, second and
    // third. Ids start at 1 because JUCE reserves 0 for no selection.
    distortionSelector.addItem (juce::translate ("None"), 1);
    distortionSelector.addItem (juce::translate ("Soft Clipping"), 2);
    distortionSelector.addItem (juce::translate ("Fuzz"), 3);
    distortionSelector.setBounds (561, 72, 134, 40);

    setUpKnob (cleanDistortion, "Clean/Dist", { 561, 162, 134, 100 });
    setUpKnob (distortionGain, "Distortion Gain (dB)", { 561, 314, 134, 100 });
    setUpKnob (outputLevel, "Output Level", { 561, 466, 134, 100 });

    // The cache shares one decoded image between editors. Data that cannot be decoded gives an
    // invalid image, which paint skips.
    logo =
        juce::ImageCache::getFromMemory (VantrelBinaryData::vantrel_logo_png, VantrelBinaryData::vantrel_logo_pngSize);

    namespace ids = VantrelParameters;
    // Attachments register themselves as listeners, so their addresses must not change; the vector
    // may move the owning pointers as it grows, but not the heap objects.
    auto attachSlider = [this] (const char* id, juce::Slider& slider)
    { attachments.emplace_back (std::make_unique<SliderAttachment> (parameters, id, slider)); };
    auto attachButton = [this] (const char* id, juce::Button& button)
    { attachments.emplace_back (std::make_unique<ButtonAttachment> (parameters, id, button)); };

    // A slider attachment also takes the range and text conversion from the parameter, which is
    // why no knob sets a range itself.
    attachSlider (ids::lowQuality, bassQuality);
    attachSlider (ids::lowFrequency, bassFrequency);
    attachSlider (ids::lowGain, bassGain);
    attachButton (ids::lowActive, lowActivate);
    attachSlider (ids::midQuality, midQuality);
    attachSlider (ids::midFrequency, midFrequency);
    attachSlider (ids::midGain, midGain);
    attachButton (ids::midActive, midActivate);
    attachSlider (ids::highQuality, trebleQuality);
    attachSlider (ids::highFrequency, trebleFrequency);
    attachSlider (ids::highGain, trebleGain);
    attachButton (ids::highActive, highActivate);
    attachments.emplace_back (
        std::make_unique<ComboBoxAttachment> (parameters, ids::distortionType, distortionSelector));
    attachSlider (ids::cleanDistortion, cleanDistortion);
    // The distortion gain knob drives the inputGain parameter; the wheel table below has to use
    // the same pairing.
    attachSlider (ids::inputGain, distortionGain);
    attachSlider (ids::outputLevel, outputLevel);

    using Step = suite::WheelStep;
    const auto decibels = Step::units (0.5);
    // The first row fixes the tuple type that the other rows convert to. Each id must match the
    // one attached above, and getParameter returns null for an id the tree does not hold.
    for (const auto& [knob, id, step] : { std::tuple { &bassQuality, ids::lowQuality, Step::proportion (0.02) },
                                          { &bassFrequency, ids::lowFrequency, Step::semitone() },
                                          { &bassGain, ids::lowGain, decibels },
                                          { &midQuality, ids::midQuality, Step::proportion (0.02) },
                                          { &midFrequency, ids::midFrequency, Step::semitone() },
                                          { &midGain, ids::midGain, decibels },
                                          { &trebleQuality, ids::highQuality, Step::proportion (0.02) },
                                          { &trebleFrequency, ids::highFrequency, Step::semitone() },
                                          { &trebleGain, ids::highGain, decibels },
                                          { &cleanDistortion, ids::cleanDistortion, Step::proportion (0.02) },
                                          { &distortionGain, ids::inputGain, decibels },
                                          { &outputLevel, ids::outputLevel, decibels } })
        knobs.add (*knob, parameters.getParameter (id), step);

    // Children without a look of their own inherit this one, so a single call reaches every knob.
    setLookAndFeel (&lookAndFeel);
    setSize (editorWidth, editorHeight);
    focus = std::make_unique<suite::EditorFocus> (*this);
    zoom = std::make_unique<suite::EditorZoom> (*this, JucePlugin_Name);
}

PluginEditor::~PluginEditor()
{
    // The look is a member and dies before the Component base, which must no longer refer to it by
    // then.
    setLookAndFeel (nullptr);
}

void PluginEditor::setScaleFactor (float newScale)
{
    // Until the constructor's last statement has run there is no zoom helper, so an earlier call
    // goes to the base class.
    if (zoom != nullptr)
        zoom->setHostScale (newScale);
    else
        juce::AudioProcessorEditor::setScaleFactor (newScale);
}

void PluginEditor::setUpKnob (juce::Slider& knob, const char* name, juce::Rectangle<int> bounds)
{
    knob.setName (name);
    addAndMakeVisible (knob);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // The false leaves the value box editable. Its 20 rows come off the bottom, so a knob 100 high
    // keeps 80 for the dial.
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    knob.setBounds (bounds);
}

void PluginEditor::setUpSwitch (juce::ToggleButton& button, const char* name, const char* text,
                                juce::Rectangle<int> bounds)
{
    // Only the visible text is translated; the name stays the same in every language.
    button.setButtonText (juce::translate (text));
    button.setName (name);
    addAndMakeVisible (button);
    button.setBounds (bounds);
}

void PluginEditor::setLogo (const juce::Image& newLogo)
{
    // Image is a reference-counted handle, so this shares the caller's pixels instead of copying
    // them.
    logo = newLogo;
    repaint();
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));

    // Both ends have y 376, so the blend runs purely left to right, holding its end colours left
    // of x 120 and right of 456. The left colour is not fully opaque (0xe2 of 0xff), so the fill
    // beneath tints it.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xe21f1f1f), 120.0f, 376.0f, juce::Colour (0xff676869),
                                             456.0f, 376.0f, false));
    g.fillRect (0, 0, editorWidth, editorHeight);

    g.setColour (juce::Colours::white);
    g.setFont (regularFont());
    for (const auto& caption : captions)
        g.drawText (juce::translate (caption.text), caption.x, caption.y, caption.width, caption.height,
                    juce::Justification::centred, true);

    g.setColour (juce::Colour (0xff0e0e0e));
    g.setFont (juce::Font (41.3f, juce::Font::plain).withTypefaceStyle ("Bold"));
    g.drawText ("VANTREL", 25, 587, 402, 61, juce::Justification::centred, true);

    if (logo.isValid())
    {
        g.setColour (juce::Colours::black);
        // Stretches the whole source into 62 by 71 whatever its proportions. With the final false
        // the image keeps its own colours, and the black set above contributes only its full
        // opacity.
        g.drawImage (logo, 463, 571, 62, 71, 0, 0, logo.getWidth(), logo.getHeight(), false);
    }

    g.setColour (juce::Colours::white);
    g.setFont (regularFont());
    g.drawText (juce::translate (creditText), 529, 619, 111, 25, juce::Justification::centred, true);
    g.drawText (versionText, 661, 619, 44, 25, juce::Justification::centred, true);
}
