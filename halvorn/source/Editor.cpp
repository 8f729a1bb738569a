/*
 * Builds, binds and paints a plug-in window laid out at 402 × 610. The constructor places the
 * controls, then binds them to the parameter tree, then shows one of the two knobs that share a
 * place. From then on the attachments carry values both ways between controls and parameters. Only
 * the three switches run code here: buttonClicked reads their toggle states and derives from them
 * what is enabled, dimmed or shown. A switch flipped by the host or by a restored state takes the
 * same path, since its attachment sends the same click callback.
 */
#include "Editor.h"

#include "HalvornAudioProcessor.h"
#include "HalvornParameters.h"

namespace
{
const juce::Colour light { 0xffdddddd };
// Constants in one source file are initialised in the order written, so light has to stay above
// this line. Alpha 0x80 is 128 of 255, about half opacity.
const juce::Colour dimmedLight = light.withAlpha ((juce::uint8) 0x80);
const juce::Colour background { 0xff222222 };
// The same grey as light at alpha 0x4d, 77 of 255, so about 30 % opaque.
const juce::Colour creditColour { 0x4ddddddd };
const juce::Colour menuBackground { 0xff0d0d0d };
const juce::Colour dimmedMenuBackground = menuBackground.withAlpha ((juce::uint8) 0x80);

// The component name stays untranslated while the shown text goes through translate, so the name
// is the same in every language. The other set-up helpers do likewise.
void setUpGroup (juce::Component& parent, juce::GroupComponent& group, const juce::String& name,
                 const juce::String& text, juce::Rectangle<int> bounds)
{
    group.setName (name);
    group.setText (juce::translate (text));
    group.setTextLabelPosition (juce::Justification::centred);
    group.setColour (juce::GroupComponent::outlineColourId, light);
    group.setColour (juce::GroupComponent::textColourId, light);
    group.setBounds (bounds);
    parent.addAndMakeVisible (group);
}

void setUpKnob (juce::Component& parent, juce::Slider& knob, const juce::String& name, juce::Slider::SliderStyle style,
                juce::Rectangle<int> bounds)
{
    knob.setName (name);
    knob.setSliderStyle (style);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    knob.setColour (juce::Slider::textBoxTextColourId, light);
    knob.setBounds (bounds);
    parent.addAndMakeVisible (knob);
}

// The listener is registered here, before any attachment exists. That is what lets buttonClicked
// run when an attachment first switches the button on.
void setUpSwitch (juce::Component& parent, juce::ToggleButton& button, const juce::String& name,
                  const juce::String& text, juce::Button::Listener& listener, juce::Rectangle<int> bounds)
{
    button.setButtonText (juce::translate (text));
    button.setName (name);
    button.setColour (juce::ToggleButton::textColourId, light);
    button.addListener (&listener);
    button.setBounds (bounds);
    parent.addAndMakeVisible (button);
}

juce::Font labelFont()
{
    return juce::Font (20.0f, juce::Font::plain).withTypefaceStyle ("Bold");
}

// The label is display only: neither a single nor a double click opens an editor on it.
void setUpLabel (juce::Component& parent, juce::Label& label, const juce::String& name, const juce::String& text,
                 juce::Rectangle<int> bounds, juce::Font font = labelFont())
{
    label.setName (name);
    label.setText (juce::translate (text), juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, light);
    label.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label.setBounds (bounds);
    parent.addAndMakeVisible (label);
}
} // namespace

Editor::Editor (HalvornAudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (processorToEdit), parameters (parameterTree)
{
    // The order matters: the attachments push values at once, so the switches need their listener
    // and the menu its items by then.
    setUpComponents();
    createAttachments();

    tempoLookAndFeel.setTickCount (30);
    setLookAndFeel (&lookAndFeel);
    // The other controls inherit the editor's look; a look set on the knob itself takes
    // precedence, so the tick count affects this knob alone.
    tempoKnob.setLookAndFeel (&tempoLookAndFeel);

    waveformMenu.setColour (juce::ComboBox::backgroundColourId, menuBackground);

    // A sync parameter that is off changes no toggle state, so no click callback has run. Without
    // this call the rate and tempo knobs would both be visible on top of each other.
    showRateOrTempo (syncSwitch.getToggleState());

    setResizable (false, false);
    setSize (editorWidth, editorHeight);
    focus = std::make_unique<suite::EditorFocus> (*this);
    zoom = std::make_unique<suite::EditorZoom> (*this, JucePlugin_Name);
}

Editor::~Editor()
{
    // The looks are members and are destroyed before the Component base, which must not still
    // refer to one. tempoKnob needs no such call: it is declared after its look and so is
    // destroyed first.
    setLookAndFeel (nullptr);
}

void Editor::setScaleFactor (float newScale)
{
    // zoom is null until the constructor's last statement; a call arriving earlier goes to the
    // base class.
    if (zoom != nullptr)
        zoom->setHostScale (newScale);
    else
        juce::AudioProcessorEditor::setScaleFactor (newScale);
}

void Editor::setUpComponents()
{
    auto& self = *this;

    setUpGroup (self, lfoGroup, "LFO", "LFO", { 16, 72, 180, 456 });
    setUpGroup (self, modulatorGroup, "MOD", "Modulator", { 208, 72, 180, 288 });

    setUpKnob (self, pitchKnob, "Pitch", juce::Slider::RotaryVerticalDrag, { 240, 128, 120, 112 });
    setUpKnob (self, mixKnob, "Mix", juce::Slider::RotaryVerticalDrag, { 240, 400, 120, 112 });
    setUpSwitch (self, midiSwitch, "Midi", "Pitch from MIDI", *this, { 224, 264, 152, 32 });
    setUpKnob (self, rateKnob, "Rate", juce::Slider::RotaryHorizontalVerticalDrag, { 48, 128, 120, 112 });
    setUpKnob (self, amountKnob, "Amount", juce::Slider::RotaryVerticalDrag, { 48, 288, 120, 112 });

    waveformMenu.setName ("Waveform");
    waveformMenu.setEditableText (false);
    waveformMenu.setJustificationType (juce::Justification::centredLeft);
    waveformMenu.setTextWhenNothingSelected (juce::translate ("Waveform"));
    waveformMenu.setTextWhenNoChoicesAvailable (juce::translate ("(no choices)"));
    // Item id k stands for the "WF" choice index k - 1.
    int itemId = 1;
    // A ComboBox uses id 0 for no selection, so ids start at 1. The attachment finds an item by
    // scaling the normalised value over the list: with six items, 0.8 × 5 gives index 4, "Square".
    // The list must therefore be complete before it is attached and keep the order of the
    // parameter's choices.
    for (const auto* item : { "Sinusoid", "Triangular", "Saw Up", "Saw Down", "Square", "Sample and Hold" })
        waveformMenu.addItem (juce::translate (item), itemId++);
    waveformMenu.setColour (juce::ComboBox::backgroundColourId, menuBackground);
    waveformMenu.setBounds (32, 416, 152, 32);
    addAndMakeVisible (waveformMenu);

    setUpSwitch (self, sideChainSwitch, "SideChain", "Use side chain", *this, { 224, 304, 152, 32 });
    setUpSwitch (self, syncSwitch, "Sync", "Sync with DAW", *this, { 32, 472, 152, 32 });

    setUpLabel (self, rateLabel, "Rate Label Text", "Rate", { 64, 95, 88, 32 });
    rateLabel.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xbf000000));

    // Has the same bounds as rateKnob; showRateOrTempo leaves exactly one of the two visible.
    setUpKnob (self, tempoKnob, "Tempo", juce::Slider::RotaryVerticalDrag, { 48, 128, 120, 112 });
    setUpLabel (self, tempoLabel, "Tempo Label Text", "Tempo", { 64, 96, 88, 32 });

    gainBar.setName ("outputGain");
    gainBar.setSliderStyle (juce::Slider::LinearHorizontal);
    // The text box is read-only here, whereas the knobs accept typed values.
    gainBar.setTextBoxStyle (juce::Slider::TextBoxRight, true, 50, 20);
    gainBar.setBounds (80, 552, 296, 32);
    addAndMakeVisible (gainBar);

    setUpLabel (self, mixLabel, "Mix Label Text", "Mix", { 264, 368, 72, 32 });
    setUpLabel (self, pitchLabel, "Pitch Label Text", "Pitch\n", { 264, 96, 72, 32 });
    // Kerning is a fraction of the font height: −0.018 × 20 draws the letters about 0.36 pixels
    // closer together.
    setUpLabel (self, amountLabel, "Amount Label Text", "Amount\n", { 64, 256, 91, 32 },
                labelFont().withExtraKerningFactor (-0.018f));
    setUpLabel (self, gainLabel, "Gain Label Text", "Gain\n", { 16, 544, 56, 40 });
}

void Editor::createAttachments()
{
    namespace ids = HalvornParameters;

    // Each attachment pushes the parameter's present value into its control at once;
    // a switch that comes up on runs buttonClicked, which sets the dependent states.
    rateAttachment = std::make_unique<SliderAttachment> (parameters, ids::lfoRate, rateKnob);
    amountAttachment = std::make_unique<SliderAttachment> (parameters, ids::lfoAmount, amountKnob);
    pitchAttachment = std::make_unique<SliderAttachment> (parameters, ids::modulatorFrequency, pitchKnob);
    mixAttachment = std::make_unique<SliderAttachment> (parameters, ids::dryWet, mixKnob);
    tempoAttachment = std::make_unique<SliderAttachment> (parameters, ids::lfoTime, tempoKnob);
    gainAttachment = std::make_unique<SliderAttachment> (parameters, ids::outputGain, gainBar);
    waveformAttachment = std::make_unique<ComboBoxAttachment> (parameters, ids::waveform, waveformMenu);
    midiAttachment = std::make_unique<ButtonAttachment> (parameters, ids::pitchFromMidi, midiSwitch);
    sideChainAttachment = std::make_unique<ButtonAttachment> (parameters, ids::sideChain, sideChainSwitch);
    syncAttachment = std::make_unique<ButtonAttachment> (parameters, ids::sync, syncSwitch);

    using Step = suite::WheelStep;
    // Each pair repeats the slider and id of its attachment above; change both together, or one
    // control would serve two parameters.
    knobs.add (rateKnob, parameters.getParameter (ids::lfoRate));
    knobs.add (amountKnob, parameters.getParameter (ids::lfoAmount), Step::units (1.0));
    knobs.add (pitchKnob, parameters.getParameter (ids::modulatorFrequency), Step::units (1.0));
    knobs.add (mixKnob, parameters.getParameter (ids::dryWet));
    knobs.add (tempoKnob, parameters.getParameter (ids::lfoTime));
    knobs.add (gainBar, parameters.getParameter (ids::outputGain), Step::units (0.5));
}

void Editor::showRateOrTempo (bool synced)
{
    rateKnob.setVisible (! synced);
    rateLabel.setVisible (! synced);
    tempoKnob.setVisible (synced);
    tempoLabel.setVisible (synced);
}

void Editor::paint (juce::Graphics& g)
{
    g.fillAll (background);

    g.setColour (light);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 21.6f, juce::Font::plain)
                   .withTypefaceStyle ("Regular"));
    // The title box ends at y = 42 and the credit box at y = 65, both above the groups, which
    // start at y = 72.
    g.drawText (titleText, juce::Rectangle<int> (5, 3, 394, 39), juce::Justification::centred, true);

    g.setColour (creditColour);
    g.setFont (juce::Font (creditFontHeight, juce::Font::plain).withTypefaceStyle ("Regular"));
    g.drawText (creditText, juce::Rectangle<int> (96, 35, creditWidth, 30), juce::Justification::centred, true);
}

void Editor::buttonClicked (juce::Button* button)
{
    // Worked out from both switches, not from the one clicked: turning MIDI off while the side
    // chain is on leaves the pitch knob disabled.
    const bool dim = midiSwitch.getToggleState() || sideChainSwitch.getToggleState();
    pitchLabel.setColour (juce::Label::textColourId, dim ? dimmedLight : light);
    pitchKnob.setEnabled (! dim);

    // MIDI pitch and the side chain shut each other's switch off; a switch that is
    // already on stays usable, so a state holding both can still be undone here.
    if (button == &midiSwitch)
    {
        // With MIDI on and the side chain off this disables the side-chain switch; with both on,
        // or MIDI off, it stays enabled.
        sideChainSwitch.setEnabled (! midiSwitch.getToggleState() || sideChainSwitch.getToggleState());
        return;
    }

    if (button == &sideChainSwitch)
    {
        // The side chain replaces the internal carrier, so the LFO section has no effect.
        const bool on = sideChainSwitch.getToggleState();

        // Rate and tempo are both included although one is hidden: automation can still flip sync
        // while its switch is disabled, and the knob that then appears must be disabled too.
        for (auto* control : std::initializer_list<juce::Component*> { &rateKnob, &tempoKnob, &amountKnob,
                                                                       &waveformMenu, &syncSwitch, &midiSwitch })
            control->setEnabled (! on);

        // Has to follow the loop, which has just disabled midiSwitch along with the rest.
        if (midiSwitch.getToggleState())
            midiSwitch.setEnabled (true);

        // The labels and the group are not disabled by the loop, so they are dimmed by colour
        // alone.
        const auto text = on ? dimmedLight : light;
        amountLabel.setColour (juce::Label::textColourId, text);
        tempoLabel.setColour (juce::Label::textColourId, text);
        rateLabel.setColour (juce::Label::textColourId, text);
        lfoGroup.setColour (juce::GroupComponent::outlineColourId, text);
        lfoGroup.setColour (juce::GroupComponent::textColourId, text);
        waveformMenu.setColour (juce::ComboBox::backgroundColourId, on ? dimmedMenuBackground : menuBackground);
        return;
    }

    // Sync changes only which knob is visible, never what is enabled.
    if (button == &syncSwitch)
        showRateOrTempo (syncSwitch.getToggleState());
}
