/*
 * Draws a round lamp coloured by the processor's meter level, which each paint reads afresh; the
 * geometry and outline gradient are worked out only on resize.
 */
#include "LED.h"

#include "BrennickAudioProcessor.h"

#include <cmath>

LED::LED (BrennickAudioProcessor* owner) : processor (owner)
{
    resized();
    startTimer (repaintIntervalMs);
}

void LED::resized()
{
    centreX = (float) getWidth() * 0.5f;
    highlightY = (float) getHeight() * 0.25f;
    bottomY = (float) getHeight();
    outlineGradient = juce::ColourGradient (juce::Colour (0x99000000), centreX, highlightY, juce::Colour (0x99ffffff),
                                            centreX, bottomY, false);
}

juce::Colour LED::colourForLevel (float level)
{
    const auto decibels = juce::Decibels::gainToDecibels (level, -100.0f);
    const auto c = juce::jlimit (0.0f, 1.0f, (decibels + 80.0f) / 80.0f);
    // The floats are hue, saturation and brightness: at −80 dB or less the lamp is black, at −20
    // dB (c = 0.75) a mid cyan, from 0 dB up full red.
    return juce::Colour (std::sqrt (1.0f - c), std::sqrt (c), c * c, (juce::uint8) 255);
}

void LED::paint (juce::Graphics& g)
{
    const auto colour = colourForLevel (processor->getMeterLevel());
    const auto glow = colour.brighter (0.2f);

    juce::Path lamp;
    // Inset by one pixel so the outline, centred on the edge, has room.
    lamp.addEllipse (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f);

    g.setGradientFill (juce::ColourGradient (glow, centreX, highlightY, colour, centreX, bottomY, true));
    g.fillPath (lamp);

    g.setGradientFill (outlineGradient);
    g.strokePath (lamp, juce::PathStrokeType (outlineThickness));
}
