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

    void setUpLabel (juce::Label& label, const char* name, const char* text, const juce::Font& font,
                     juce::Colour colour, juce::Rectangle<int> bounds,
                     juce::Justification justification = juce::Justification::centred);
    void setUpCaption (juce::Label& label, const char* name, const char* text, juce::Rectangle<int> bounds);
    void setUpKnob (juce::Slider& knob, const char* name, juce::Rectangle<int> bounds);
    void setUpSwitch (juce::Slider& slider, const char* name, double minimum, bool readOnly, int textBoxWidth,
                      juce::Rectangle<int> bounds);

    juce::AudioProcessorValueTreeState& parameters;

    // Members go in the order they are built and are destroyed in reverse: the looks
    // outlive the components drawn with them, the components outlive the attachments
    // and handlers bound to them.
    CustomLookAndFeel knobLook;
    CustomLookAndFeel switchLook;

    juce::Label mainTitle;
    juce::Slider gainSlider;
    juce::Label gainLabel;
    juce::Slider typeSlider;
    juce::Slider bassSlider;
    juce::Label bassLabel;
    juce::Slider midSlider;
    juce::Label midLabel;
    juce::Slider trebleSlider;
    juce::Label trebleLabel;
    juce::Slider contourSlider;
    juce::Label contourLabel;
    juce::Slider masterSlider;
    juce::Label masterLabel;
    juce::Slider lineMicSlider;
    LED vuMeter; // its timer stops with it
    juce::Label signature;

    juce::Image backgroundImage;

    std::unique_ptr<SliderAttachment> gainAttachment, typeAttachment, bassAttachment, midAttachment, trebleAttachment,
        contourAttachment, masterAttachment, lineMicAttachment;
    suite::EditorKnobs knobs;
    std::unique_ptr<suite::EditorFocus> focus;
    std::unique_ptr<suite::EditorZoom> zoom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
