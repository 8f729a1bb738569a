#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the few parts of the editor that are not bitmaps: the pointer of every knob
// (its body is an image painted behind the slider), the dot that rides the gain and
// transpose tracks, the two flags of the cut sliders, and the key-sync lamp.
class MyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MyLookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The cut sliders draw a flag instead of a dot: the start cut's hangs below the
    // line and points right, the end cut's stands above it and points left.
    void setCutHandle (bool isCutHandle, bool isStartHandle) noexcept
    {
        cutHandleMode = isCutHandle;
        startHandle = isStartHandle;
    }

    bool isCutHandle() const noexcept { return cutHandleMode; }
    bool isStartHandle() const noexcept { return startHandle; }

    static constexpr float tickBoxAlpha = 0.8f;

private:
    juce::Colour lightColour { 0xff666350 };
    juce::Colour darkColour { 0xb0000000 };
    bool cutHandleMode = false;
    bool startHandle = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyLookAndFeel)
};
