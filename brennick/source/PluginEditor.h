#pragma once

#include "CustomLookAndFeel.h"
#include "EditorFocus.h"
#include "EditorZoom.h"
#include "KnobHandling.h"
#include "LED.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class BrennickAudioProcessor;

// The amplifier's front panel, 780 × 300 and fixed: a yellow title plate with its
// emblem and the level LED on a brushed-metal top, and on the dark lower panel six
// knobs (gain, bass, middle, treble, contour, master) and two small switches
// ("Solid"/"Valve" and "Line"/"Mic"), each bound to its parameter.
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    // The host's scale factor, which multiplies the user's zoom.
    void setScaleFactor (float newScale) override;

    PluginEditor (BrennickAudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    static constexpr int editorWidth = 780;
    static constexpr int editorHeight = 300;
    static constexpr const char* creditText = "Brennick guitar amplifier by Tindra Audio  -  V1.0.0";

    // The emblem stands at the left end of the title plate, and the title is
    // centred between it and the LED: the word is too wide to share the middle of
    // the plate with the emblem.
    static constexpr int emblemShift = -150;
    static inline const juce::Rectangle<int> titleBounds { 256, 32, 340, 48 };

    CustomLookAndFeel& getKnobLook() noexcept { return knobLook; }
    CustomLookAndFeel& getSwitchLook() noexcept { return switchLook; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    std::unique_ptr<juce::Label> makeLabel (const char* name, const char* text, const juce::Font& font,
                                            juce::Colour colour, juce::Rectangle<int> bounds,
                                            juce::Justification justification = juce::Justification::centred);
    std::unique_ptr<juce::Label> makeCaption (const char* name, const char* text, juce::Rectangle<int> bounds);
    std::unique_ptr<juce::Slider> makeKnob (const char* name, juce::Rectangle<int> bounds);
    std::unique_ptr<juce::Slider> makeSwitch (const char* name, double minimum, bool readOnly, int textBoxWidth,
                                              juce::Rectangle<int> bounds);

    BrennickAudioProcessor& processorRef;
    juce::AudioProcessorValueTreeState& parameters;

    CustomLookAndFeel knobLook;
    CustomLookAndFeel switchLook;

    std::unique_ptr<SliderAttachment> gainAttachment, typeAttachment, bassAttachment, midAttachment, trebleAttachment,
        contourAttachment, masterAttachment, lineMicAttachment;
    suite::EditorKnobs knobs;
    std::unique_ptr<suite::EditorFocus> focus;
    std::unique_ptr<suite::EditorZoom> zoom;

    std::unique_ptr<juce::Label> mainTitle;
    std::unique_ptr<juce::Slider> gainSlider;
    std::unique_ptr<juce::Label> gainLabel;
    std::unique_ptr<juce::Slider> typeSlider;
    std::unique_ptr<juce::Slider> bassSlider;
    std::unique_ptr<juce::Label> bassLabel;
    std::unique_ptr<juce::Slider> midSlider;
    std::unique_ptr<juce::Label> midLabel;
    std::unique_ptr<juce::Slider> trebleSlider;
    std::unique_ptr<juce::Label> trebleLabel;
    std::unique_ptr<juce::Slider> contourSlider;
    std::unique_ptr<juce::Label> contourLabel;
    std::unique_ptr<juce::Slider> masterSlider;
    std::unique_ptr<juce::Label> masterLabel;
    std::unique_ptr<juce::Slider> lineMicSlider;
    std::unique_ptr<LED> vuMeter;
    std::unique_ptr<juce::Label> signature;

    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
