#pragma once

#include "EditorFocus.h"
#include "EditorZoom.h"
#include "KnobHandling.h"
#include "MyLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <variant>
#include <vector>

class VantrelAudioProcessor;

// The window content: a fixed 720 × 650 panel with three rows of band knobs
// (quality, frequency, gain) each with its switch, and a column for the distortion
// type, the clean/distorted mix, the distortion gain and the output level.
class PluginEditor : public juce::AudioProcessorEditor, private juce::ComboBox::Listener
{
public:
    // The host's scale factor, which multiplies the user's zoom.
    void setScaleFactor (float newScale) override;

    PluginEditor (VantrelAudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    // The logo drawn at the bottom; an invalid image leaves the background showing.
    void setLogo (const juce::Image& newLogo);
    const juce::Image& getLogo() const noexcept { return logo; }

    static constexpr int editorWidth = 720;
    static constexpr int editorHeight = 650;
    static constexpr const char* creditText = "Tindra Audio";
    static constexpr const char* versionText = "v1.0.1";

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using Attachment = std::variant<std::unique_ptr<SliderAttachment>, std::unique_ptr<ButtonAttachment>,
                                    std::unique_ptr<ComboBoxAttachment>>;

    void comboBoxChanged (juce::ComboBox*) override {}

    std::unique_ptr<juce::Slider> makeKnob (const char* name, juce::Rectangle<int> bounds);
    std::unique_ptr<juce::ToggleButton> makeSwitch (const char* name, const char* text, juce::Rectangle<int> bounds);

    VantrelAudioProcessor& processorRef;
    juce::AudioProcessorValueTreeState& parameters;
    MyLookAndFeel lookAndFeel;

    std::unique_ptr<juce::Slider> bassQuality, bassGain, bassFrequency;
    std::unique_ptr<juce::ToggleButton> lowActivate;
    std::unique_ptr<juce::Slider> midQuality, midFrequency, midGain;
    std::unique_ptr<juce::ToggleButton> midActivate;
    std::unique_ptr<juce::Slider> trebleQuality, trebleFrequency, trebleGain;
    std::unique_ptr<juce::ToggleButton> highActivate;
    std::unique_ptr<juce::ComboBox> distortionSelector;
    std::unique_ptr<juce::Slider> cleanDistortion, distortionGain, outputLevel;

    juce::Image logo;
    std::vector<Attachment> attachments; // in creation order
    suite::EditorKnobs knobs;
    std::unique_ptr<suite::EditorFocus> focus;
    std::unique_ptr<suite::EditorZoom> zoom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
