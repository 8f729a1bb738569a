/*
 * Draws rotary knobs and linear sliders in a style held entirely in members. The setters store
 * colours and proportions, and those for the skirt, pointer and thumb also switch that part on;
 * none of them asks for a repaint. The drawing callbacks combine these values with the bounds and
 * slider position they receive, and keep the resulting geometry in a member. The knob's body comes
 * from a cached outline of roughly unit radius, rebuilt only after one of its properties changed
 * and then scaled, turned and moved for each knob.
 */
#include "CustomLookAndFeel.h"

#include <cmath>

//==============================================================================
void DentedOutline::setDentProperty (const juce::String& name, float value)
{
    // Names are matched exactly, including the spelling "dentAsimmetry"; an unknown name changes
    // no value.
    if (name == "radiusScale")
        radiusScale = value;
    else if (name == "numberOfDents")
        numberOfDents = value;
    else if (name == "dentOffset")
        dentOffset = value;
    else if (name == "dentShape")
        dentShape = value;
    else if (name == "dentThickness")
        dentThickness = value;
    else if (name == "dentAsimmetry")
        dentAsimmetry = value;

    // Only marks the path as outdated, so a series of changes costs a single rebuild at the next
    // getPath().
    dirty = true;
}

juce::Path DentedOutline::getPath()
{
    if (dirty)
        rebuild();
    return path;
}

void DentedOutline::rebuild()
{
    // The radius follows tanh of a biased sine: with a negative bias the tanh
    // saturates the troughs far more than the crests, so the lobes stay round and
    // the valleys between them turn broad and flat.
    path.clear();
    // The last point stops one step short of the full turn; closing the path draws the remaining
    // edge.
    for (int i = 0; i < pointCount; ++i)
    {
        const auto phi = (float) i / (float) pointCount * juce::MathConstants<float>::twoPi;
        // The number of dents has to be whole for the sine to arrive back at its first value after
        // a full turn; a fraction would leave a step where the outline closes.
        const auto s = std::sin (phi * numberOfDents + dentOffset);
        const auto b = std::tanh (s * dentShape + dentAsimmetry);
        // As tanh stays between -1 and 1, the radius stays between radiusScale - 2 * dentThickness
        // and radiusScale.
        const auto rho = (b - 1.0f) * dentThickness + radiusScale;
        const juce::Point<float> point (std::cos (phi) * rho, std::sin (phi) * rho);

        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    path.closeSubPath();
    dirty = false;
}

//==============================================================================
CustomLookAndFeel::CustomLookAndFeel()
{
    // With these values a crest has the radius 1.12 + 0.16 * (tanh (-0.3) - 1) = 0.91 and a valley
    // 1.12 + 0.16 * (tanh (-1.7) - 1) = 0.81, so the body stays inside the circle of radius
    // bodyScale * r.
    dentedOutline.setDentProperty ("radiusScale", 1.12f);
    dentedOutline.setDentProperty ("numberOfDents", 7.0f);
    dentedOutline.setDentProperty ("dentOffset", 0.0f);
    dentedOutline.setDentProperty ("dentShape", 0.7f);
    dentedOutline.setDentProperty ("dentThickness", 0.16f);
    dentedOutline.setDentProperty ("dentAsimmetry", -1.0f);
}

void CustomLookAndFeel::setScaleMarks (int count, float width, float length, juce::Colour colour)
{
    markCount = count;
    markWidth = width;
    markLength = length;
    markColour = colour;
    // The marks take their length from the square that holds the skirt; without marks the square
    // gets that room back.
    knobInset = count != 0 ? length : 0.0f;
}

void CustomLookAndFeel::setSkirt (juce::Colour bottomColour, juce::Colour topColour, float inset)
{
    skirtBottomColour = bottomColour;
    skirtTopColour = topColour;
    // Comes on top of knobInset, which already shrinks the square the skirt is drawn in.
    skirtInset = inset;
    skirtVisible = true;
}

void CustomLookAndFeel::setBody (juce::Colour centreColour, juce::Colour edgeColour, float scale)
{
    bodyCentreColour = centreColour;
    bodyEdgeColour = edgeColour;
    // A fraction of the knob's full radius, so the scale marks do not change the body's size.
    bodyScale = scale;
}

void CustomLookAndFeel::setPointer (juce::Colour colour, float barLength, float barWidth, float barCorner,
                                    float barStart, float dotSize, float dotDistance)
{
    // barLength, barStart and dotDistance are fractions of the knob's radius and grow with it;
    // barWidth, barCorner and dotSize are in drawing units and stay fixed.
    pointerColour = colour;
    pointerBarLength = barLength;
    pointerBarWidth = barWidth;
    pointerBarCorner = barCorner;
    pointerBarStart = barStart;
    pointerDotSize = dotSize;
    pointerDotDistance = dotDistance;
    pointerBarVisible = true;
    pointerDotVisible = true;
}

void CustomLookAndFeel::setTrack (juce::Colour colour, float width, float widthScale)
{
    trackColour = colour;
    trackWidth = width;
    trackWidthScale = widthScale;
}

void CustomLookAndFeel::setThumb (float length, float breadth)
{
    // Length runs along the slider's travel and breadth across it, whichever way the slider lies.
    thumbLength = length;
    thumbBreadth = breadth;
    thumbVisible = true;
}

void CustomLookAndFeel::setRestPosition (int position)
{
    // Compared in isDisplaced(), where anything but the minimum or maximum setting counts as the
    // middle.
    restPosition = position;
}

void CustomLookAndFeel::setThumbColours (juce::Colour light, juce::Colour dark, juce::Colour indicator,
                                         float newIndicatorScale)
{
    thumbLightColour = light;
    thumbDarkColour = dark;
    indicatorColour = indicator;
    // A fraction of the thumb's shorter side.
    indicatorScale = newIndicatorScale;
}

//==============================================================================
void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // Half the shorter side less a margin of 4: an area of 80 by 100 gives 36.
    const auto r = juce::jmin ((float) width * 0.5f, (float) height * 0.5f) - 4.0f;
    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;
    // The square around the centre that is left inside the marks: a radius of 36 and an inset of 6
    // give a side of 60.
    const auto rx = cx - r + knobInset;
    const auto ry = cy - r + knobInset;
    const auto rw = 2.0f * (r - knobInset);
    // Here sliderPos is a proportion from 0 to 1, unlike in drawLinearSlider(), where it is a
    // coordinate.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    rotary = { r, cx, cy, { rx, ry, rw, rw }, angle };

    // Scale marks: one base mark standing on the ray to 12 o'clock, turned to each
    // position of the travel. Square marks become round dots.
    if (markCount != 0)
    {
        juce::Path mark;
        // Relative to the knob's centre, with negative y pointing up. For an area of 100 by 100 at
        // the origin and a length of 6, the mark runs from -44 to -38.
        const juce::Rectangle<float> markBounds (-markWidth * 0.5f, markLength - cy, markWidth, markLength);
        if (markWidth == markLength)
            mark.addEllipse (markBounds);
        else
            mark.addRoundedRectangle (markBounds, markWidth * 0.5f);

        g.setColour (markColour);
        for (int i = 0; i < markCount; ++i)
        {
            // A single mark sits in the middle of the travel, which also avoids dividing by zero;
            // of 11 marks, number 5 lands there.
            const auto fraction = markCount == 1 ? 0.5f : (float) i / (float) (markCount - 1);
            const auto markAngle = rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * fraction;
            g.fillPath (mark, juce::AffineTransform::rotation (markAngle).translated (cx, cy));
        }
    }

    // Skirt: a disc lit from above, with a dark lower and a pale upper rim.
    if (skirtVisible)
    {
        const auto s = skirtInset;
        const juce::Rectangle<float> disc (rx + s, ry + s, rw - 2.0f * s, rw - 2.0f * s);
        const juce::Point<float> bottom (rx + s, ry + rw - s), top (rx + s, ry + s);

        g.setGradientFill (juce::ColourGradient (skirtBottomColour, bottom, skirtTopColour, top, false));
        g.fillEllipse (disc);
        g.setGradientFill (
            juce::ColourGradient (juce::Colour (0x7f000000), bottom, juce::Colour (0x4fffffff), top, false));
        g.drawEllipse (disc, 1.0f);
    }

    // Body: the fluted outline, turning with the knob.
    const auto bodyRadius = bodyScale * r;
    const auto body = dentedOutline.getPath();
    // The order matters: the outline is scaled and turned about its own origin before it moves to
    // the knob's centre.
    const auto bodyTransform = juce::AffineTransform::scale (bodyRadius).rotated (angle).translated (cx, cy);

    // The transform applies to the path and not to the gradient, so the light stays in place while
    // the flutes turn.
    g.setGradientFill (juce::ColourGradient (bodyCentreColour, rx + r, ry + 2.0f * (r - bodyRadius), bodyEdgeColour,
                                             rx + r, ry + bodyScale * rw, true));
    g.fillPath (body, bodyTransform);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x7f000000), rx, ry + bodyScale * rw,
                                             juce::Colour (0x4fffffff), rx, ry, false));
    // The transform acts on the outline's points before stroking, so the line's thickness does not
    // grow with the knob.
    g.strokePath (body, juce::PathStrokeType (dentedOutline.outlineThickness), bodyTransform);

    // Pointer: a bar towards the rim and a dot beyond it.
    if (pointerBarVisible || pointerDotVisible)
    {
        // Built pointing to 12 o'clock around the origin, then turned by the knob's angle. With a
        // radius of 40, a start of 0.8 and a length of 0.5, the bar reaches from 32 down to 12
        // units from the centre.
        juce::Path pointer;
        if (pointerBarVisible)
            pointer.addRoundedRectangle (-pointerBarWidth * 0.5f, -r * pointerBarStart, pointerBarWidth,
                                         r * pointerBarLength, pointerBarCorner);
        // The distance is that of the dot's outer edge, not of its middle.
        if (pointerDotVisible)
            pointer.addEllipse (-pointerDotSize * 0.5f, -r * pointerDotDistance, pointerDotSize, pointerDotSize);

        g.setGradientFill (juce::ColourGradient (pointerColour.brighter (0.1f), rx, ry + rw,
                                                 pointerColour.brighter (0.9f), rx, ry, false));
        g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
    }
}

//==============================================================================
bool CustomLookAndFeel::isDisplaced (const juce::Slider& slider) const
{
    const auto value = slider.getValue();
    switch (restPosition)
    {
        // The ends are compared without tolerance: any departure counts.
        case restAtMinimum: return value != slider.getMinimum();
        case restAtMaximum: return value != slider.getMaximum();
        default:
        {
            // A continuous slider reports an interval of 0; the lower bound keeps the divisions
            // below valid.
            const auto q = juce::jmax (1.0e-5, slider.getInterval());
            const auto middle = (slider.getMinimum() + slider.getMaximum()) * 0.5;
            // Both values are compared in whole steps. With a step of 0.1 and a middle of 0, a
            // value of 0.04 rounds to step 0 and is at rest, while 0.06 rounds to step 1 and is
            // displaced. The middle is that of the values, which on a skewed slider is not the
            // middle of the travel.
            return std::round (value / q) != std::round (middle / q);
        }
    }
}

void CustomLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The two- and three-value styles affect only the orientation: their extra positions are
    // ignored and a single thumb is drawn.
    const auto horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar ||
                            style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    // Serves both as the corner radius and as the overhang at each end. With a scale of 1 it is
    // half the track's width, so the ends are semicircles centred on the limits of the travel.
    const auto h = trackWidth * trackWidthScale * 0.5f;

    juce::Rectangle<float> track, thumb;
    if (horizontal)
    {
        const auto cy = (float) y + (float) height * 0.5f;
        track = { (float) x - h, cy - trackWidth * 0.5f, (float) width + 2.0f * h, trackWidth };
        thumb = { sliderPos - thumbLength * 0.5f, cy - thumbBreadth * 0.5f, thumbLength, thumbBreadth };
    }
    else
    {
        const auto cx = (float) x + (float) width * 0.5f;
        track = { cx - trackWidth * 0.5f, (float) y - h, trackWidth, (float) height + 2.0f * h };
        // Length and breadth trade places here, as the travel is vertical.
        thumb = { cx - thumbBreadth * 0.5f, sliderPos - thumbLength * 0.5f, thumbBreadth, thumbLength };
    }
    // Stored before the return below, so the geometry is updated even when no thumb is drawn.
    linear = { horizontal, h, track, thumb };

    // Track: a dark slot, shaded darker at its top edge and paler at its bottom.
    g.setColour (trackColour);
    g.fillRoundedRectangle (track, h);
    g.setGradientFill (juce::ColourGradient (juce::Colour (horizontal ? 0x35000000u : 0x15000000u), track.getTopLeft(),
                                             juce::Colour (0x35ffffff), track.getBottomLeft(), false));
    g.drawRoundedRectangle (track, h, horizontal ? 2.0f : 1.0f);

    if (! thumbVisible)
        return;

    // Corners and indicator are sized from the shorter side, so they look the same in both
    // orientations.
    const auto m = juce::jmin (thumb.getWidth(), thumb.getHeight());
    const auto tx = thumb.getCentreX();
    const auto ty = thumb.getCentreY();
    // The radial gradients start a quarter of the way down the thumb and end at its lower edge,
    // which makes the light seem to come from above.
    const juce::Point<float> highlight (tx, thumb.getY() + thumb.getHeight() * 0.25f), shade (tx, thumb.getBottom());

    g.setGradientFill (juce::ColourGradient (thumbLightColour.brighter (0.1f), highlight,
                                             thumbDarkColour.brighter (0.1f), shade, true));
    g.fillRoundedRectangle (thumb, m * 0.25f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x35ffffff), thumb.getTopRight(), juce::Colour (0x35000000),
                                             thumb.getBottomRight(), false));
    g.drawRoundedRectangle (thumb, m * 0.25f, 1.2f);

    // The indicator lights at the rest position and goes dark away from it.
    const auto displaced = isDisplaced (slider);
    const auto inner = displaced ? juce::Colour (0xff263238) : indicatorColour.brighter (0.2f);
    const auto outer = displaced ? juce::Colour (0xff181f22) : indicatorColour;
    const auto diameter = m * indicatorScale;
    const auto indicator = juce::Rectangle<float> (diameter, diameter).withCentre ({ tx, ty });

    g.setGradientFill (juce::ColourGradient (inner, highlight, outer, shade, true));
    g.fillEllipse (indicator);
    // The cast selects the overload that takes alpha as a byte, since a plain integer would be
    // ambiguous with the float one; 0x40 is about a quarter of full opacity.
    g.setGradientFill (juce::ColourGradient (inner.withAlpha ((juce::uint8) 0x40), highlight,
                                             outer.withAlpha ((juce::uint8) 0x40), shade, true));
    g.drawEllipse (indicator, 1.2f);
}
