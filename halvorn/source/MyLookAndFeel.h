#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Dark knobs with a rim, a pointer and a ring of tick dots, and the output-gain bar
// drawn as a strip between the 0 dB mark and the thumb. Everything else is the
// framework's dark scheme.
class MyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MyLookAndFeel() = default;

    // Number of dots around a knob, marking equally spaced values of its range.
    void setTickCount (int newTickCount) noexcept { tickCount = juce::jmax (2, newTickCount); }
    int getTickCount() const noexcept { return tickCount; }

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    int tickCount = 21;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyLookAndFeel)
};
