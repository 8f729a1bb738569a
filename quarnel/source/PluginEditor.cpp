/*
 * Builds the plug-in's panel, keeps it in step with the parameters and turns clicks on its buttons
 * into parameter writes. The constructor places the controls at fixed coordinates through the
 * setUp helpers, then binds the knobs and switches to their parameters with attachments that carry
 * values both ways. The waveform and degradation buttons have no such attachment: buttonClicked()
 * looks the button up in a table, writes the choice and shows it, while two followers pass changes
 * made elsewhere to the same show methods. paint() draws the frame, the shapes and the logo behind
 * the controls, in the same coordinates as their bounds. The controls have to be set up before
 * anything is bound to them, because binding pushes the current values into them.
 */
#include "PluginEditor.h"

#include "QuarnelAudioProcessor.h"
#include "QuarnelBinaryData.h"

namespace ids = QuarnelParameters;

namespace
{
// Colours are ARGB, with the opacity in the top byte. This one is opaque; the next has 0x58, or 88
// of 255, so about a third of it shows over the black panel.
constexpr juce::uint32 frameColour = 0xffd59aff;
constexpr juce::uint32 shapeColour = 0x582aa584;

// The pointer is null when the font data cannot be loaded, and panelFont() tests for that.
juce::Typeface::Ptr embeddedTypeface()
{
    // Being static, the typeface is created on the first call and shared by later ones; otherwise
    // the font data would be loaded again for each label.
    static const auto typeface = juce::Typeface::createSystemTypefaceFor (
        QuarnelBinaryData::FerriteCoreDXRegular_otf, QuarnelBinaryData::FerriteCoreDXRegular_otfSize);
    return typeface;
}

bool isUnispaceInstalled()
{
    // Listing the system's typefaces is slow, so the answer is kept for as long as the program
    // runs. A font installed meanwhile is not noticed until the next start. The name has to match
    // exactly, including case.
    static const auto installed = juce::Font::findAllTypefaceNames().contains ("Unispace");
    return installed;
}
} // namespace

// Tries three faces in turn: the installed one, the embedded one narrowed to 72 % of its width,
// then the system's default monospaced face. Narrowing leaves the height alone, so text that would
// run 100 pixels wide takes 72 at the same height.
juce::Font PluginEditor::panelFont (float height)
{
    if (isUnispaceInstalled())
        return juce::Font ("Unispace", height, juce::Font::plain);

    // The stand-in is wider than the face the layout was drawn for; narrowed, the
    // titles fit their boxes on one line as intended.
    if (auto typeface = embeddedTypeface())
        return juce::Font (typeface).withHeight (height).withHorizontalScale (0.72f);

    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

// The order matters: controls first, then the attachments and followers that write into them, then
// the first refresh of what is highlighted, visible and enabled.
PluginEditor::PluginEditor (QuarnelAudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (&owner), parameters (parameterTree)
{
    using J = juce::Justification;
    using S = juce::Slider::SliderStyle;
    constexpr float titleHeight = 22.4f, captionHeight = 12.3f, knobCaptionHeight = 14.8f;

    // The line break is added after translation, so the lookup key stays the bare word. An outline
    // colour whose top byte is 00 is fully transparent and draws nothing.
    setUpLabel (bitCrusherLabel, "BitCrusher", juce::translate ("BitCrusher") + "\n", titleHeight, J::centred,
                0xffc9a4e1, 0x00b469ce, { 56, 112, 128, 40 });
    setUpLabel (ringModLabel, "RingMod", juce::translate ("Ring Modulator") + "\n", titleHeight, J::centred, 0xffb989d8,
                std::nullopt, { 344, 112, 176, 40 });
    setUpToggle (postModulation, "PostModulation", juce::translate ("Post modulation"), { 56, 424, 144, 24 });
    // This knob shares its bounds with the bit depth and subsampling knobs set up further down.
    // showDegradationType() leaves at most one of the three visible; without it they would lie on
    // top of each other.
    setUpSlider (inputGain, "InputGain", S::Rotary, { 72, 312, 96, 96 });
    setUpToggle (midiActive, "MidiActive", juce::translate ("Midi-in active"), { 296, 184, 120, 24 });
    // Of the three switches this is the only one the editor listens to, because its state decides
    // which other controls are enabled. The other two need no more than their attachments.
    midiActive.addListener (this);
    setUpToggle (midiHold, "MidiHold", juce::translate ("Note-on hold"), { 296, 216, 112, 24 });
    setUpSlider (oscRate, "OscRate", S::Rotary, { 296, 296, 96, 96 });
    setUpTextButton (sine, "Sine", "Sine", 2, 0xffcc73d7, { 472, 192, 112, 24 });
    setUpGroup (waveformGroup, "Waveform", juce::translate ("Waveform"), 0xff00ffd7, { 464, 168, 128, 152 });
    setUpSlider (cutoff, "Cutoff", S::Rotary, { 477, 392, 96, 96 });
    setUpSlider (dryWet, "DryWet", S::LinearVertical, { 624, 184, 72, 304 });
    setUpTextButton (sawtooth, "Sawtooth", "Sawtooth", 2, 0xffcc73d7, { 472, 224, 112, 24 });
    setUpTextButton (triangular, "Triangular", "Triangular", 2, 0xffcc73d7, { 472, 256, 112, 24 });
    setUpTextButton (square, "Square", "Square", 2, 0xffcc73d7, { 472, 288, 112, 24 });
    setUpTextButton (softClipping, "SoftClipping", juce::translate ("Soft clipping"), 1, 0xfff8bbff,
                     { 56, 184, 128, 24 });
    setUpGroup (degradationGroup, "DegType", juce::translate ("Degradation type"), 0xff00eebf, { 48, 168, 144, 112 });
    setUpTextButton (quantizationNoise, "QuantizationNoise", juce::translate ("Quantization noise"), 1, 0xff29fcda,
                     { 56, 216, 128, 24 });
    setUpTextButton (aliasing, "Aliasing", "Aliasing", 1, 0xfffbd7ff, { 56, 248, 128, 24 });
    setUpLabel (inputGainLabel, "ig_lab", juce::translate ("Input gain"), captionHeight, J::centredTop, 0xffc9a4e1,
                0x0022e2ad, { 64, 304, 112, 16 });
    setUpLabel (cutoffLabel, "cut_lab", juce::translate ("Smooth factor"), knobCaptionHeight, J::centred, 0xffb989d8,
                std::nullopt, { 472, 368, 112, 32 });
    setUpLabel (rateLabel, "rate_lab", juce::translate ("Rate"), knobCaptionHeight, J::centred, 0xffc9a4e1, 0x001ceebc,
                { 296, 280, 96, 16 });
    setUpLabel (dryWetLabel, "dw_lab", juce::translate ("Mix"), titleHeight, J::centred, 0xffb989d8, std::nullopt,
                { 624, 112, 72, 40 });
    setUpLabel (bitDepthLabel, "bd_lab", juce::translate ("Bit Depth"), captionHeight, J::centredTop, 0xffc9a4e1,
                0x0022e2ad, { 64, 304, 112, 16 });
    setUpLabel (subsamplingLabel, "sf_lab", juce::translate ("Subsampling factor"), captionHeight, J::centredTop,
                0xffc9a4e1, 0x0022e2ad, { 48, 304, 144, 16 });
    setUpSlider (bitDepth, "BitDepth", S::Rotary, { 72, 312, 96, 96 });
    setUpSlider (subFactor, "SubFactor", S::Rotary, { 72, 312, 96, 96 });
    setUpLabel (versionLabel, "VersionLabel", juce::translate (creditText), 11.5f, J::centredLeft, 0xffffa6fa,
                std::nullopt, { 104, 72, 432, 24 });
    setUpLabel (titleLabel, "new label", juce::translate ("Quarnel") + "\n", 47.6f, J::centred, 0xffaf42ff, 0x0022bfb9,
                { 104, 16, 328, 40 });

    // Keyboard focus: the oscillator first, then the degrader.
    for (auto* component : std::initializer_list<juce::Component*> { &oscRate, &waveformGroup, &inputGainLabel,
                                                                     &subsamplingLabel, &degradationGroup })
        component->setExplicitFocusOrder (1);
    rateLabel.setExplicitFocusOrder (2);

    // The paths are built once, in panel coordinates, and stroked on each repaint. This one
    // surrounds the cutoff knob, so it has to be moved together with that knob's bounds.
    triangle.startNewSubPath (524.0f, 334.0f);
    triangle.lineTo (606.0f, 496.0f);
    triangle.lineTo (442.0f, 496.0f);
    triangle.closeSubPath();

    // Encloses the MIDI switches and the rate knob, with the lower right corner cut off between
    // (440, 328) and (392, 404).
    pentagon.startNewSubPath (289.0f, 180.0f);
    pentagon.lineTo (440.0f, 180.0f);
    pentagon.lineTo (440.0f, 328.0f);
    pentagon.lineTo (392.0f, 404.0f);
    pentagon.lineTo (289.0f, 404.0f);
    pentagon.closeSubPath();

    // Frames the place shared by the three degradation knobs: they span 72 to 168 across and 312
    // to 408 down, inside 60 to 181 and 300 to 410.
    rectangle.startNewSubPath (60.0f, 300.0f);
    rectangle.lineTo (181.0f, 300.0f);
    rectangle.lineTo (181.0f, 410.0f);
    rectangle.lineTo (60.0f, 410.0f);
    rectangle.closeSubPath();

    // The cache shares one decoded image between open editors. If decoding fails the image is
    // invalid, and paint() leaves it out.
    logo =
        juce::ImageCache::getFromMemory (QuarnelBinaryData::quarnel_logo_png, QuarnelBinaryData::quarnel_logo_pngSize);

    // Runs from the top of the vertical frame line at x = 619 up to the panel's top edge.
    line.startNewSubPath (619.0f, 100.0f);
    line.lineTo (472.0f, 0.0f);

    // Each attachment sets its control to the parameter's current value as it is created. For the
    // sliders it also takes over the parameter's range, so none is set by hand.
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (parameters, ids::preModulation, postModulation));
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (parameters, ids::midiListen, midiActive));
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (parameters, ids::midiHold, midiHold));
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (parameters, ids::inputGain, inputGain));
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (parameters, ids::bitDepth, bitDepth));
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (parameters, ids::subsamplingFactor, subFactor));
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (parameters, ids::rate, oscRate));
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (parameters, ids::cutoff, cutoff));
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (parameters, ids::dryWet, dryWet));

    // The knobs turn by a vertical drag from where they stand; the circular gesture
    // jumped to the angle pressed.
    knobs.add (inputGain, parameters.getParameter (ids::inputGain));
    knobs.add (bitDepth, parameters.getParameter (ids::bitDepth));
    knobs.add (subFactor, parameters.getParameter (ids::subsamplingFactor));
    // The one knob that passes a wheel step of its own; the others take the default of add().
    knobs.add (oscRate, parameters.getParameter (ids::rate), suite::WheelStep::semitone());
    knobs.add (cutoff, parameters.getParameter (ids::cutoff));
    knobs.add (dryWet, parameters.getParameter (ids::dryWet));

    // The initial updates show the parameters' own choices, whatever they are.
    waveformFollower = std::make_unique<juce::ParameterAttachment> (
        *parameters.getParameter (ids::waveform), [this] (float index) { showWaveform (juce::roundToInt (index)); });
    // The follower hands over the plain index as a float, not the 0 to 1 value, hence the
    // rounding. Changes made on another thread reach the callback later, on the message thread, so
    // it may touch components.
    degradationFollower = std::make_unique<juce::ParameterAttachment> (
        *parameters.getParameter (ids::degradationType),
        [this] (float index) { showDegradationType (juce::roundToInt (index)); });
    // Until these run, all buttons have full opacity and the three overlapping knobs are all
    // visible.
    waveformFollower->sendInitialUpdate();
    degradationFollower->sendInitialUpdate();
    // Needed even though a click on the switch does the same: if the parameter is off, the switch
    // already matches it, so its attachment causes no click.
    showMidiControls();

    // JUCE expects an editor to have its size by the time its constructor returns.
    setSize (editorWidth, editorHeight);
    focus = std::make_unique<suite::EditorFocus> (*this);
    zoom = std::make_unique<suite::EditorZoom> (*this, JucePlugin_Name);
}

// The editor does not remove itself as a listener, since the buttons that point to it are its own
// members and go with it.
PluginEditor::~PluginEditor() = default;

void PluginEditor::setScaleFactor (float newScale)
{
    // The zoom is created last in the constructor, so a scale that arrives before then goes to the
    // base class.
    if (zoom != nullptr)
        zoom->setHostScale (newScale);
    else
        juce::AudioProcessorEditor::setScaleFactor (newScale);
}

//==============================================================================
void PluginEditor::setUpLabel (juce::Label& label, const char* name, const juce::String& text, float height,
                               juce::Justification justification, juce::uint32 textColour,
                               std::optional<juce::uint32> outlineColour, juce::Rectangle<int> bounds)
{
    label.setName (name);
    label.setText (text, juce::dontSendNotification);
    addAndMakeVisible (label);
    label.setFont (panelFont (height));
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, juce::Colour (textColour));
    // Without a colour the label keeps the outline of the current look and feel.
    if (outlineColour)
        label.setColour (juce::Label::outlineColourId, juce::Colour (*outlineColour));
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label.setBounds (bounds);
}

void PluginEditor::setUpSlider (juce::Slider& slider, const char* name, juce::Slider::SliderStyle style,
                                juce::Rectangle<int> bounds)
{
    slider.setName (name);
    addAndMakeVisible (slider);
    slider.setSliderStyle (style);
    // The value box is editable and is taken out of the slider's own bounds: in JUCE's standard
    // layout a knob 96 pixels high keeps 76 for the dial.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffff66d9));
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xffdda3f7));
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xffbd76d7));
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff3e1146));
    slider.setBounds (bounds);
}

void PluginEditor::setUpToggle (juce::ToggleButton& toggle, const char* name, const juce::String& text,
                                juce::Rectangle<int> bounds)
{
    toggle.setName (name);
    addAndMakeVisible (toggle);
    toggle.setButtonText (text);
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffeea3ff));
    toggle.setBounds (bounds);
}

void PluginEditor::setUpTextButton (juce::TextButton& button, const char* name, const juce::String& text,
                                    int radioGroup, juce::uint32 onColour, juce::Rectangle<int> bounds)
{
    button.setName (name);
    addAndMakeVisible (button);
    button.setButtonText (text);
    button.setRadioGroupId (radioGroup);
    // Clicks on these buttons arrive in buttonClicked(). A new button also needs a row in the
    // table there, or its click does nothing.
    button.addListener (this);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff4a0c3c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (onColour));
    button.setBounds (bounds);
}

void PluginEditor::setUpGroup (juce::GroupComponent& group, const char* name, const juce::String& text,
                               juce::uint32 outlineColour, juce::Rectangle<int> bounds)
{
    group.setName (name);
    group.setText (text);
    addAndMakeVisible (group);
    group.setColour (juce::GroupComponent::outlineColourId, juce::Colour (outlineColour));
    group.setColour (juce::GroupComponent::textColourId, juce::Colour (0xffc4a5e9));
    group.setBounds (bounds);
}

//==============================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    g.setColour (juce::Colour (frameColour));
    // Some strips deliberately overrun the 700 pixel panel and are clipped: the one at x = 698 is
    // 4 wide, of which 2 show. The bottom strip ends at 699, and the right-hand one covers the
    // last column.
    for (const auto& r : { juce::Rectangle<int> (243, 102, 2, 402), juce::Rectangle<int> (619, 102, 2, 396),
                           juce::Rectangle<int> (698, 0, 4, 500), juce::Rectangle<int> (0, 0, 2, 500),
                           juce::Rectangle<int> (0, 100, 704, 2), juce::Rectangle<int> (-5, 498, 704, 2) })
        g.fillRect (r);

    g.setColour (juce::Colour (shapeColour));
    // A stroke is centred on its path, so this one reaches 2.5 pixels to either side.
    const juce::PathStrokeType stroke (5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    for (const auto* path : { &triangle, &pentagon, &rectangle })
        g.strokePath (*path, stroke);

    g.setColour (juce::Colour (frameColour));
    g.fillRect (-4, 0, 704, 2);

    const juce::Rectangle<int> logoArea (3, 0, 100, 100);
    // Skips scaling the image when the area being repainted does not touch it.
    if (logo.isValid() && g.clipRegionIntersects (logoArea))
    {
        // Images are drawn with the opacity of the current colour, so it has to be opaque here;
        // the black itself does not tint the logo.
        g.setColour (juce::Colours::black);
        g.drawImage (logo, logoArea.toFloat());
    }

    g.setColour (juce::Colour (frameColour));
    g.fillPath (line);
    g.strokePath (line, juce::PathStrokeType (2.4f));
}

//==============================================================================
void PluginEditor::buttonClicked (juce::Button* button)
{
    // Also reached when the parameter changes from outside, because the attachment switches the
    // button with a notification that counts as a click. The parameter itself is written by the
    // attachment, not here.
    if (button == &midiActive)
    {
        showMidiControls();
        return;
    }

    struct Choice
    {
        juce::Button* button;
        const char* parameterID;
        int index;
        bool isWaveform;
    };

    // One row per button: the parameter it belongs to, the index it stands for and which show
    // method displays it. Each button appears once, so at most one row matches a click.
    const Choice choices[] {
        { &sine, ids::waveform, ids::sine, true },
        { &sawtooth, ids::waveform, ids::sawtooth, true },
        { &triangular, ids::waveform, ids::triangle, true },
        { &square, ids::waveform, ids::square, true },
        { &softClipping, ids::degradationType, ids::softClipping, false },
        { &quantizationNoise, ids::degradationType, ids::quantisation, false },
        { &aliasing, ids::degradationType, ids::aliasing, false },
    };

    for (const auto& choice : choices)
    {
        if (button != choice.button)
            continue;

        // getParameter() returns null for an unknown ID and the result is dereferenced unchecked,
        // so each ID in the table has to exist in the parameter tree.
        writeChoice (*parameters.getParameter (choice.parameterID), choice.index);

        // Shown at once, also when the parameter already held this choice.
        if (choice.isWaveform)
            showWaveform (choice.index);
        else
            showDegradationType (choice.index);
    }
}

// The begin and end calls have to stay paired around the write, since hosts use them to record the
// change as a single move.
void PluginEditor::writeChoice (juce::RangedAudioParameter& parameter, int index)
{
    parameter.beginChangeGesture();
    // The host side takes values from 0 to 1. With a linear range of 0 to 3, for example, index 2
    // is sent as 2/3.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) index));
    parameter.endChangeGesture();
}

void PluginEditor::showWaveform (int index)
{
    // The position in this array is the index compared below, so the order has to match the
    // parameter's choices. Index 2 gives the third button opacity 1 and the others 0.25; an index
    // outside 0 to 3 dims all four.
    const std::array<juce::Button*, 4> buttons { &sine, &sawtooth, &triangular, &square };
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setAlpha ((int) i == index ? selectedAlpha : unselectedAlpha);
}

void PluginEditor::showDegradationType (int index)
{
    // The same rule of order applies here, while the visibility below compares with the named
    // constants. Both have to agree, or the bright button and the visible knob would belong to
    // different types.
    const std::array<juce::Button*, 3> buttons { &softClipping, &quantizationNoise, &aliasing };
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setAlpha ((int) i == index ? selectedAlpha : unselectedAlpha);

    // Each knob is shown and hidden together with its caption, as the captions overlap too.
    inputGainLabel.setVisible (index == ids::softClipping);
    inputGain.setVisible (index == ids::softClipping);
    bitDepthLabel.setVisible (index == ids::quantisation);
    bitDepth.setVisible (index == ids::quantisation);
    subsamplingLabel.setVisible (index == ids::aliasing);
    subFactor.setVisible (index == ids::aliasing);
}

void PluginEditor::showMidiControls()
{
    // Reads the switch and not the parameter, so it has to run after the switch has changed.
    // Disabled controls stay visible and keep their values.
    const auto listening = midiActive.getToggleState();
    oscRate.setEnabled (! listening);
    midiHold.setEnabled (listening);
}
