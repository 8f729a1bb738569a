#include "Editor.h"

#include "HalvornAudioProcessor.h"
#include "HalvornParameters.h"

namespace
{
const juce::Colour light { 0xffdddddd };
const juce::Colour dimmedLight = light.withAlpha ((juce::uint8) 0x80);
const juce::Colour background { 0xff222222 };
const juce::Colour creditColour { 0x4ddddddd };
const juce::Colour menuBackground { 0xff0d0d0d };
const juce::Colour dimmedMenuBackground = menuBackground.withAlpha ((juce::uint8) 0x80);

template <typename ComponentType, typename... Args>
std::unique_ptr<ComponentType> makeChild (juce::Component& parent, Args&&... args)
{
    auto child = std::make_unique<ComponentType> (std::forward<Args> (args)...);
    parent.addAndMakeVisible (*child);
    return child;
}

std::unique_ptr<juce::GroupComponent> makeGroup (juce::Component& parent, const juce::String& name,
                                                 const juce::String& text, juce::Rectangle<int> bounds)
{
    auto group = makeChild<juce::GroupComponent> (parent, name, juce::translate (text));
    group->setTextLabelPosition (juce::Justification::centred);
    group->setColour (juce::GroupComponent::outlineColourId, light);
    group->setColour (juce::GroupComponent::textColourId, light);
    group->setBounds (bounds);
    return group;
}

std::unique_ptr<juce::Slider> makeKnob (juce::Component& parent, const juce::String& name,
                                        juce::Slider::SliderStyle style, juce::Rectangle<int> bounds)
{
    auto knob = makeChild<juce::Slider> (parent, name);
    knob->setRange (0.0, 10.0, 0.0);
    knob->setSliderStyle (style);
    knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    knob->setColour (juce::Slider::textBoxTextColourId, light);
    knob->setBounds (bounds);
    return knob;
}

std::unique_ptr<juce::ToggleButton> makeSwitch (juce::Component& parent, const juce::String& name,
                                                const juce::String& text, juce::Button::Listener& listener,
                                                juce::Rectangle<int> bounds)
{
    // ToggleButton takes its text as its component name; the name is set apart.
    auto button = makeChild<juce::ToggleButton> (parent, juce::translate (text));
    button->setName (name);
    button->setColour (juce::ToggleButton::textColourId, light);
    button->addListener (&listener);
    button->setBounds (bounds);
    return button;
}

juce::Font labelFont()
{
    return juce::Font (20.0f, juce::Font::plain).withTypefaceStyle ("Bold");
}

std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& name, const juce::String& text,
                                        juce::Rectangle<int> bounds, juce::Font font = labelFont())
{
    auto label = makeChild<juce::Label> (parent, name, juce::translate (text));
    label->setFont (font);
    label->setJustificationType (juce::Justification::centred);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, light);
    label->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label->setBounds (bounds);
    return label;
}
} // namespace

Editor::Editor (HalvornAudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (processorToEdit), audioProcessor (processorToEdit), parameters (parameterTree)
{
    createComponents();
    createAttachments();

    tempoLookAndFeel.setTickCount (30);
    setLookAndFeel (&lookAndFeel);
    tempoKnob->setLookAndFeel (&tempoLookAndFeel);

    waveformMenu->setColour (juce::ComboBox::backgroundColourId, menuBackground);

    showRateOrTempo (syncSwitch->getToggleState());

    setResizable (false, false);
    setSize (editorWidth, editorHeight);
    focus = std::make_unique<suite::EditorFocus> (*this);
    zoom = std::make_unique<suite::EditorZoom> (*this, JucePlugin_Name);
}

Editor::~Editor()
{
    zoom.reset();
    focus.reset();
    knobs.clear();
    rateAttachment.reset();
    tempoAttachment.reset();
    amountAttachment.reset();
    pitchAttachment.reset();
    mixAttachment.reset();
    gainAttachment.reset();
    waveformAttachment.reset();
    midiAttachment.reset();
    sideChainAttachment.reset();
    syncAttachment.reset();

    setLookAndFeel (nullptr);

    lfoGroup.reset();
    modulatorGroup.reset();
    pitchKnob.reset();
    mixKnob.reset();
    midiSwitch.reset();
    rateKnob.reset();
    amountKnob.reset();
    waveformMenu.reset();
    sideChainSwitch.reset();
    syncSwitch.reset();
    rateLabel.reset();
    tempoKnob.reset();
    tempoLabel.reset();
    gainBar.reset();
    mixLabel.reset();
    pitchLabel.reset();
    amountLabel.reset();
    gainLabel.reset();
}

void Editor::setScaleFactor (float newScale)
{
    if (zoom != nullptr)
        zoom->setHostScale (newScale);
    else
        juce::AudioProcessorEditor::setScaleFactor (newScale);
}

void Editor::createComponents()
{
    auto& self = *this;

    lfoGroup = makeGroup (self, "LFO", "LFO", { 16, 72, 180, 456 });
    modulatorGroup = makeGroup (self, "MOD", "Modulator", { 208, 72, 180, 288 });

    pitchKnob = makeKnob (self, "Pitch", juce::Slider::RotaryVerticalDrag, { 240, 128, 120, 112 });
    mixKnob = makeKnob (self, "Mix", juce::Slider::RotaryVerticalDrag, { 240, 400, 120, 112 });
    midiSwitch = makeSwitch (self, "Midi", "Pitch from MIDI", *this, { 224, 264, 152, 32 });
    rateKnob = makeKnob (self, "Rate", juce::Slider::RotaryHorizontalVerticalDrag, { 48, 128, 120, 112 });
    amountKnob = makeKnob (self, "Amount", juce::Slider::RotaryVerticalDrag, { 48, 288, 120, 112 });

    waveformMenu = makeChild<juce::ComboBox> (self, "Waveform");
    waveformMenu->setEditableText (false);
    waveformMenu->setJustificationType (juce::Justification::centredLeft);
    waveformMenu->setTextWhenNothingSelected (juce::translate ("Waveform"));
    waveformMenu->setTextWhenNoChoicesAvailable (juce::translate ("(no choices)"));
    // Item id k stands for the "WF" choice index k - 1.
    int itemId = 1;
    for (const auto* item : { "Sinusoid", "Triangular", "Saw Up", "Saw Down", "Square", "Sample and Hold" })
        waveformMenu->addItem (juce::translate (item), itemId++);
    waveformMenu->setColour (juce::ComboBox::backgroundColourId, menuBackground);
    waveformMenu->addListener (this);
    waveformMenu->setBounds (32, 416, 152, 32);

    sideChainSwitch = makeSwitch (self, "SideChain", "Use side chain", *this, { 224, 304, 152, 32 });
    syncSwitch = makeSwitch (self, "Sync", "Sync with DAW", *this, { 32, 472, 152, 32 });

    rateLabel = makeLabel (self, "Rate Label Text", "Rate", { 64, 95, 88, 32 });
    rateLabel->setColour (juce::TextEditor::highlightColourId, juce::Colour (0xbf000000));

    tempoKnob = makeKnob (self, "Tempo", juce::Slider::RotaryVerticalDrag, { 48, 128, 120, 112 });
    tempoLabel = makeLabel (self, "Tempo Label Text", "Tempo", { 64, 96, 88, 32 });

    gainBar = makeChild<juce::Slider> (self, "outputGain");
    gainBar->setRange (0.0, 10.0, 0.0);
    gainBar->setSliderStyle (juce::Slider::LinearHorizontal);
    gainBar->setTextBoxStyle (juce::Slider::TextBoxRight, true, 50, 20);
    gainBar->setBounds (80, 552, 296, 32);

    mixLabel = makeLabel (self, "Mix Label Text", "Mix", { 264, 368, 72, 32 });
    pitchLabel = makeLabel (self, "Mix Label Text", "Pitch\n", { 264, 96, 72, 32 });
    amountLabel = makeLabel (self, "Mix Label Text", "Amount\n", { 64, 256, 91, 32 },
                             labelFont().withExtraKerningFactor (-0.018f));
    gainLabel = makeLabel (self, "Mix Label Text", "Gain\n", { 16, 544, 56, 40 });
}

void Editor::createAttachments()
{
    namespace ids = HalvornParameters;

    // Each attachment pushes the parameter's present value into its control at once;
    // a switch that comes up on runs buttonClicked, which sets the dependent states.
    rateAttachment = std::make_unique<SliderAttachment> (parameters, ids::lfoRate, *rateKnob);
    amountAttachment = std::make_unique<SliderAttachment> (parameters, ids::lfoAmount, *amountKnob);
    pitchAttachment = std::make_unique<SliderAttachment> (parameters, ids::modulatorFrequency, *pitchKnob);
    mixAttachment = std::make_unique<SliderAttachment> (parameters, ids::dryWet, *mixKnob);
    tempoAttachment = std::make_unique<SliderAttachment> (parameters, ids::lfoTime, *tempoKnob);
    gainAttachment = std::make_unique<SliderAttachment> (parameters, ids::outputGain, *gainBar);
    waveformAttachment = std::make_unique<ComboBoxAttachment> (parameters, ids::waveform, *waveformMenu);
    midiAttachment = std::make_unique<ButtonAttachment> (parameters, ids::pitchFromMidi, *midiSwitch);
    sideChainAttachment = std::make_unique<ButtonAttachment> (parameters, ids::sideChain, *sideChainSwitch);
    syncAttachment = std::make_unique<ButtonAttachment> (parameters, ids::sync, *syncSwitch);

    using Step = suite::WheelStep;
    knobs.add (*rateKnob, parameters.getParameter (ids::lfoRate));
    knobs.add (*amountKnob, parameters.getParameter (ids::lfoAmount), Step::units (1.0));
    knobs.add (*pitchKnob, parameters.getParameter (ids::modulatorFrequency), Step::units (1.0));
    knobs.add (*mixKnob, parameters.getParameter (ids::dryWet));
    knobs.add (*tempoKnob, parameters.getParameter (ids::lfoTime));
    knobs.add (*gainBar, parameters.getParameter (ids::outputGain), Step::units (0.5));
}

void Editor::showRateOrTempo (bool synced)
{
    rateKnob->setVisible (! synced);
    rateLabel->setVisible (! synced);
    tempoKnob->setVisible (synced);
    tempoLabel->setVisible (synced);
}

void Editor::paint (juce::Graphics& g)
{
    g.fillAll (background);

    g.setColour (light);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 21.6f, juce::Font::plain)
                   .withTypefaceStyle ("Regular"));
    g.drawText (titleText, juce::Rectangle<int> (5, 3, 394, 39), juce::Justification::centred, true);

    g.setColour (creditColour);
    g.setFont (juce::Font (creditFontHeight, juce::Font::plain).withTypefaceStyle ("Regular"));
    g.drawText (creditText, juce::Rectangle<int> (96, 35, creditWidth, 30), juce::Justification::centred, true);
}

void Editor::resized() {}

void Editor::buttonClicked (juce::Button* button)
{
    const bool dim = midiSwitch->getToggleState() || sideChainSwitch->getToggleState();
    pitchLabel->setColour (juce::Label::textColourId, dim ? dimmedLight : light);
    pitchKnob->setEnabled (! dim);

    // MIDI pitch and the side chain shut each other's switch off; a switch that is
    // already on stays usable, so a state holding both can still be undone here.
    if (button == midiSwitch.get())
    {
        sideChainSwitch->setEnabled (! midiSwitch->getToggleState() || sideChainSwitch->getToggleState());
        return;
    }

    if (button == sideChainSwitch.get())
    {
        // The side chain replaces the internal carrier, so the LFO section has no effect.
        const bool on = sideChainSwitch->getToggleState();

        for (auto* control :
             std::initializer_list<juce::Component*> { rateKnob.get(), tempoKnob.get(), amountKnob.get(),
                                                       waveformMenu.get(), syncSwitch.get(), midiSwitch.get() })
            control->setEnabled (! on);

        if (midiSwitch->getToggleState())
            midiSwitch->setEnabled (true);

        const auto text = on ? dimmedLight : light;
        amountLabel->setColour (juce::Label::textColourId, text);
        tempoLabel->setColour (juce::Label::textColourId, text);
        rateLabel->setColour (juce::Label::textColourId, text);
        lfoGroup->setColour (juce::GroupComponent::outlineColourId, text);
        lfoGroup->setColour (juce::GroupComponent::textColourId, text);
        waveformMenu->setColour (juce::ComboBox::backgroundColourId, on ? dimmedMenuBackground : menuBackground);
        return;
    }

    if (button == syncSwitch.get())
        showRateOrTempo (syncSwitch->getToggleState());
}

void Editor::comboBoxChanged (juce::ComboBox*) {}
