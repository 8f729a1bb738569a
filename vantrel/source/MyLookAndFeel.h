#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework's dark scheme, with rotary knobs drawn as two flat arcs: a grey
// track over the whole travel and, on enabled knobs, a near-black arc up to the
// value. No thumb.
class MyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 trackColour = 0xff728287;
    static constexpr juce::uint32 valueColour = 0xff0a0a0d;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
