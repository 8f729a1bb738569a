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
class Editor : public juce::AudioProcessorEditor, public juce::Button::Listener
{
public:
    // The host's scale factor, which multiplies the user's zoom.
    void setScaleFactor (float newScale) override;

    // Both arguments are kept as references, so the processor and its tree must outlive the
    // window.
    Editor (HalvornAudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& parameterTree);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;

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

    void setUpComponents();
    void createAttachments();
    void showRateOrTempo (bool synced);

    juce::AudioProcessorValueTreeState& parameters;

    // Members go in the order they are built and are destroyed in reverse: the looks
    // outlive the components drawn with them, the components outlive the attachments
    // and handlers bound to them.
    MyLookAndFeel lookAndFeel;
    MyLookAndFeel tempoLookAndFeel;

    juce::GroupComponent lfoGroup, modulatorGroup;
    juce::Slider pitchKnob, mixKnob;
    juce::ToggleButton midiSwitch;
    juce::Slider rateKnob, amountKnob;
    juce::ComboBox waveformMenu;
    juce::ToggleButton sideChainSwitch, syncSwitch;
    juce::Label rateLabel;
    juce::Slider tempoKnob;
    juce::Label tempoLabel;
    juce::Slider gainBar;
    juce::Label mixLabel, pitchLabel, amountLabel, gainLabel;

    std::unique_ptr<SliderAttachment> rateAttachment, amountAttachment, pitchAttachment, mixAttachment, tempoAttachment,
        gainAttachment;
    std::unique_ptr<ComboBoxAttachment> waveformAttachment;
    std::unique_ptr<ButtonAttachment> midiAttachment, sideChainAttachment, syncAttachment;

    suite::EditorKnobs knobs;
    std::unique_ptr<suite::EditorFocus> focus;
    std::unique_ptr<suite::EditorZoom> zoom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
