#include "KnobHandling.h"

#include <cmath>
#include <optional>

namespace suite
{
WheelStep WheelStep::defaultFor (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    if (range.interval > 0.0f && (range.end - range.start) / range.interval <= 100.0f)
        return units (range.interval);
    return proportion (0.02);
}

KnobHandling::KnobHandling (juce::Slider& s, juce::RangedAudioParameter& p)
    : KnobHandling (s, p, WheelStep::defaultFor (p))
{
}

// The circular gesture made relative: a transparent cover over the knob (not its text
// box) takes the mouse from the slider and turns the value by the angle the pointer
// travels round the knob's centre, a tenth of it with Shift or Ctrl held at the press.
// Double-click and Alt-click reset, as on the slider; the wheel is the handling's.
class KnobHandling::CircularGesture final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit CircularGesture (KnobHandling& h) : handling (h)
    {
        setInterceptsMouseClicks (true, false);
        h.slider.addAndMakeVisible (this);
        place();
    }

    void place()
    {
        auto& slider = handling.slider;
        setBounds (slider.getLookAndFeel().getSliderLayout (slider).sliderBounds);
    }

    void parentSizeChanged() override { place(); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        auto& slider = handling.slider;
        if (! slider.isEnabled())
            return;
        if (e.mods.isAltDown() && slider.isDoubleClickReturnEnabled())
            return reset();
        fine = e.mods.isShiftDown() || e.mods.isCtrlDown();
        lastAngle = angleOf (e.position);
        handling.parameter.beginChangeGesture();
        dragging = true;
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! dragging)
            return;
        const auto angle = angleOf (e.position);
        if (! angle || ! lastAngle)
        {
            lastAngle = angle;
            return;
        }
        // The shorter way round, so crossing the top does not jump a turn.
        auto travelled = *angle - *lastAngle;
        travelled -= juce::MathConstants<double>::twoPi * std::round (travelled / juce::MathConstants<double>::twoPi);
        lastAngle = angle;

        auto& slider = handling.slider;
        const auto params = slider.getRotaryParameters();
        const auto span = (double) (params.endAngleRadians - params.startAngleRadians);
        const auto proportion =
            slider.valueToProportionOfLength (slider.getValue()) + travelled / span / (fine ? fineRatio : 1.0);
        slider.setValue (slider.proportionOfLengthToValue (juce::jlimit (0.0, 1.0, proportion)),
                         juce::sendNotificationSync);
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        if (dragging)
            handling.parameter.endChangeGesture();
        dragging = false;
    }

    void mouseDoubleClick (const juce::MouseEvent&) override
    {
        if (handling.slider.isDoubleClickReturnEnabled())
            reset();
    }

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        handling.mouseWheelMove (e, wheel);
    }

private:
    // The pointer's angle round the knob's centre, clockwise from the top; none near
    // the centre, where it means nothing.
    std::optional<double> angleOf (juce::Point<float> position) const
    {
        const auto offset = position - getLocalBounds().getCentre().toFloat();
        if (offset.getDistanceFromOrigin() < 5.0f)
            return std::nullopt;
        return std::atan2 ((double) offset.x, (double) -offset.y);
    }

    void reset()
    {
        auto& slider = handling.slider;
        handling.parameter.beginChangeGesture();
        slider.setValue (slider.getDoubleClickReturnValue(), juce::sendNotificationSync);
        handling.parameter.endChangeGesture();
    }

    KnobHandling& handling;
    std::optional<double> lastAngle;
    bool fine = false, dragging = false;
};

KnobHandling::KnobHandling (juce::Slider& s, juce::RangedAudioParameter& p, WheelStep wheelStep)
    : slider (s), parameter (p), step (wheelStep), rotarySensitivity (s.getMouseDragSensitivity())
{
    if (slider.getSliderStyle() == juce::Slider::Rotary)
        circular = std::make_unique<CircularGesture> (*this);
    if (isLinear())
        slider.setSliderSnapsToMousePosition (false);

    // Ctrl is ours (fine), not the framework's speed-dependent mode.
    slider.setVelocityModeParameters (1.0, 1, 0.0, false);
    slider.setScrollWheelEnabled (false);
    slider.addMouseListener (this, false);
    slider.addListener (this);
    sliderValueChanged (&slider);
}

KnobHandling::~KnobHandling()
{
    circular = nullptr;
    slider.removeListener (this);
    slider.removeMouseListener (this);
}

bool KnobHandling::isLinear() const
{
    switch (slider.getSliderStyle())
    {
        case juce::Slider::LinearHorizontal:
        case juce::Slider::LinearVertical:
        case juce::Slider::LinearBar:
        case juce::Slider::LinearBarVertical: return true;
        default: return false;
    }
}

int KnobHandling::normalSensitivity() const
{
    // A bar follows the pointer: its whole range over its own length.
    if (isLinear())
        return juce::jmax (1, slider.isHorizontal() ? slider.getWidth() : slider.getHeight());
    return rotarySensitivity;
}

// The slider has taken the press (and changed nothing, since it no longer snaps to
// the pointer); its drags read the sensitivity as they come.
void KnobHandling::mouseDown (const juce::MouseEvent& e)
{
    const auto fine = e.mods.isShiftDown() || e.mods.isCtrlDown();
    slider.setMouseDragSensitivity (juce::roundToInt (normalSensitivity() * (fine ? fineRatio : 1.0)));
}

void KnobHandling::mouseUp (const juce::MouseEvent&)
{
    slider.setMouseDragSensitivity (normalSensitivity());
}

void KnobHandling::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! slider.isEnabled())
        return;

    auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;
    wheelRemainder += delta / notch;
    const auto notches = std::trunc (wheelRemainder);
    wheelRemainder -= notches;
    if (notches == 0.0f)
        return;

    const auto fine = e.mods.isShiftDown() ? fineRatio : 1.0;
    const auto amount = (double) notches * step.amount / fine;
    const auto& range = parameter.getNormalisableRange();
    double target;
    if (step.kind == WheelStep::Kind::ratio)
    {
        target = slider.getValue() * std::pow (step.amount, (double) notches / fine);
    }
    else if (step.kind == WheelStep::Kind::units)
    {
        // A step finer than the parameter's own moves it by its own.
        const auto minimum = (double) range.interval;
        target = slider.getValue() + (std::abs (amount) < minimum ? std::copysign (minimum, amount) : amount);
    }
    else
    {
        const auto proportion = (double) range.convertTo0to1 ((float) slider.getValue()) + amount;
        target = range.convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, proportion));
    }

    parameter.beginChangeGesture();
    slider.setValue (juce::jlimit ((double) range.start, (double) range.end, target), juce::sendNotificationSync);
    parameter.endChangeGesture();
}

juce::String KnobHandling::tooltipText() const
{
    auto value = parameter.getText (parameter.convertTo0to1 ((float) slider.getValue()), 32);
    if (const auto label = parameter.getLabel(); label.isNotEmpty() && ! value.endsWith (label))
        value << " " << label;
    return parameter.getName (64) + ": " + value + "\nDouble-click to reset; Shift-drag or Shift-wheel for fine steps";
}

void KnobHandling::sliderValueChanged (juce::Slider*)
{
    slider.setTooltip (tooltipText());
    if (circular != nullptr)
        circular->setTooltip (slider.getTooltip());
}

void EditorKnobs::add (juce::Slider& slider, juce::RangedAudioParameter* parameter)
{
    jassert (parameter != nullptr);
    handlings.push_back (std::make_unique<KnobHandling> (slider, *parameter));
}

void EditorKnobs::add (juce::Slider& slider, juce::RangedAudioParameter* parameter, WheelStep step)
{
    jassert (parameter != nullptr);
    handlings.push_back (std::make_unique<KnobHandling> (slider, *parameter, step));
}
} // namespace suite
