#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keyboard focus in an editor as a keyboard user expects it: a click on a button, or
// on a knob or the background, does not leave the focus on a button, so Return or
// Space presses only a button the user moved to with Tab; and a ring shows where the
// focus is. Made at the end of the editor's
// constructor, once its buttons exist.
namespace suite
{
class EditorFocus final : private juce::FocusChangeListener
{
public:
    explicit EditorFocus (juce::Component& editor);
    ~EditorFocus() override;

    // The component the ring surrounds, or nullptr when it shows none.
    juce::Component* getRingTarget() const;

    // Called (asynchronously) by the framework with the component given the focus.
    void globalFocusChanged (juce::Component* focused) override;

private:
    class Ring;
    juce::Component& editor;
    std::unique_ptr<Ring> ring;
};
} // namespace suite
