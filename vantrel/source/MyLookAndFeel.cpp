/*
 * Strokes a knob as two arcs that share centre, radius, pen and start angle, so the value arc,
 * drawn second, covers the track exactly.
 */
#include "MyLookAndFeel.h"

void MyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    const auto centre = area.getCentre();

    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const auto lineWidth = juce::jmin (radius * 0.5f, 8.0f);
    // A stroke spreads half its width to either side of the path, so the arc is pulled in to stay
    // inside the area: 134 × 80 reduces to 114 × 60, giving radius 30, line width 8 and arc radius
    // 26.
    const auto arcRadius = radius - lineWidth * 0.5f;
    const auto valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (trackColour));
    g.strokePath (track, stroke);

    if (slider.isEnabled())
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, valueAngle, true);
        g.setColour (juce::Colour (valueColour));
        g.strokePath (value, stroke);
    }
}
