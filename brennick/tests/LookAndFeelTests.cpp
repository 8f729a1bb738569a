// The knob and switch drawing: the fluted outline, the scale marks, the pointer and
// the switch's rest indicator, checked on rendered pixels.

#include "CustomLookAndFeel.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace
{
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

// The radius of every point of the outline, in path order.
std::vector<float> radii (const juce::Path& path)
{
    std::vector<float> result;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            result.push_back (std::hypot (it.x1, it.y1));
    return result;
}

// Crests of the radius around the closed outline.
int countLobes (const std::vector<float>& r)
{
    const auto n = r.size();
    int lobes = 0;
    for (size_t i = 0; i < n; ++i)
        if (r[i] > r[(i + n - 1) % n] && r[i] >= r[(i + 1) % n])
            ++lobes;
    return lobes;
}

// A knob drawn as the editor draws one: a 106 × 102 slider area on black.
constexpr int knobWidth = 106, knobHeight = 102;
constexpr float knobCentreX = 53.0f, knobCentreY = 51.0f;

juce::Image drawKnob (CustomLookAndFeel& look, float position)
{
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    juce::Image image (juce::Image::RGB, knobWidth, knobHeight, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    look.drawRotarySlider (g, 0, 0, knobWidth, knobHeight, position, startAngle, endAngle, slider);
    return image;
}

bool isRed (juce::Colour c)
{
    return c.getRed() > 120 && c.getGreen() < 60 && c.getBlue() < 60;
}
bool isGreen (juce::Colour c)
{
    return c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 60;
}

// The pixels of `image` that pass `matches`.
std::vector<juce::Point<int>> pixelsWhere (const juce::Image& image, std::function<bool (juce::Colour)> matches)
{
    std::vector<juce::Point<int>> found;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (matches (image.getPixelAt (x, y)))
                found.push_back ({ x, y });
    return found;
}

float distanceFromKnobCentre (juce::Point<int> p)
{
    return std::hypot ((float) p.x + 0.5f - knobCentreX, (float) p.y + 0.5f - knobCentreY);
}
} // namespace

//==============================================================================
TEST (BrennickDentedOutline, SevenLobesBetweenTheExpectedRadii)
{
    DentedOutline outline;
    EXPECT_TRUE (outline.needsRebuild());

    const auto r = radii (outline.getPath());
    EXPECT_FALSE (outline.needsRebuild());
    ASSERT_EQ (r.size(), 70u);
    EXPECT_EQ (countLobes (r), 7);

    // Ten points per lobe put the points nearest a crest or a valley floor where
    // the sine is ±sin(0.4π): 0.908 and 0.813 of the body radius (the curve itself
    // reaches 0.913 and 0.810).
    const auto radiusAt = [] (float s) { return (std::tanh (s * 0.7f - 1.0f) - 1.0f) * 0.16f + 1.12f; };
    const auto nearestCrest = std::sin (0.4f * juce::MathConstants<float>::pi);
    const auto [lowest, highest] = std::minmax_element (r.begin(), r.end());
    EXPECT_NEAR (*highest, radiusAt (nearestCrest), 1.0e-5f);
    EXPECT_NEAR (*lowest, radiusAt (-nearestCrest), 1.0e-5f);

    // The valleys are broad: more of the outline lies near the floor than near the crest.
    const auto middle = (*lowest + *highest) * 0.5f;
    EXPECT_GT (std::count_if (r.begin(), r.end(), [middle] (float v) { return v < middle; }), 40);
}

TEST (BrennickDentedOutline, SetDentPropertyRebuildsThePath)
{
    DentedOutline outline;
    const auto before = outline.getPath();

    outline.setDentProperty ("numberOfDents", 3.0f);
    EXPECT_TRUE (outline.needsRebuild());
    EXPECT_EQ (countLobes (radii (outline.getPath())), 3);
    EXPECT_FALSE (outline.needsRebuild());

    // A name that matches no property changes nothing, but the path is still
    // marked for rebuilding, and rebuilt alike.
    const auto threeLobes = outline.getPath();
    outline.setDentProperty ("dentDepth", 0.5f);
    EXPECT_TRUE (outline.needsRebuild());
    EXPECT_EQ (outline.getPath(), threeLobes);
    EXPECT_NE (threeLobes, before);

    // The offset turns the lobes: a quarter turn of the sine puts a crest on the
    // first point, which otherwise sits halfway up a flank.
    outline.setDentProperty ("numberOfDents", 7.0f);
    EXPECT_LT (radii (outline.getPath()).front(), 0.9f);
    outline.setDentProperty ("dentOffset", juce::MathConstants<float>::halfPi);
    const auto turned = radii (outline.getPath());
    EXPECT_FLOAT_EQ (turned.front(), *std::max_element (turned.begin(), turned.end()));
}

TEST (BrennickDentedOutline, LookAndFeelStartsFromTheDefaultShape)
{
    CustomLookAndFeel look;
    DentedOutline fresh;
    EXPECT_EQ (look.dentedOutline.getPath(), fresh.getPath());
    EXPECT_EQ (look.markCount, 11);
    EXPECT_FLOAT_EQ (look.knobInset, 5.0f);
    EXPECT_EQ (look.restPosition, CustomLookAndFeel::restAtMinimum);
    EXPECT_EQ (look.indicatorColour.getARGB(), 0xffd0ebffu);
}

//==============================================================================
TEST (BrennickKnob, ScaleMarksCountZeroAndOne)
{
    CustomLookAndFeel look;

    // No marks: none drawn, and the knob takes the room they would have had.
    look.setScaleMarks (0, 3.0f, 5.0f, juce::Colours::red);
    EXPECT_FLOAT_EQ (look.knobInset, 0.0f);
    EXPECT_TRUE (pixelsWhere (drawKnob (look, 0.5f), isRed).empty());
    EXPECT_FLOAT_EQ (look.getLastRotary().knob.getWidth(), 94.0f) << "2 × (47 - 0)";

    // One mark: in the middle of the travel, at 12 o'clock, between 41 and 46
    // pixels from the centre (the part beyond the skirt's 42 pixels shows).
    look.setScaleMarks (1, 3.0f, 5.0f, juce::Colours::red);
    EXPECT_FLOAT_EQ (look.knobInset, 5.0f);
    const auto mark = pixelsWhere (drawKnob (look, 0.0f), isRed);
    ASSERT_GT (mark.size(), 6u);
    for (const auto& p : mark)
    {
        EXPECT_NEAR ((float) p.x + 0.5f, knobCentreX, 2.0f);
        EXPECT_LT ((float) p.y, knobCentreY);
        EXPECT_GE (distanceFromKnobCentre (p), 41.0f);
        EXPECT_LE (distanceFromKnobCentre (p), 47.0f);
    }

    // Eleven marks spread over the travel: the first at about 7 o'clock, the last
    // at about 5 o'clock, mirror images of each other.
    look.setScaleMarks (11, 3.0f, 5.0f, juce::Colours::red);
    const auto eleven = drawKnob (look, 0.0f);
    const auto firstMark =
        juce::Point<float> (knobCentreX, knobCentreY).getPointOnCircumference (43.5f, startAngle).toInt();
    const auto lastMark =
        juce::Point<float> (knobCentreX, knobCentreY).getPointOnCircumference (43.5f, endAngle).toInt();
    EXPECT_TRUE (isRed (eleven.getPixelAt (firstMark.x, firstMark.y)));
    EXPECT_TRUE (isRed (eleven.getPixelAt (lastMark.x, lastMark.y)));
    EXPECT_FALSE (isRed (eleven.getPixelAt (juce::roundToInt (knobCentreX), knobHeight - 4))) << "the gap at 6 o'clock";
}

TEST (BrennickKnob, EqualWidthAndLengthDrawRoundDots)
{
    // Only the mark on an empty field: no skirt, a small body, no pointer.
    CustomLookAndFeel look;
    look.skirtVisible = false;
    look.pointerBarVisible = look.pointerDotVisible = false;
    look.bodyScale = 0.2f;

    struct Case
    {
        float width, length;
        bool round;
    };
    for (const auto& c : { Case { 12.0f, 12.0f, true }, Case { 4.0f, 12.0f, false } })
    {
        SCOPED_TRACE (c.width);
        look.setScaleMarks (1, c.width, c.length, juce::Colours::red);
        const auto image = drawKnob (look, 0.0f);

        // The mark's box: centred on x, from length - cy to 2 × length - cy above
        // the centre.
        const auto box = juce::Rectangle<float> (knobCentreX - c.width / 2, c.length, c.width, c.length);
        const auto around = box.expanded (2.0f).toNearestInt();
        double coverage = 0.0;
        for (int y = around.getY(); y < around.getBottom(); ++y)
            for (int x = around.getX(); x < around.getRight(); ++x)
                coverage += image.getPixelAt (x, y).getFloatRed();

        const auto boxArea = (double) (c.width * c.length);
        if (c.round)
        {
            // A disc fills π/4 of its square, and its corners stay empty.
            EXPECT_NEAR (coverage / boxArea, juce::MathConstants<double>::pi / 4.0, 0.04);
            EXPECT_FALSE (isRed (image.getPixelAt ((int) box.getX(), (int) box.getY())));
            EXPECT_FALSE (isRed (image.getPixelAt ((int) box.getRight() - 1, (int) box.getBottom() - 1)));
            EXPECT_TRUE (isRed (image.getPixelAt ((int) box.getCentreX(), (int) box.getCentreY())));
        }
        else
        {
            // A bar with round ends fills most of its box.
            EXPECT_GT (coverage / boxArea, 0.85);
        }
    }
}

TEST (BrennickKnob, PointerAtTheEndsOfTheTravel)
{
    // The editor's knob look, with a green pointer to find it by.
    CustomLookAndFeel look;
    look.setScaleMarks (11, 3.0f, 5.0f, juce::Colour (0xff8e989b));
    look.setPointer (juce::Colours::lime, 0.3f, 3.0f, 2.0f, 0.65f, 4.0f, 0.85f);

    struct Case
    {
        float position, angle;
    };
    for (const auto& c :
         { Case { 0.0f, startAngle }, Case { 1.0f, endAngle }, Case { 0.5f, juce::MathConstants<float>::twoPi } })
    {
        SCOPED_TRACE (c.position);
        const auto image = drawKnob (look, c.position);
        EXPECT_NEAR (look.getLastRotary().angle, c.angle, 1.0e-5f);

        // R = 47: the dot's middle at 38 pixels from the centre, the bar from 30.6
        // to 16.5 pixels, all on the ray at the knob's angle, and nothing on the
        // mirrored ray.
        const juce::Point<float> centre (knobCentreX, knobCentreY);
        for (const auto distance : { 38.0f, 28.0f, 23.5f, 18.0f })
        {
            const auto on = centre.getPointOnCircumference (distance, c.angle);
            const auto mirrored = centre.getPointOnCircumference (distance, -c.angle);
            EXPECT_TRUE (isGreen (image.getPixelAt ((int) on.x, (int) on.y))) << distance;
            if (c.position != 0.5f)
                EXPECT_FALSE (isGreen (image.getPixelAt ((int) mirrored.x, (int) mirrored.y))) << distance;
        }

        // Between the bar and the dot the body shows.
        const auto gap = centre.getPointOnCircumference (33.5f, c.angle);
        EXPECT_FALSE (isGreen (image.getPixelAt ((int) gap.x, (int) gap.y)));
    }
}

//==============================================================================
namespace
{
// A switch as the editor's: a 48 × 44 vertical slider area, thumb 19 along and 14
// across, resting at its maximum.
struct SwitchFixture
{
    SwitchFixture (double minimum, double maximum, double interval, int rest)
    {
        look.setThumb (19.0f, 14.0f);
        look.setRestPosition (rest);
        slider.setRange (minimum, maximum, interval);
        slider.setLookAndFeel (&look);
        slider.setBounds (0, 0, 48, 44);
    }

    ~SwitchFixture() { slider.setLookAndFeel (nullptr); }

    // The colour in the middle of the thumb, where the indicator sits.
    juce::Colour indicatorAt (double value)
    {
        slider.setValue (value, juce::dontSendNotification);
        const auto image = slider.createComponentSnapshot (slider.getLocalBounds());
        const auto centre = look.getLastLinear().thumb.getCentre().toInt();
        return image.getPixelAt (centre.x, centre.y);
    }

    CustomLookAndFeel look;
    juce::Slider slider { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
};

bool isLit (juce::Colour c)
{
    return c.getBlue() > 220 && c.getRed() > 180;
}
bool isDark (juce::Colour c)
{
    return c.getBrightness() < 0.2f;
}
} // namespace

TEST (BrennickSwitch, IndicatorLitAtTheRestPosition)
{
    SwitchFixture f (0.0, 1.0, 1.0, CustomLookAndFeel::restAtMaximum);

    EXPECT_TRUE (isLit (f.indicatorAt (1.0))) << "up, at rest: glows pale blue";
    const auto up = f.look.getLastLinear().thumb;
    EXPECT_TRUE (isDark (f.indicatorAt (0.0))) << "down: dark";
    const auto down = f.look.getLastLinear().thumb;

    // The thumb is 14 across and 19 along the track, and it moves down with the value.
    EXPECT_FLOAT_EQ (up.getWidth(), 14.0f);
    EXPECT_FLOAT_EQ (up.getHeight(), 19.0f);
    EXPECT_GT (down.getY(), up.getY());
    EXPECT_FALSE (f.look.getLastLinear().horizontal);
    EXPECT_FLOAT_EQ (f.look.getLastLinear().track.getWidth(), 6.0f);

    // Hidden, the thumb leaves the track alone.
    f.look.thumbVisible = false;
    EXPECT_TRUE (isDark (f.indicatorAt (1.0)));
}

TEST (BrennickSwitch, RestPositionsMinimumMiddleAndMaximum)
{
    struct Case
    {
        int rest;
        double minimum, maximum, interval, value;
        bool displaced;
    };

    const Case cases[] {
        { CustomLookAndFeel::restAtMinimum, 0.0, 1.0, 1.0, 0.0, false },
        { CustomLookAndFeel::restAtMinimum, 0.0, 1.0, 1.0, 1.0, true },
        { CustomLookAndFeel::restAtMaximum, 0.0, 1.0, 1.0, 1.0, false },
        { CustomLookAndFeel::restAtMaximum, -1.0, 1.0, 0.001, 0.999, true },
        // The middle is compared in steps of the interval.
        { CustomLookAndFeel::restAtMiddle, -1.0, 1.0, 0.001, 0.0, false },
        { CustomLookAndFeel::restAtMiddle, -1.0, 1.0, 0.001, 0.001, true },
        { CustomLookAndFeel::restAtMiddle, 0.0, 10.0, 0.5, 5.0, false },
        { CustomLookAndFeel::restAtMiddle, 0.0, 10.0, 0.5, 5.5, true },
        // With no interval, within 10^-5 of the middle is at rest.
        { CustomLookAndFeel::restAtMiddle, -1.0, 1.0, 0.0, 0.000004, false },
        { CustomLookAndFeel::restAtMiddle, -1.0, 1.0, 0.0, 0.00002, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rest " << c.rest << ", value " << c.value);
        SwitchFixture f (c.minimum, c.maximum, c.interval, c.rest);
        const auto colour = f.indicatorAt (c.value);
        EXPECT_EQ (f.look.isDisplaced (f.slider), c.displaced);
        EXPECT_EQ (isLit (colour), ! c.displaced);
        EXPECT_EQ (isDark (colour), c.displaced);
    }
}
