/*
 * Checks the plug-in window against the processor's parameters in both directions, then checks
 * what the window paints. A test sets parameters, opens the window through the fixture, and finds
 * controls by name or label text. Controls are driven with synchronous notifications, so the
 * resulting parameter can be read on the next line. The pixel tests render the window to an image
 * and probe it at fixed points or at points worked out from a knob's bounds and angles. Lookups
 * and snapshots dereference the window, so open() has to come first.
 */
#include "ComponentLookup.h"
#include "Editor.h"
#include "HalvornTestSupport.h"
#include "HostedEditor.h"
#include "ThreadSafetyRunner.h"

#include <gtest/gtest.h>

using namespace halvorn::testing;
namespace ids = HalvornParameters;

using suite::testing::child;

namespace
{
// Children are found the way a person reading the window would: by name and kind,
// or, for labels that share a name, by their text.
juce::Label& label (juce::Component& parent, const juce::String& text)
{
    // The text must match exactly, including the line break some labels end with: "Pitch\n" finds
    // a label that "Pitch" would miss. The first match wins.
    for (auto* component : parent.getChildren())
        if (auto* typed = dynamic_cast<juce::Label*> (component); typed != nullptr && typed->getText() == text)
            return *typed;

    // Throwing ends the test with the missing text in the message, where a reference return type
    // leaves no null to hand back.
    throw std::runtime_error ("no label showing " + text.toStdString());
}

// What a click on a toggle button does: flip the state and tell the listeners at once.
void click (juce::Button& button)
{
    // setToggleState also works on a disabled button, so a click that succeeds does not show that
    // a user could have made it. Tests that care assert isEnabled() separately.
    button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
}

int brightness (juce::Colour colour)
{
    return juce::jmax (colour.getRed(), colour.getGreen(), colour.getBlue());
}

// Allows one step of rounding per channel. The closest colours the gain bar test must tell apart
// are its track (0x1c) and strip (0x26), ten steps away from each other, so the tolerance cannot
// confuse them.
bool sameColour (juce::Colour actual, juce::Colour expected)
{
    return std::abs (actual.getRed() - expected.getRed()) <= 1 &&
           std::abs (actual.getGreen() - expected.getGreen()) <= 1 &&
           std::abs (actual.getBlue() - expected.getBlue()) <= 1;
}

const juce::Colour light { 0xffdddddd };
// Same grey at alpha 0x80, about half opaque. Comparisons with it are exact, so a label dimmed by
// any other alpha fails.
const juce::Colour dimmedLight = light.withAlpha ((juce::uint8) 0x80);

// Member order matters: members are destroyed in reverse, so a window still open at the end of a
// test goes before the processor it refers to.
struct EditorFixture : ::testing::Test
{
    HalvornAudioProcessor processor;
    suite::testing::HostedEditor editor;

    juce::AudioProcessorEditor& open()
    {
        // createEditorIfNeeded() hands back the active editor while one exists, so a test that
        // wants a newly built window calls editor.reset() before opening again.
        editor.reset (processor.createEditorIfNeeded());
        if (editor == nullptr)
            throw std::runtime_error ("no editor");
        return *editor;
    }

    template <typename ComponentType> ComponentType& get (const juce::String& name)
    {
        return child<ComponentType> (*editor, name);
    }

    juce::Slider& knob (const juce::String& name) { return get<juce::Slider> (name); }
    juce::Button& button (const juce::String& name) { return get<juce::Button> (name); }
    juce::ComboBox& waveformMenu() { return get<juce::ComboBox> ("Waveform"); }

    // At scale 1 one image pixel equals one editor coordinate, so component bounds can be used
    // directly as pixel positions.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
};
} // namespace

TEST_F (EditorFixture, WindowIsFixedSizeAndHoldsEveryControl)
{
    open();
    EXPECT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 402);
    EXPECT_EQ (editor->getHeight(), 610);
    EXPECT_FALSE (editor->isResizable());

    // The controls looked up in these tests add up to this number: six knobs, six labels, three
    // buttons, two groups and the waveform menu. Adding or removing a child means changing it.
    ASSERT_EQ (editor->getNumChildComponents(), 18);
    for (auto* component : editor->getChildren())
        EXPECT_TRUE (editor->getLocalBounds().contains (component->getBounds())) << component->getName();

    // The credit line must fit its box, or the version label would be cut off.
    const juce::String credit (Editor::creditText);
    EXPECT_TRUE (credit.endsWith ("V1.0"));
    EXPECT_LE (juce::Font (Editor::creditFontHeight, juce::Font::plain)
                   .withTypefaceStyle ("Regular")
                   .getStringWidthFloat (credit),
               (float) Editor::creditWidth);
}

TEST_F (EditorFixture, SyncShowsTempoKnobInsteadOfRateKnob)
{
    for (const bool synced : { false, true })
    {
        // Set while the window is closed, so the checks after open() cover the state the window is
        // built with, and the click further down covers the change while it is open.
        setParameter (processor, ids::sync, synced ? 1.0f : 0.0f);
        open();

        EXPECT_EQ (knob ("Tempo").isVisible(), synced);
        EXPECT_EQ (label (*editor, "Tempo").isVisible(), synced);
        EXPECT_EQ (knob ("Rate").isVisible(), ! synced);
        EXPECT_EQ (label (*editor, "Rate").isVisible(), ! synced);

        // Flipping the switch in the open window swaps them back.
        click (button ("Sync"));
        EXPECT_EQ (getParameter (processor, ids::sync), synced ? 0.0f : 1.0f);
        EXPECT_EQ (knob ("Tempo").isVisible(), ! synced);
        EXPECT_EQ (label (*editor, "Tempo").isVisible(), ! synced);
        EXPECT_EQ (knob ("Rate").isVisible(), synced);
        EXPECT_EQ (label (*editor, "Rate").isVisible(), synced);

        // Closes the window so that the next pass builds a new one from the other sync value
        // instead of getting this one back.
        editor.reset();
    }
}

TEST_F (EditorFixture, TempoKnobStepsThroughNoteDivisionsWithThirtyTicks)
{
    setParameter (processor, ids::sync, 1.0f);
    setParameter (processor, ids::lfoTime, 11.0f);
    open();

    auto& tempo = knob ("Tempo");
    // Parameter value 11 is the index into noteDivisions, whose entry there is "1/8d " with a
    // trailing space. The comparison is exact, so the space belongs to the expected text.
    EXPECT_EQ (tempo.getTextFromValue (tempo.getValue()), "1/8d ");
    EXPECT_EQ (tempo.getMaximum(), 29.0);

    auto* tempoLook = dynamic_cast<MyLookAndFeel*> (&tempo.getLookAndFeel());
    auto* rateLook = dynamic_cast<MyLookAndFeel*> (&knob ("Rate").getLookAndFeel());
    ASSERT_NE (tempoLook, nullptr);
    ASSERT_NE (rateLook, nullptr);
    // One dot per note division, for indices 0 to 29. The count is stored in the look-and-feel
    // object, so Tempo needs its own instance; Rate shows the default of 21.
    EXPECT_EQ (tempoLook->getTickCount(), 30);
    EXPECT_EQ (rateLook->getTickCount(), 21);
}

TEST_F (EditorFixture, MidiPitchDisablesPitchKnobAndSideChainSwitch)
{
    setParameter (processor, ids::pitchFromMidi, 1.0f);
    open();

    EXPECT_FALSE (knob ("Pitch").isEnabled());
    EXPECT_EQ (label (*editor, "Pitch\n").findColour (juce::Label::textColourId), dimmedLight);
    EXPECT_FALSE (button ("SideChain").isEnabled());
    // The Midi switch has to stay usable here, because it is what brings Pitch and SideChain back.
    EXPECT_TRUE (button ("Midi").isEnabled());
    EXPECT_TRUE (knob ("Rate").isEnabled());
    EXPECT_TRUE (knob ("Amount").isEnabled());

    click (button ("Midi"));
    EXPECT_EQ (getParameter (processor, ids::pitchFromMidi), 0.0f);
    EXPECT_TRUE (knob ("Pitch").isEnabled());
    EXPECT_EQ (label (*editor, "Pitch\n").findColour (juce::Label::textColourId), light);
    EXPECT_TRUE (button ("SideChain").isEnabled());
}

TEST_F (EditorFixture, SideChainDisablesAndDimsExactlyTheLfoControlsAndPitch)
{
    open();
    // Component names, not label texts. The loop below goes over all children, so a control that
    // side chain should disable must be listed here, and one left out must stay enabled.
    const juce::StringArray disabledBySideChain { "Rate", "Tempo", "Amount", "Waveform", "Sync", "Midi", "Pitch" };

    const auto expectEnabledUnless = [&] (bool sideChainOn, const char* when)
    {
        // Comparing with the expected state checks both directions. With side chain on, "Pitch"
        // gives !(true && true), so disabled, and "Mix" gives !(true && false), so enabled; with
        // it off, every child must be enabled.
        for (auto* component : editor->getChildren())
            EXPECT_EQ (component->isEnabled(), ! (sideChainOn && disabledBySideChain.contains (component->getName())))
                << component->getName() << " " << when;

        const auto text = sideChainOn ? dimmedLight : light;
        for (const auto* dimmed : { "Amount\n", "Tempo", "Rate" })
            EXPECT_EQ (label (*editor, dimmed).findColour (juce::Label::textColourId), text) << dimmed << " " << when;
        EXPECT_EQ (label (*editor, "Pitch\n").findColour (juce::Label::textColourId), text) << when;
        for (const auto* steady : { "Mix", "Gain\n" })
            EXPECT_EQ (label (*editor, steady).findColour (juce::Label::textColourId), light) << steady << " " << when;

        auto& lfo = get<juce::GroupComponent> ("LFO");
        EXPECT_EQ (lfo.findColour (juce::GroupComponent::outlineColourId), text) << when;
        EXPECT_EQ (lfo.findColour (juce::GroupComponent::textColourId), text) << when;
        EXPECT_EQ (get<juce::GroupComponent> ("MOD").findColour (juce::GroupComponent::outlineColourId), light) << when;

        // The same dark fill in both states, with alpha 0x80 in place of 0xff when side chain is
        // on, matching the dimming of the texts.
        EXPECT_EQ (waveformMenu().findColour (juce::ComboBox::backgroundColourId),
                   juce::Colour (sideChainOn ? 0x800d0d0du : 0xff0d0d0du))
            << when;
    };

    expectEnabledUnless (false, "at opening");
    click (button ("SideChain"));
    EXPECT_EQ (getParameter (processor, ids::sideChain), 1.0f);
    expectEnabledUnless (true, "after switching on");
    click (button ("SideChain"));
    EXPECT_EQ (getParameter (processor, ids::sideChain), 0.0f);
    expectEnabledUnless (false, "after switching off");
}

TEST_F (EditorFixture, PitchKnobStaysDisabledAfterSideChainWhileMidiIsOn)
{
    // Both switches on can only come from outside the window (a host or a state).
    setParameter (processor, ids::sideChain, 1.0f);
    setParameter (processor, ids::pitchFromMidi, 1.0f);
    open();
    EXPECT_FALSE (knob ("Pitch").isEnabled());

    // Two switches hold Pitch disabled at this point. Releasing side chain must bring back the LFO
    // controls but leave Pitch disabled and dimmed until MIDI is released too.
    setParameter (processor, ids::sideChain, 0.0f);
    EXPECT_FALSE (button ("SideChain").getToggleState());
    EXPECT_FALSE (knob ("Pitch").isEnabled());
    EXPECT_EQ (label (*editor, "Pitch\n").findColour (juce::Label::textColourId), dimmedLight);
    EXPECT_TRUE (knob ("Rate").isEnabled());
    EXPECT_TRUE (button ("Midi").isEnabled());

    setParameter (processor, ids::pitchFromMidi, 0.0f);
    EXPECT_TRUE (knob ("Pitch").isEnabled());
    EXPECT_TRUE (button ("SideChain").isEnabled());
}

TEST_F (EditorFixture, MidiAndSideChainBothOnNeverLockTheWindow)
{
    // Each switch disables the other; a state holding both must still leave a way out.
    setParameter (processor, ids::pitchFromMidi, 1.0f);
    setParameter (processor, ids::sideChain, 1.0f);
    open();

    auto& midi = button ("Midi");
    auto& sideChain = button ("SideChain");
    ASSERT_TRUE (midi.isEnabled() || sideChain.isEnabled());

    // Uses whichever switch is still enabled, so the test does not depend on which of the two wins
    // when both are on.
    click (midi.isEnabled() ? midi : sideChain);
    ASSERT_TRUE (midi.isEnabled() || sideChain.isEnabled());
    // The first click turned one switch off, so this picks the one still on: if Midi was clicked
    // first its state is now false and SideChain is clicked, otherwise Midi is. Both parameters
    // then end at 0.
    click (midi.getToggleState() ? midi : sideChain);

    EXPECT_EQ (getParameter (processor, ids::pitchFromMidi), 0.0f);
    EXPECT_EQ (getParameter (processor, ids::sideChain), 0.0f);
    for (auto* component : editor->getChildren())
        EXPECT_TRUE (component->isEnabled()) << component->getName();
}

TEST_F (EditorFixture, WaveformMenuShowsItsOwnTextsForEachIndex)
{
    const juce::StringArray texts { "Sinusoid", "Triangular", "Saw Up", "Saw Down", "Square", "Sample and Hold" };

    setParameter (processor, ids::waveform, 2.0f);
    open();
    EXPECT_EQ (waveformMenu().getText(), "Saw Up");

    for (int index = 0; index < texts.size(); ++index)
    {
        setParameter (processor, ids::waveform, (float) index);
        EXPECT_EQ (waveformMenu().getText(), texts[index]) << index;
    }

    for (int index = 0; index < texts.size(); ++index)
    {
        // Item ids are the waveform index plus one, since a ComboBox uses id 0 for "nothing
        // selected". "Saw Up" is index 2 and id 3.
        waveformMenu().setSelectedId (index + 1, juce::sendNotificationSync);
        EXPECT_EQ (getParameter (processor, ids::waveform), (float) index) << texts[index];
    }
}

TEST_F (EditorFixture, ControlsAndParametersFollowEachOther)
{
    // One knob with its parameter and two different values, one sent each way, so the second check
    // cannot pass on what the first one left behind.
    struct Case
    {
        const char* control;
        const char* id;
        double fromControl;
        float fromParameter;
    };

    const std::vector<Case> cases {
        { "Pitch", ids::modulatorFrequency, 60.5, -12.25f },
        { "Mix", ids::dryWet, 0.25, 0.875f },
        { "Rate", ids::lfoRate, 7.5, 42.0f },
        { "Amount", ids::lfoAmount, 12.0, 36.5f },
        { "Tempo", ids::lfoTime, 11.0, 27.0f },
        { "outputGain", ids::outputGain, -6.5, 8.25f },
    };

    open();
    for (const auto& c : cases)
    {
        auto& control = knob (c.control);
        const auto range = processor.getParameterTree().getParameterRange (c.id);
        EXPECT_EQ (control.getMinimum(), range.start) << c.control;
        EXPECT_EQ (control.getMaximum(), range.end) << c.control;

        control.setValue (c.fromControl, juce::sendNotificationSync);
        // The tolerance covers the trip through the parameter's 0 to 1 form in single precision.
        // Both sides are in real units, such as 60.5 for Pitch, not in proportions.
        EXPECT_NEAR (getParameter (processor, c.id), c.fromControl, 1e-4) << c.control;

        setParameter (processor, c.id, c.fromParameter);
        EXPECT_NEAR (control.getValue(), c.fromParameter, 1e-4) << c.control;

        // Far beyond any of these ranges, so the slider has to clamp; the parameter must then hold
        // exactly the end of its range, for example 29 for Tempo.
        control.setValue (1.0e6, juce::sendNotificationSync);
        EXPECT_EQ (getParameter (processor, c.id), range.end) << c.control << " beyond its range";
    }

    // One click must give 1, which relies on both switches starting at 0. Each is set back to 0
    // through its parameter, which also checks that the button follows.
    for (const auto& [name, id] : { std::pair { "Midi", ids::pitchFromMidi }, std::pair { "Sync", ids::sync } })
    {
        click (button (name));
        EXPECT_EQ (getParameter (processor, id), 1.0f) << name;
        setParameter (processor, id, 0.0f);
        EXPECT_FALSE (button (name).getToggleState()) << name;
    }
}

TEST_F (EditorFixture, OpensAndClosesManyTimesWhileTheProcessorLives)
{
    // For example, pass 7 opens with waveform 1 (menu id 2) and the Tempo knob visible, moves Mix
    // to 0.7, and sets the gain to -3.5 after closing.
    for (int i = 0; i < 40; ++i)
    {
        // Values changed while the window is closed show when it opens again.
        setParameter (processor, ids::waveform, (float) (i % 6));
        setParameter (processor, ids::sync, (float) (i % 2));
        open();
        ASSERT_EQ (processor.getActiveEditor(), editor.get());
        EXPECT_EQ (waveformMenu().getSelectedId(), i % 6 + 1) << i;
        EXPECT_EQ (knob ("Tempo").isVisible(), i % 2 == 1) << i;

        knob ("Mix").setValue ((i % 10) / 10.0, juce::sendNotificationSync);
        EXPECT_NEAR (getParameter (processor, ids::dryWet), (i % 10) / 10.0f, 1e-6f);
        (void) snapshot();

        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);

        // A closed window must no longer listen to the parameters.
        setParameter (processor, ids::sideChain, (float) (i % 2));
        // Together with the side-chain change above, this would call into a destroyed window if a
        // listener were left registered. The values also carry over, so even passes after the
        // first open with side chain on.
        setParameter (processor, ids::outputGain, -1.0f * (float) i / 2.0f);
    }
}

//==============================================================================
// Pixel checks on the rendered window.

TEST_F (EditorFixture, SnapshotBackgroundIsDarkGrey)
{
    open();
    const auto image = snapshot();
    ASSERT_EQ (image.getWidth(), 402);
    ASSERT_EQ (image.getHeight(), 610);

    // One pixel in from each corner of the 402 by 610 window, then two points at half height that
    // no control may paint over.
    for (const auto& [x, y] : { std::pair { 1, 1 }, std::pair { 400, 1 }, std::pair { 1, 608 }, std::pair { 400, 608 },
                                std::pair { 202, 300 }, std::pair { 395, 300 } })
        EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (0xff222222)) << x << ", " << y;
}

namespace
{
// Repeats the knob's drawing measurements so that tests can aim at single dots. A change to the
// proportions in the drawing has to be made here as well.
struct KnobGeometry
{
    juce::Point<float> centre; // in editor coordinates
    float radius;
    float startAngle, endAngle;

    // Where the dot for `proportion` of the rotation sits.
    juce::Point<float> dotAt (float proportion) const
    {
        // Angles run clockwise from twelve o'clock, and y grows downwards: angle 0 therefore lands
        // straight above the centre, hence sine for x and minus cosine for y.
        const auto angle = startAngle + proportion * (endAngle - startAngle);
        const auto distance = radius / 0.85f - 1.0f;
        return centre + juce::Point<float> (distance * std::sin (angle), -distance * std::cos (angle));
    }
};

KnobGeometry geometryOf (const juce::Slider& knob)
{
    // The text box (20 pixels) sits below the rotary area.
    const auto area = knob.getBounds().withTrimmedBottom (20).toFloat();
    const auto rotary = knob.getRotaryParameters();
    // For an 80 by 80 rotary area the radius is 40 * 0.85 - 0.75 = 33.25, and dotAt() then puts
    // the dots 33.25 / 0.85 - 1, about 38.1 pixels, from the centre.
    return { area.getCentre(), juce::jmin (area.getWidth(), area.getHeight()) * 0.5f * 0.85f - 0.75f,
             rotary.startAngleRadians, rotary.endAngleRadians };
}

// Scans the square around the circle and keeps pixels whose centre, half a pixel in from the
// corner, lies within the radius. Taking the maximum tolerates a dot that falls between pixels; a
// circle holding no pixel centre yields 0.
int brightestWithin (const juce::Image& image, juce::Point<float> centre, float radius)
{
    int brightest = 0;
    for (int y = (int) (centre.y - radius); y <= (int) (centre.y + radius); ++y)
        for (int x = (int) (centre.x - radius); x <= (int) (centre.x + radius); ++x)
            if (centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) <= radius)
                brightest = juce::jmax (brightest, brightness (image.getPixelAt (x, y)));
    return brightest;
}
} // namespace

TEST_F (EditorFixture, SnapshotDisabledKnobHasNoPointerAndDarkerDots)
{
    open();
    const auto geometry = geometryOf (knob ("Pitch"));
    // Stops three pixels short of the edge to keep the rim out of the measurement.
    const auto bodyInside = geometry.radius - 3.0f;

    const auto enabled = snapshot();
    click (button ("Midi"));
    ASSERT_FALSE (knob ("Pitch").isEnabled());
    const auto disabled = snapshot();

    // The white pointer is the only bright thing inside the dark body.
    EXPECT_GT (brightestWithin (enabled, geometry.centre, bodyInside), 0xc0);
    EXPECT_LT (brightestWithin (disabled, geometry.centre, bodyInside), 0x50);

    const auto firstDot = geometry.dotAt (0.0f);
    const auto enabledDot = brightestWithin (enabled, firstDot, 1.5f);
    const auto disabledDot = brightestWithin (disabled, firstDot, 1.5f);
    EXPECT_GT (enabledDot, 0x40);
    // 0x22 is the brightness of the window background, so anything above it means a dot was
    // painted.
    EXPECT_GT (disabledDot, 0x22) << "still drawn";
    EXPECT_LT (disabledDot, enabledDot - 0x10) << "but darker";
}

TEST_F (EditorFixture, SnapshotTickDotsFollowTheKnobSkew)
{
    // The amount knob has a skew of 0.5: its second dot marks 1/20 of the range,
    // which sits at sqrt(1/20) of the rotation rather than at 1/20.
    open();
    auto& amount = knob ("Amount");
    ASSERT_DOUBLE_EQ (amount.getSkewFactor(), 0.5);
    const auto geometry = geometryOf (amount);
    const auto image = snapshot();

    EXPECT_GT (brightestWithin (image, geometry.dotAt (std::sqrt (1.0f / 20.0f)), 1.5f), 0x40);
    // The limit sits just above the background's 0x22: with 21 dots and no skew, the second dot
    // would be here, at 0.05 of the rotation instead of about 0.22.
    EXPECT_LT (brightestWithin (image, geometry.dotAt (1.0f / 20.0f), 1.5f), 0x28);
    EXPECT_GT (brightestWithin (image, geometry.dotAt (1.0f), 1.5f), 0x40);
}

TEST_F (EditorFixture, SnapshotGainBarRunsFromZeroDecibelMarkToThumb)
{
    const juce::Colour track { 0xff1c1c1c }, strip { 0xff262626 };

    // Editor x positions along the middle of the bar: 150 and 240 lie left of the
    // 0 dB mark (x 253.5), 262 and 300 right of it.
    struct Case
    {
        float decibels;
        std::vector<std::pair<int, juce::Colour>> pixels;
    };

    // The strip spans from the 0 dB mark to the thumb on either side. At -12 dB the thumb lies
    // between x 150 and 240, so only 240 is covered; at 0 dB the strip has no length and all four
    // points show the track.
    const std::vector<Case> cases {
        { -24.0f, { { 150, strip }, { 240, strip }, { 262, track }, { 300, track } } },
        { 0.0f, { { 150, track }, { 240, track }, { 262, track }, { 300, track } } },
        { 9.0f, { { 150, track }, { 240, track }, { 262, strip }, { 300, strip } } },
        { -12.0f, { { 150, track }, { 240, strip }, { 262, track }, { 300, track } } },
    };

    open();
    const auto barMiddle = knob ("outputGain").getBounds().getCentreY();
    const auto barTop = knob ("outputGain").getY();

    for (const auto& c : cases)
    {
        setParameter (processor, ids::outputGain, c.decibels);
        const auto image = snapshot();

        for (const auto& [x, colour] : c.pixels)
            EXPECT_TRUE (sameColour (image.getPixelAt (x, barMiddle), colour))
                << c.decibels << " dB at x " << x << ": " << image.getPixelAt (x, barMiddle).toDisplayString (true);

        // The 0 dB mark shows above the bar, wherever the thumb is.
        EXPECT_GT (brightness (image.getPixelAt (253, barTop + 2)), 0xa0) << c.decibels;
        // Level with the mark but 13 pixels to its left, where plain background must show. This
        // proves the bright pixel is a narrow mark and not a line along the bar.
        EXPECT_EQ (image.getPixelAt (240, barTop + 2), juce::Colour (0xff222222)) << c.decibels;
    }
}

// Editors come and go while the audio thread plays, their controls worked as a hand
// would: nothing an editor starts (timers, listeners, attachments) races the audio
// thread or outlives its editor.
TEST (HalvornEditorThreadSafety, OpensAndClosesWhileAudioRuns)
{
    HalvornAudioProcessor processor;
    // Preparation comes before any block is processed, as the framework requires, so it is done
    // here before the helper starts the audio.
    processor.prepareToPlay (48000.0, 256);
    suite::testing::openEditorsWhileAudioRuns (processor, 20);
}
