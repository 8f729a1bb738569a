#include "MyLookAndFeel.h"

#include "SiltaneBinaryData.h"

MyLookAndFeel::MyLookAndFeel()
{
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xb0000000));
}

void MyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto radius = (float) juce::jmin (width, height) * 0.5f * 0.8f - 0.75f;
    const auto centreX = (float) x + (float) width * 0.5f;
    const auto centreY = (float) y + (float) height * 0.5f;
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // A short bar from the rim a third of the way in, dark at the lower left.
    juce::Path pointer;
    pointer.addRectangle (-1.0f, -radius, 2.0f, 0.33f * radius);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));

    g.setGradientFill (juce::ColourGradient (darkColour, centreX - radius, centreY + radius, lightColour,
                                             centreX + radius, centreY - radius, false));
    g.fillPath (pointer);
}

void MyLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int y, int, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&)
{
    const auto size = (float) height * 0.33f;
    const auto centre = (float) y + (float) height * 0.5f;
    const auto across = sliderPos + maxSliderPos - minSliderPos;

    if (! cutHandleMode)
    {
        // A dot hanging just below the track's line.
        g.setColour (darkColour.darker (0.8f));
        g.fillEllipse (juce::Rectangle<float> (-size / 2.0f, centre, size, size).translated (across, 0.0f));
        return;
    }

    juce::Path flag;
    if (startHandle)
        flag.addTriangle (0.0f, centre, size / 2.0f, centre, 0.0f, centre + size / 2.0f);
    else
        flag.addTriangle (0.0f, centre, 0.0f, centre - size / 2.0f, -size / 2.0f, centre);

    g.setColour (darkColour);
    g.fillPath (flag, juce::AffineTransform::translation (across, 0.0f));
}

void MyLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float, float, float, float, bool ticked,
                                 bool, bool shouldDrawButtonAsHighlighted, bool)
{
    // Dimmed until the mouse is over the lamp or it is lit. One alpha change per
    // state change: setting it twice on every paint would ask for another repaint
    // each time, for as long as the mouse stays there.
    component.setAlpha (ticked || shouldDrawButtonAsHighlighted ? 1.0f : tickBoxAlpha);

    const auto lamp = ticked ? juce::ImageCache::getFromMemory (SiltaneBinaryData::tinyButtonDown_png,
                                                                SiltaneBinaryData::tinyButtonDown_pngSize)
                             : juce::ImageCache::getFromMemory (SiltaneBinaryData::tinyButton_png,
                                                                SiltaneBinaryData::tinyButton_pngSize);
    g.drawImage (lamp, component.getLocalBounds().toFloat());
}
