/*
 * Draws the knobs and the horizontal gain bar as plain vector shapes, from the bounds and
 * positions the slider framework passes in. Both methods paint from back to front, so the order of
 * the calls decides what stays visible. They share one palette, but only the knob changes its look
 * when disabled.
 */
#include "MyLookAndFeel.h"

#include <cmath>

namespace
{
// These are ARGB values with full alpha, so a shape filled with them hides whatever was painted
// before it.
const juce::Colour light { 0xffdddddd };
const juce::Colour bodyTop { 0xff2b2d31 };
const juce::Colour bodyBottom { 0xff18181c };
const juce::Colour rimBottom { 0xff060608 };
const juce::Colour tickGrey { 0xff808080 };
const juce::Colour trackColour { 0xff1c1c1c };
const juce::Colour valueColour { 0xff262626 };

// The output gain runs from -24 to +9 dB.
constexpr float zeroDecibelProportion = 24.0f / 33.0f;
} // namespace

// Here sliderPos is a proportion of the travel from 0 to 1, with the range's skew already applied.
void MyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();

    // The 0.85 leaves a ring for the dots, and 0.75 is half the rim's stroke. A 60 pixel square
    // gives 30 * 0.85 - 0.75 = 24.75.
    const float radius = (float) juce::jmin (width, height) * 0.5f * 0.85f - 0.75f;
    const float centreX = (float) x + (float) width * 0.5f;
    const float centreY = (float) y + (float) height * 0.5f;
    const float rx = centreX - radius;
    const float ry = centreY - radius;
    const float diameter = radius * 2.0f;

    g.setGradientFill (juce::ColourGradient (bodyTop, rx, ry, bodyBottom, rx, ry + diameter, false));
    g.fillEllipse (rx, ry, diameter, diameter);

    const auto rimTop = bodyTop.brighter (enabled ? 0.3f : 0.1f);
    g.setGradientFill (juce::ColourGradient (rimTop, rx, ry, rimBottom, rx, ry + diameter, false));
    g.drawEllipse (rx, ry, diameter, diameter, 1.5f);

    if (enabled)
    {
        const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

        juce::Path pointer;
        pointer.addRectangle (-1.0f, -radius, 2.0f, radius * 0.33f);
        // The pointer is built upright around the origin, so it must be rotated before it is moved
        // to the centre; the other order would swing it around the component's corner.
        pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));

        g.setGradientFill (juce::ColourGradient (juce::Colours::white, rx, ry, juce::Colours::white.darker (0.2f), rx,
                                                 ry + diameter, false));
        g.fillPath (pointer);
    }

    // The dots mark equally spaced values of the range, at their skewed positions.
    g.setColour (enabled ? tickGrey : tickGrey.darker (0.4f));
    const auto skew = (float) slider.getSkewFactor();

    for (int i = 0; i < tickCount; ++i)
    {
        // Turns a share of the value range into a share of the travel. With a skew of 0.5, a
        // quarter of the range sits at 0.25^0.5 = 0.5, straight between the end angles. tickCount
        // must be at least 2, or the division has a zero divisor.
        const float proportion = std::pow ((float) i / (float) (tickCount - 1), skew);
        const float angle = rotaryStartAngle + proportion * (rotaryEndAngle - rotaryStartAngle);

        juce::Path dot;
        dot.addEllipse (-1.0f, -radius / 0.85f, 2.0f, 2.0f);
        g.fillPath (dot, juce::AffineTransform::rotation (angle).translated (centreX, centreY));
    }
}

// Unlike in the knob, sliderPos is a pixel coordinate here.
void MyLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&)
{
    // For a single-value slider the framework passes the position of the value 0 as
    // both the minimum and the maximum position, so this is the 0 dB mark; were they
    // the ends of the track, it would land on 0 dB as well.
    const float zero = minSliderPos + (maxSliderPos - minSliderPos) * zeroDecibelProportion;
    const float barHeight = (float) height - 12.0f;
    const float left = sliderPos - 6.0f;
    const float top = (float) y + 6.0f;

    g.setColour (light);
    // Painted before the opaque track, so only the ends above and below the bar remain visible.
    g.drawLine (zero, 0.0f, zero, (float) height, 2.0f);

    // Six pixels wider on both sides, half the thumb's width, so the thumb still lies on the track
    // at either end of the travel.
    const juce::Rectangle<float> track ((float) x - 6.0f, top, (float) width + 12.0f, barHeight);
    g.setColour (trackColour);
    g.fillRoundedRectangle (track, 3.0f);

    // The value strip runs from the 0 dB mark to the thumb's left edge.
    g.setColour (valueColour);
    // The minimum and the absolute difference serve both directions. With the mark at 200, a thumb
    // edge at 244 fills 200 to 244, and one at 94 fills 94 to 200.
    g.fillRect ((int) juce::jmin (zero, left), (int) top, (int) std::abs (zero - left), (int) barHeight);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x35000000), (float) x, top, juce::Colour (0x35ffffff),
                                             (float) x, top + barHeight, false));
    g.drawRoundedRectangle (track, 3.0f, 2.0f);

    const juce::Rectangle<float> thumb (left, top, 12.0f, barHeight);
    g.setGradientFill (juce::ColourGradient (bodyTop, 0.0f, 0.0f, bodyBottom, 0.0f, barHeight, false));
    g.fillRoundedRectangle (thumb, 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5b5d60), 0.0f, 0.0f, rimBottom, 0.0f, barHeight, false));
    g.drawRoundedRectangle (thumb, 3.0f, 1.0f);

    g.setColour (light);
    g.drawLine (sliderPos, (float) y + 9.0f, sliderPos, (float) height - 18.0f, 2.0f);
}
