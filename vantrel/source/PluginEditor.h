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
class PluginEditor : public juce::AudioProcessorEditor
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

    void setUpKnob (juce::Slider& knob, const char* name, juce::Rectangle<int> bounds);
    void setUpSwitch (juce::ToggleButton& button, const char* name, const char* text, juce::Rectangle<int> bounds);

    juce::AudioProcessorValueTreeState& parameters;

    // Members go in the order they are built and are destroyed in reverse: the look
    // outlives the components drawn with it, the components outlive the attachments
    // and handlers bound to them.
    MyLookAndFeel lookAndFeel;

    juce::Slider bassQuality, bassGain, bassFrequency;
    juce::ToggleButton lowActivate;
    juce::Slider midQuality, midFrequency, midGain;
    juce::ToggleButton midActivate;
    juce::Slider trebleQuality, trebleFrequency, trebleGain;
    juce::ToggleButton highActivate;
    juce::ComboBox distortionSelector;
    juce::Slider cleanDistortion, distortionGain, outputLevel;

    juce::Image logo;
    std::vector<Attachment> attachments; // in creation order
    suite::EditorKnobs knobs;
    std::unique_ptr<suite::EditorFocus> focus;
    std::unique_ptr<suite::EditorZoom> zoom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
