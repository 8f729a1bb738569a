#pragma once

#include "EditorFocus.h"
#include "EditorZoom.h"
#include "KnobHandling.h"
#include "MyLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class HalvornAudioProcessor;

// The Halvorn window: the LFO group on the left, the modulator group on the right,
// the mix knob, the output-gain bar, the title and the credit line. Every control is
// bound to its parameter by an attachment; the switches also decide which controls
// are enabled, dimmed or shown.
class Editor : public juce::AudioProcessorEditor, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    // The host's scale factor, which multiplies the user's zoom.
    void setScaleFactor (float newScale) override;

    Editor (HalvornAudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& parameterTree);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    static constexpr int editorWidth = 402;
    static constexpr int editorHeight = 610;

    static constexpr const char* titleText = "Halvorn";
    static constexpr const char* creditText = "Halvorn by Tindra Audio V1.0";
    static constexpr float creditFontHeight = 15.0f;
    static constexpr int creditWidth = 290;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void createComponents();
    void createAttachments();
    void showRateOrTempo (bool synced);

    HalvornAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& parameters;

    std::unique_ptr<SliderAttachment> rateAttachment;
    std::unique_ptr<SliderAttachment> amountAttachment;
    std::unique_ptr<SliderAttachment> pitchAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;
    std::unique_ptr<SliderAttachment> tempoAttachment;
    std::unique_ptr<SliderAttachment> gainAttachment;
    std::unique_ptr<ComboBoxAttachment> waveformAttachment;
    std::unique_ptr<ButtonAttachment> midiAttachment;
    std::unique_ptr<ButtonAttachment> sideChainAttachment;
    std::unique_ptr<ButtonAttachment> syncAttachment;
    suite::EditorKnobs knobs;
    std::unique_ptr<suite::EditorFocus> focus;
    std::unique_ptr<suite::EditorZoom> zoom;

    MyLookAndFeel lookAndFeel;
    MyLookAndFeel tempoLookAndFeel;

    std::unique_ptr<juce::GroupComponent> lfoGroup;
    std::unique_ptr<juce::GroupComponent> modulatorGroup;
    std::unique_ptr<juce::Slider> pitchKnob;
    std::unique_ptr<juce::Slider> mixKnob;
    std::unique_ptr<juce::ToggleButton> midiSwitch;
    std::unique_ptr<juce::Slider> rateKnob;
    std::unique_ptr<juce::Slider> amountKnob;
    std::unique_ptr<juce::ComboBox> waveformMenu;
    std::unique_ptr<juce::ToggleButton> sideChainSwitch;
    std::unique_ptr<juce::ToggleButton> syncSwitch;
    std::unique_ptr<juce::Label> rateLabel;
    std::unique_ptr<juce::Slider> tempoKnob;
    std::unique_ptr<juce::Label> tempoLabel;
    std::unique_ptr<juce::Slider> gainBar;
    std::unique_ptr<juce::Label> mixLabel;
    std::unique_ptr<juce::Label> pitchLabel;
    std::unique_ptr<juce::Label> amountLabel;
    std::unique_ptr<juce::Label> gainLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
