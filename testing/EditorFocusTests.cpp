// The editors' focus handling: what a click leaves focused, and the ring round the
// control that has the focus.

#include "EditorFocus.h"

#include <gtest/gtest.h>

namespace
{
// A small editor tree for both tests: a button and a text box directly in the editor, and a second
// button inside a group, so its bounds are relative to the group. The focus object comes last,
// when the tree it is given is already complete.
struct SmallEditor
{
    SmallEditor()
    {
        editor.setBounds (0, 0, 300, 200);
        group.setBounds (100, 50, 150, 100);
        nested.setBounds (10, 20, 60, 30);
        button.setBounds (10, 10, 60, 30);
        text.setBounds (10, 150, 100, 24);
        editor.addAndMakeVisible (button);
        editor.addAndMakeVisible (group);
        group.addAndMakeVisible (nested);
        editor.addAndMakeVisible (text);
        focus = std::make_unique<suite::EditorFocus> (editor);
    }

    juce::Component editor, group;
    juce::TextButton button { "Undo" }, nested { "Nested" };
    juce::TextEditor text;
    // Declared after the components so that it is destroyed before them, as it was built on a
    // reference to the editor.
    std::unique_ptr<suite::EditorFocus> focus;
};

TEST (EditorFocus, AClickLeavesNoFocusOnAButtonButTheEditorTakesIt)
{
    SmallEditor e;
    EXPECT_FALSE (e.button.getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (e.nested.getMouseClickGrabsKeyboardFocus()) << "a button inside a group";
    // Wanting focus and grabbing it on a click are separate flags in JUCE, so one can be off while
    // the other stays on.
    EXPECT_TRUE (e.button.getWantsKeyboardFocus()) << "Tab still reaches it";
    EXPECT_TRUE (e.editor.getWantsKeyboardFocus());
}

TEST (EditorFocus, ARingShowsRoundTheFocusedControl)
{
    SmallEditor e;
    const auto children = e.editor.getNumChildComponents();

    // Called directly, so the test needs no window on screen and no real focus change.
    e.focus->globalFocusChanged (&e.nested);
    EXPECT_EQ (e.focus->getRingTarget(), &e.nested);
    ASSERT_EQ (e.editor.getNumChildComponents(), children + 1);
    auto* ring = e.editor.getChildComponent (children);
    // The group's (100, 50) plus the nested button's (10, 20) gives (110, 70); growing by 3 on
    // each side gives (107, 67, 66, 36).
    EXPECT_EQ (ring->getBounds(), juce::Rectangle<int> (110, 70, 60, 30).expanded (3)) << "in the editor's coordinates";
    bool takesClicks = true, childrenTakeClicks = true;
    ring->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_FALSE (takesClicks) << "clicks go through it";

    e.focus->globalFocusChanged (&e.button);
    EXPECT_EQ (e.focus->getRingTarget(), &e.button);

    struct Case
    {
        const char* what;
        juce::Component* focused;
    };
    juce::Component elsewhere;
    for (const auto& c :
         { Case { "a text box, which shows its caret", &e.text }, Case { "the editor itself", &e.editor },
           Case { "a component of another window", &elsewhere }, Case { "nothing", nullptr } })
    {
        // Puts the ring back first; otherwise every case after the first would start without one
        // and prove nothing.
        e.focus->globalFocusChanged (&e.button);
        e.focus->globalFocusChanged (c.focused);
        EXPECT_EQ (e.focus->getRingTarget(), nullptr) << c.what;
        EXPECT_EQ (e.editor.getNumChildComponents(), children) << c.what << ": the ring stays a child";
    }
}
} // namespace
