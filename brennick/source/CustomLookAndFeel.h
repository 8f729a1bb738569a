#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The closed outline of a fluted knob, in units of the knob body's radius around
// the origin: a circle whose radius follows a saturated sine, giving rounded lobes
// between broad, shallow valleys. The path is rebuilt on the first request after a
// property changes and reused until the next change.
class DentedOutline
{
public:
    // Stores `value` in the property named "radiusScale", "numberOfDents",
    // "dentOffset", "dentShape", "dentThickness" or "dentAsimmetry"; any name marks
    // the outline for rebuilding, a name that matches none included.
    void setDentProperty (const juce::String& name, float value);

    // A copy of the outline, rebuilt first when a property changed since the last.
    juce::Path getPath();

    bool needsRebuild() const noexcept { return dirty; }

    float outlineThickness = 1.0f; // stroke width when the knob is drawn
    int pointCount = 70;

private:
    void rebuild();

    float radiusScale = 1.12f;
    float numberOfDents = 7.0f;
    float dentOffset = 0.0f;
    float dentShape = 0.7f;
    float dentThickness = 0.16f;
    float dentAsimmetry = -1.0f;

    juce::Path path;
    bool dirty = true;
};

// Draws the amplifier's controls: rotary sliders as fluted knobs on a round skirt
// inside a scale of marks, with a bar-and-dot pointer; linear sliders as a short
// rounded track with a rectangular thumb carrying a small round indicator that
// lights when the control sits at its rest position. Every colour, size and count
// is a public setting, so one class serves both the knobs and the switches.
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    enum RestPosition
    {
        restAtMinimum = 0,
        restAtMiddle = 1,
        restAtMaximum = 2
    };

    CustomLookAndFeel();

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // Setters: each stores its arguments, and where noted shows the part it sets.
    // With marks, the knob is inset by their length to leave room for them.
    void setScaleMarks (int count, float width, float length, juce::Colour colour);
    void setSkirt (juce::Colour bottomColour, juce::Colour topColour, float inset); // shows the skirt
    void setBody (juce::Colour centreColour, juce::Colour edgeColour, float scale);
    void setPointer (juce::Colour colour, float barLength, float barWidth, float barCorner, float barStart,
                     float dotSize, float dotDistance); // shows bar and dot
    void setTrack (juce::Colour colour, float width, float widthScale);
    void setThumb (float length, float breadth); // shows the thumb
    void setRestPosition (int position);
    void setThumbColours (juce::Colour light, juce::Colour dark, juce::Colour indicator, float indicatorScale);

    // True when a linear slider's value is away from the rest position.
    bool isDisplaced (const juce::Slider& slider) const;

    // Rotary scale
    int markCount = 11;
    float markWidth = 2.5f;
    float markLength = 5.0f;
    juce::Colour markColour { 0xff8e989b };
    float knobInset = 5.0f;

    // Rotary skirt
    bool skirtVisible = true;
    float skirtInset = 0.0f;
    juce::Colour skirtBottomColour { 0xff181f22 };
    juce::Colour skirtTopColour { 0xff263238 };

    // Rotary body
    float bodyScale = 0.8f;
    juce::Colour bodyCentreColour { 0xff39444a };
    juce::Colour bodyEdgeColour { 0xff2d3336 };
    DentedOutline dentedOutline;

    // Rotary pointer; lengths and distances are fractions of the radius, widths and
    // sizes pixels.
    juce::Colour pointerColour { 0xff8e989b };
    float pointerBarLength = 0.3f;
    float pointerBarWidth = 3.0f;
    float pointerBarCorner = 2.0f;
    float pointerBarStart = 0.65f;
    float pointerDotSize = 4.0f;
    float pointerDotDistance = 0.85f;
    bool pointerBarVisible = true;
    bool pointerDotVisible = true;

    // Linear track
    juce::Colour trackColour { 0xff181f22 };
    float trackWidth = 6.0f;
    float trackWidthScale = 1.0f;

    // Linear thumb; its length runs along the track
    float thumbLength = 16.0f;
    float thumbBreadth = 16.0f;
    bool thumbVisible = true;
    int restPosition = restAtMinimum;
    juce::Colour thumbLightColour { 0xff4b5354 };
    juce::Colour thumbDarkColour { 0xff384143 };
    juce::Colour indicatorColour { 0xffd0ebff };
    float indicatorScale = 0.35f;

    // Geometry of the last knob drawn.
    struct RotaryGeometry
    {
        float radius = 0.0f, centreX = 0.0f, centreY = 0.0f;
        juce::Rectangle<float> knob; // rx, ry, rw × rw
        float angle = 0.0f;
    };

    // Geometry of the last linear slider drawn.
    struct LinearGeometry
    {
        bool horizontal = false;
        float halfTrackWidth = 0.0f;
        juce::Rectangle<float> track, thumb;
    };

    const RotaryGeometry& getLastRotary() const noexcept { return rotary; }
    const LinearGeometry& getLastLinear() const noexcept { return linear; }

private:
    RotaryGeometry rotary;
    LinearGeometry linear;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};
