// The knob handling the five editors share: sliders bound to parameters by the
// framework's attachments, given the mouse events the framework gives them (the
// slider's own handler first, then its listeners).

#include "KnobHandling.h"
#include "SilentProcessor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Supplies one parameter for each kind of range the wheel and drag tests need: two linear ones, a
// skewed one and a list of choices.
class KnobProcessor final : public suite::testing::SilentProcessor
{
public:
    // The layout function is static because it runs while this member is still being constructed.
    // The null pointer means no undo manager.
    KnobProcessor() : parameters (*this, nullptr, "KNOBS", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        using Range = juce::NormalisableRange<float>;
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        // The range spans 139 + 36 = 175 units, the factor the drag tests below use to turn a
        // share of the travel into a pitch.
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "pitch", 1 }, "Pitch",
                                                            Range (-36.0f, 139.0f, 0.001f), 45.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                            Range (-24.0f, 9.0f, 0.01f), 0.0f));
        // The interval of 0 leaves the values continuous, and the skew of 0.25 gives the low end
        // more of the travel: 1000 sits at (980 / 19980)^0.25, about 0.47.
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "cutoff", 1 }, "Cutoff",
                                                            Range (20.0f, 20000.0f, 0.0f, 0.25f), 1000.0f));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "shape", 1 }, "Shape",
                                                             juce::StringArray { "Sine", "Saw", "Square" }, 0));
        return l;
    }

    juce::AudioProcessorValueTreeState parameters;
};

// One slider bound to one parameter, handled as the editors handle theirs.
struct Knob
{
    // The id must be one from layout(), as the pointer found for it is dereferenced at once.
    Knob (const char* id, juce::Slider::SliderStyle style, std::optional<suite::WheelStep> step = {})
        : parameter (*processor.parameters.getParameter (id))
    {
        slider.setSliderStyle (style);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // A square of 100 puts the centre at (50, 50), which the circular gestures below take as
        // their pivot.
        slider.setBounds (0, 0, 100, 100);
        slider.setVisible (true);
        // The attachment comes first, so the handling is given a slider that already has the
        // parameter's range, value and double-click default.
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, id, slider);
        // Without a step the two-argument constructor is used, which leaves the choice of the
        // wheel step to the handling itself.
        handling = step ? std::make_unique<suite::KnobHandling> (slider, parameter, *step)
                        : std::make_unique<suite::KnobHandling> (slider, parameter);
    }

    // Positions are in the slider's coordinates. `downAt` has to stay the press position
    // throughout a gesture, since drags are measured from it.
    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt, int clicks = 1,
                            bool dragged = false)
    {
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 mods,
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &slider,
                 &slider,
                 juce::Time::getCurrentTime(),
                 downAt,
                 juce::Time::getCurrentTime(),
                 clicks,
                 dragged };
    }

    // A press at `from`, drags along `path` (in the slider's coordinates), a release:
    // to the component under the press, as the framework sends them (to the slider's
    // own handler, then to its listeners).
    void drag (juce::Point<float> from, const std::vector<juce::Point<float>>& path, juce::ModifierKeys mods = {})
    {
        const auto held = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        // The circular style has a cover lying over the slider, so the component under the press
        // may be a child. It is looked up once and keeps the whole gesture, even when the path
        // leaves it.
        auto* target = slider.getComponentAt (from.roundToInt());
        const auto onSlider = target == nullptr || target == &slider;
        if (onSlider)
            target = &slider;
        // Converts both the position and the press position to the target's coordinates, since a
        // cover need not share the slider's origin.
        const auto at = [&] (juce::Point<float> p, juce::ModifierKeys m, int clicks = 1, bool dragged = false)
        { return event (p, m, from, clicks, dragged).getEventRelativeTo (target); };

        target->mouseDown (at (from, held));
        // Calling a component's mouseDown directly does not notify its listeners, so the handling
        // is called by hand, after the slider. A press on a cover never touches the slider, so the
        // handling is left out then.
        if (onSlider)
            handling->mouseDown (at (from, held));
        for (const auto p : path)
            target->mouseDrag (at (p, held, 1, true));
        const auto last = path.empty() ? from : path.back();
        // An empty path makes this a plain click: the release is at the press position and is not
        // marked as dragged.
        target->mouseUp (at (last, mods, 1, ! path.empty()));
        if (onSlider)
            handling->mouseUp (at (last, mods, 1, ! path.empty()));
    }

    // A straight drag in `steps`.
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {}, int steps = 10)
    {
        std::vector<juce::Point<float>> path;
        // Starts at 1 because the press already delivers `from`; the last point has a factor of 1
        // and so lands on `to`.
        for (int i = 1; i <= steps; ++i)
            path.push_back (from + (to - from) * ((float) i / (float) steps));
        drag (from, path, mods);
    }

    void wheel (float notches, juce::ModifierKeys mods = {})
    {
        juce::MouseWheelDetails details {};
        // Scaled by the handling's own notch size, so tests count in notches, and 0.25 stands for
        // a smooth wheel's partial turn.
        details.deltaY = notches * suite::KnobHandling::notch;
        handling->mouseWheelMove (event ({ 50.0f, 50.0f }, mods, { 50.0f, 50.0f }), details);
    }

    // Reads the parameter and not the slider, so a test also proves that the change got through
    // the attachment.
    float value() const { return parameter.convertFrom0to1 (parameter.getValue()); }

    // The order matters: `parameter` refers into the processor, and in destruction the handling
    // and the attachment go before the slider they were given.
    KnobProcessor processor;
    juce::RangedAudioParameter& parameter;
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    std::unique_ptr<suite::KnobHandling> handling;
};

const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

TEST (KnobHandling, ShiftOrCtrlDragsAtATenthOfTheSpeed)
{
    for (const auto style : { juce::Slider::RotaryVerticalDrag, juce::Slider::LinearHorizontal })
    {
        SCOPED_TRACE ((int) style);
        const auto horizontal = style == juce::Slider::LinearHorizontal;
        const juce::Point<float> from { 40.0f, 60.0f };
        // Both drags cover 30 pixels in the direction that raises the value; y grows downwards, so
        // up is a subtraction.
        const auto to = horizontal ? from + juce::Point<float> (30.0f, 0.0f) : from - juce::Point<float> (0.0f, 30.0f);

        Knob plain ("gain", style);
        plain.drag (from, to);
        const auto normal = plain.value() - 0.0f;
        // Keeps the division below meaningful. The gain's 0.01 grid can shift the fine value by
        // 0.005, which over more than 1 dB of normal travel stays within the 0.01 allowed.
        EXPECT_GT (normal, 1.0f);

        for (const auto mods : { shift, ctrl })
        {
            // A new knob for each modifier, so both start from 0 dB as the plain one did.
            Knob fine ("gain", style);
            fine.drag (from, to, mods);
            EXPECT_NEAR ((fine.value() - 0.0f) / normal, 1.0 / suite::KnobHandling::fineRatio, 0.01);
        }
    }
}

// A press, and a press with a two-pixel move, anywhere on a knob: the value stays or
// moves by a hair; the circular knob used to jump to the angle pressed.
TEST (KnobHandling, APressChangesNothing)
{
    for (const auto style : { juce::Slider::Rotary, juce::Slider::RotaryVerticalDrag, juce::Slider::LinearHorizontal,
                              juce::Slider::LinearVertical })
        for (const juce::Point<float> at : { juce::Point<float> (90.0f, 10.0f), { 10.0f, 90.0f }, { 50.0f, 50.0f } })
        {
            SCOPED_TRACE (juce::String ((int) style) + " at " + at.toString());
            Knob knob ("pitch", style);
            const auto before = knob.parameter.getValue();
            // One step to the same point still sends a drag event, so this covers a press, a drag
            // without movement and a release.
            knob.drag (at, at, {}, 1);
            EXPECT_EQ (knob.parameter.getValue(), before);
            knob.drag (at, at + juce::Point<float> (2.0f, -2.0f), {}, 2);
            // Allows two pixels' share of a 100-pixel travel, 175 x 2 / 100 = 3.5, plus a little
            // for rounding. A jump to the angle of a corner press would be far larger.
            EXPECT_NEAR (knob.value(), 45.0f, 175.0f * 2.0f / 100.0f + 0.01f) << "jumped";
        }
}

// The circular knob turns by the angle the pointer travels round its centre: a
// quarter turn clockwise from the top moves it by a quarter turn of its travel.
TEST (KnobHandling, TheCircularGestureTurnsByTheAngleTravelled)
{
    std::vector<juce::Point<float>> quarterTurn, back;
    for (int i = 1; i <= 20; ++i)
    {
        // The angle runs clockwise from the top, on a circle of radius 40 round the centre; the
        // cosine is subtracted because y grows downwards.
        const auto angle = juce::MathConstants<float>::halfPi * (float) i / 20.0f;
        quarterTurn.push_back ({ 50.0f + 40.0f * std::sin (angle), 50.0f - 40.0f * std::cos (angle) });
    }
    // Skips the last point, where the return drag is pressed, and the top is added by hand because
    // the outward path starts one step after it.
    back.assign (quarterTurn.rbegin() + 1, quarterTurn.rend());
    back.push_back ({ 50.0f, 10.0f });

    for (const auto mods : { juce::ModifierKeys(), shift })
    {
        Knob knob ("pitch", juce::Slider::Rotary);
        const auto params = knob.slider.getRotaryParameters();
        // With a rotary span of 1.6 pi, a quarter turn is 0.5 / 1.6 = 0.3125 of the travel. From
        // the default at 81 / 175, about 0.46, that ends near 0.78, clear of the end stop.
        const auto expected = juce::MathConstants<double>::halfPi /
                              (params.endAngleRadians - params.startAngleRadians) /
                              (mods.isShiftDown() ? suite::KnobHandling::fineRatio : 1.0);
        const auto proportion = [&] { return knob.slider.valueToProportionOfLength (knob.slider.getValue()); };
        const auto before = proportion();
        knob.drag ({ 50.0f, 10.0f }, quarterTurn, mods);
        EXPECT_NEAR (proportion() - before, expected, 0.005) << (mods.isShiftDown() ? "with Shift" : "");
        // A second press, starting where the first drag ended: the knob must carry on from its
        // present value and retrace the same angle.
        knob.drag (quarterTurn.back(), back, mods);
        EXPECT_NEAR (proportion(), before, 0.005) << "the way back";
    }

    // Clockwise through the top, without a jump of a whole turn.
    Knob knob ("pitch", juce::Slider::Rotary);
    // Goes from 45 degrees left of the top to 45 degrees right of it, crossing the point where an
    // angle counted from the top wraps round.
    knob.drag ({ 20.0f, 20.0f },
               { juce::Point<float> (35.0f, 12.0f), { 50.0f, 10.0f }, { 65.0f, 12.0f }, { 80.0f, 20.0f } });
    // A quarter turn is again 0.3125 of the travel, so 45 + 54.7 gives about 99.7.
    EXPECT_NEAR (knob.value(), 45.0f + 175.0f * 0.5f / 1.6f, 2.0f);
}

TEST (KnobHandling, AWheelNotchIsAMusicalStep)
{
    using Step = suite::WheelStep;
    struct Case
    {
        const char* id;
        std::optional<Step> step;
        float notches;
        juce::ModifierKeys mods;
        float expected;
    };
    // Must match the cutoff range in layout(), since the expected value is worked out from it.
    const auto cutoffUp = juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f);
    // The step is taken along the travel and not in hertz: 0.47 + 0.02 converts back to roughly
    // 1180.
    const auto twoPercentUp = cutoffUp.convertFrom0to1 (cutoffUp.convertTo0to1 (1000.0f) + 0.02f);
    // Each row starts from its parameter's default. A semitone step multiplies by 2^(1/12), so
    // twelve double 1000 to 2000, while one downward notch with Shift is a tenth of that, giving
    // about 994.2. A choice is compared by its index.
    const Case cases[] = {
        { "pitch", Step::units (1.0), 1.0f, {}, 46.0f }, // a semitone
        { "pitch", Step::units (1.0), -3.0f, {}, 42.0f },
        { "pitch", Step::units (1.0), 1.0f, shift, 45.1f }, // a tenth with Shift
        { "gain", Step::units (0.5), 1.0f, {}, 0.5f },      // half a decibel
        { "gain", Step::units (0.5), 100.0f, {}, 9.0f },    // held at the end of the range
        { "cutoff", std::nullopt, 1.0f, {}, twoPercentUp }, // 2 % of the log range
        { "cutoff", Step::semitone(), 12.0f, {}, 2000.0f }, // an octave in twelve notches
        { "cutoff", Step::semitone(), -1.0f, shift, 1000.0f * std::exp2 (-1.0f / 120.0f) },
        { "shape", std::nullopt, 1.0f, {}, 1.0f },    // the next choice
        { "shape", std::nullopt, 1.0f, shift, 1.0f }, // a choice moves by a whole one
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " by " + juce::String (c.notches));
        Knob knob (c.id, juce::Slider::RotaryVerticalDrag, c.step);
        knob.wheel (c.notches, c.mods);
        // The tolerance grows with the expected value: 2 at 2000, but never less than 0.001.
        EXPECT_NEAR (knob.value(), c.expected, 1.0e-3f * juce::jmax (1.0f, std::abs (c.expected)));
    }

    // A smooth wheel's fractions of a notch add up to one.
    Knob smooth ("pitch", juce::Slider::RotaryVerticalDrag, Step::units (1.0));
    for (int i = 0; i < 4; ++i)
        smooth.wheel (0.25f);
    // Only the sum is checked, so it makes no difference whether each quarter moves the value or
    // the whole step comes with the fourth.
    EXPECT_NEAR (smooth.value(), 46.0f, 1.0e-3f);
}

// Each notch reaches the host as one gesture; the double-click reset still works.
TEST (KnobHandling, TellsTheHostAndResets)
{
    // Counts starts and ends apart, so a gesture left open would show as unequal totals. The
    // counts are never reset; the circular knob below adds its one to the two from the wheel.
    struct Gestures final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
        int begun = 0, ended = 0;
    } gestures;

    Knob knob ("gain", juce::Slider::RotaryVerticalDrag, suite::WheelStep::units (0.5));
    knob.parameter.addListener (&gestures);
    knob.wheel (1.0f);
    knob.wheel (1.0f);
    EXPECT_EQ (gestures.begun, 2);
    EXPECT_EQ (gestures.ended, 2);
    // Removed before the double-click, so that any gesture the reset makes stays out of the
    // counts.
    knob.parameter.removeListener (&gestures);

    // The two notches left the gain at 1.0 dB, so the return to the default of 0 is a real change.
    knob.slider.mouseDoubleClick (knob.event ({ 50.0f, 50.0f }, {}, { 50.0f, 50.0f }, 2));
    EXPECT_EQ (knob.value(), 0.0f);

    // The circular knob's cover resets too, and brackets its drag as one gesture.
    Knob circular ("gain", juce::Slider::Rotary, suite::WheelStep::units (0.5));
    circular.parameter.addListener (&gestures);
    circular.drag ({ 20.0f, 20.0f }, { juce::Point<float> (50.0f, 10.0f), { 55.0f, 11.0f } });
    EXPECT_EQ (gestures.begun, 3);
    EXPECT_EQ (gestures.ended, 3);
    circular.parameter.removeListener (&gestures);
    // Proves that the drag moved the value; otherwise the reset below would pass without doing
    // anything.
    EXPECT_GT (circular.value(), 0.0f);
    auto* cover = circular.slider.getComponentAt (50, 50);
    // Stops the test if the slider itself answers at its centre, as the rest is about the cover's
    // own handler.
    ASSERT_NE (cover, &circular.slider);
    cover->mouseDoubleClick (circular.event ({ 50.0f, 50.0f }, {}, { 50.0f, 50.0f }, 2).getEventRelativeTo (cover));
    EXPECT_EQ (circular.value(), 0.0f);
}

TEST (KnobHandling, TheTooltipNamesTheParameterItsValueAndTheGestures)
{
    Knob knob ("pitch", juce::Slider::RotaryVerticalDrag, suite::WheelStep::units (1.0));
    // Checks only the beginning, which leaves the number of decimals and whatever follows them
    // open.
    EXPECT_TRUE (knob.slider.getTooltip().startsWith ("Pitch: 45")) << knob.slider.getTooltip();
    EXPECT_TRUE (knob.slider.getTooltip().contains ("Double-click to reset"));
    EXPECT_TRUE (knob.slider.getTooltip().contains ("Shift-drag"));
    knob.wheel (1.0f);
    // No message loop runs between the wheel and this check, so the tooltip has to be up to date
    // by the time the wheel call returns.
    EXPECT_TRUE (knob.slider.getTooltip().startsWith ("Pitch: 46")) << "the tooltip follows the value";
}
} // namespace
