#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrennickAudioProcessor;

// A round lamp showing the processor's held output level: black at silence, then
// dark violet, blue, cyan, green and yellow as the level rises, bright red at full
// scale. It repaints 20 times a second for as long as it exists.
class LED : public juce::Component, private juce::Timer
{
public:
    explicit LED (BrennickAudioProcessor* owner);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The lamp's colour for a linear peak level: from -80 dBFS (black) to 0 dBFS
    // (red), through hue, saturation and brightness.
    static juce::Colour colourForLevel (float level);

    static constexpr int repaintIntervalMs = 50;

private:
    void timerCallback() override { repaint(); }

    BrennickAudioProcessor* processor;
    juce::ColourGradient outlineGradient;
    float outlineThickness = 1.2f;
    float centreX = 0.0f, highlightY = 0.0f, bottomY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LED)
};
