// The editors' zoom: the choices, the keys, what is remembered for the user and what
// the desktop and the host ask for.

#include "EditorZoom.h"
#include "SilentProcessor.h"

#include <gtest/gtest.h>

namespace
{
using NoProcessor = suite::testing::SilentProcessor;

// Its constant 400 x 300 layout lets the tests below write each expected window size as a plain
// product, such as 600 x 450 at a zoom of 1.5.
struct FixedEditor final : juce::AudioProcessorEditor
{
    explicit FixedEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (400, 300); }
};

// An editor with its zoom remembered in a file of the test's own.
struct Zoomed
{
    explicit Zoomed (const juce::File& file) : editor (processor), zoom (editor, file) {}

    // The editor's size as its window shows it.
    juce::Rectangle<int> shown() const { return editor.getBoundsInParent(); }

    // Members are built in this order and destroyed in reverse: the editor needs the processor,
    // and the zoom needs the editor, so the zoom goes while its editor is still alive.
    NoProcessor processor;
    FixedEditor editor;
    suite::EditorZoom zoom;
};

struct EditorZoomTest : ::testing::Test
{
    // The environment belongs to the whole process. An inherited GDK_SCALE would change the first
    // zoom, and one left set by a test would reach the next.
    void SetUp() override { ::unsetenv ("GDK_SCALE"); }
    void TearDown() override { ::unsetenv ("GDK_SCALE"); }

    // The fixture is made anew for each test, so each starts with nothing remembered; the
    // temporary file is deleted with it.
    juce::TemporaryFile settings { ".settings" };
};

TEST_F (EditorZoomTest, ScalesTheEditorAndRemembersTheChoice)
{
    {
        Zoomed first (settings.getFile());
        EXPECT_EQ (first.zoom.getZoom(), 1.0f);
        EXPECT_EQ (first.shown(), juce::Rectangle<int> (0, 0, 400, 300));
        first.zoom.setZoom (1.5f);
        EXPECT_EQ (first.shown(), juce::Rectangle<int> (0, 0, 600, 450));
        // The zoom shows only in the bounds seen from the parent, which include the component's
        // transform; the editor's own coordinates are untouched.
        EXPECT_EQ (first.editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 400, 300)) << "the layout stays";
    }
    {
        Zoomed each (settings.getFile());
        for (const auto choice : suite::EditorZoom::choices)
        {
            each.zoom.setZoom (choice);
            EXPECT_EQ (each.shown(),
                       juce::Rectangle<int> (0, 0, juce::roundToInt (400 * choice), juce::roundToInt (300 * choice)))
                << choice;
        }
        // The loop leaves its last choice remembered, so a known value is set again for the next
        // editor to find.
        each.zoom.setZoom (1.5f);
    }
    Zoomed next (settings.getFile());
    EXPECT_EQ (next.zoom.getZoom(), 1.5f) << "a new editor comes back at the user's zoom";
    EXPECT_EQ (next.shown(), juce::Rectangle<int> (0, 0, 600, 450));

    // The host's scale multiplies it.
    next.editor.juce::AudioProcessorEditor::setScaleFactor (1.0f);
    // The base class's setScaleFactor (1.0f) has just reset the editor's transform, so this call
    // must apply the whole product again: 1.5 x 2 = 3, hence 1200 x 900.
    next.zoom.setHostScale (2.0f);
    EXPECT_EQ (next.shown(), juce::Rectangle<int> (0, 0, 1200, 900));
}

TEST_F (EditorZoomTest, CtrlPlusMinusAndZeroStepThroughTheChoices)
{
    Zoomed z (settings.getFile());
    struct Step
    {
        juce::juce_wchar key;
        bool ctrl;
        float expected;
    };
    // The rows run on one editor, each starting from the zoom the row before left. A step past
    // either end stays there: 2.0 after a fifth step up, 1.0 after a step down from 1.0.
    const Step steps[] = { { '+', true, 1.25f },  { '=', true, 1.5f }, { '+', true, 1.75f },
                           { '+', true, 2.0f },   { '+', true, 2.0f }, { '-', true, 1.75f },
                           { '+', false, 1.75f }, { '0', true, 1.0f }, { '-', true, 1.0f } };
    for (const auto& s : steps)
    {
        const juce::KeyPress key (s.key, s.ctrl ? juce::ModifierKeys::ctrlModifier : 0, s.key);
        const auto used = static_cast<juce::KeyListener&> (z.zoom).keyPressed (key, &z.editor);
        // At the upper end Ctrl and plus still count as used although nothing changes; without
        // Ctrl the key must be left for others.
        EXPECT_EQ (used, s.ctrl) << (char) s.key;
        EXPECT_EQ (z.zoom.getZoom(), s.expected) << (char) s.key << (s.ctrl ? " with Ctrl" : "");
    }
}

TEST_F (EditorZoomTest, TheFirstZoomFollowsTheDesktopAndAnyRememberedValueIsAChoice)
{
    ::setenv ("GDK_SCALE", "2", 1);
    {
        Zoomed z (settings.getFile());
        EXPECT_EQ (z.zoom.getZoom(), 2.0f) << "GDK_SCALE=2 with nothing remembered";
    }

    // Xft.dpi, as xrdb loads it (GDK_SCALE, when set, comes first).
    struct Resources
    {
        const char* list;
        float zoom;
    };
    // The zoom is the dpi over 96: 144 / 96 = 1.5. 400 / 96 is above 4 and is held at 2.0; 0.0
    // means the list gives no usable dpi.
    for (const auto& r :
         { Resources { "Xft.dpi:\t192\n", 2.0f }, Resources { "Xft.antialias:\t1\nXft.dpi:\t144\n", 1.5f },
           Resources { "Xft.dpi: 120\n", 1.25f }, Resources { "Xft.dpi:\t96\n", 1.0f },
           Resources { "Xft.dpi:\t400\n", 2.0f }, Resources { "*background: black\n", 0.0f },
           Resources { "Xft.dpi:\tlarge\n", 0.0f }, Resources { "", 0.0f } })
        EXPECT_EQ (suite::EditorZoom::zoomFromXResources (r.list), r.zoom) << r.list;

    struct Case
    {
        const char* remembered;
        float expected;
    };
    // GDK_SCALE is still 2 here, so an expected 1.0 also shows that a bad remembered value does
    // not fall back to the desktop's. 1.3 goes to 1.25, its nearest choice.
    for (const auto& c : { Case { "1.3", 1.25f }, Case { "7", 2.0f }, Case { "-1", 1.0f }, Case { "nonsense", 1.0f },
                           Case { "1.75", 1.75f } })
    {
        juce::PropertiesFile file (settings.getFile(), {});
        file.setValue ("zoom", c.remembered);
        // setValue changes only the copy in memory; the value has to be on disk before the zoom
        // below opens the same file.
        ASSERT_TRUE (file.save());
        Zoomed z (settings.getFile());
        EXPECT_EQ (z.zoom.getZoom(), c.expected) << c.remembered << " remembered (GDK_SCALE does not count then)";
    }
}
} // namespace
