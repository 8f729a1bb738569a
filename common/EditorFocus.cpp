#include "EditorFocus.h"

namespace suite
{
// Drawn over the editor round the focused control; it takes no mouse clicks, and is
// the editor's child only while it shows.
class EditorFocus::Ring final : public juce::Component
{
public:
    Ring()
    {
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
        setWantsKeyboardFocus (false);
    }

    void surround (juce::Component& editor, juce::Component& focused)
    {
        target = &focused;
        if (getParentComponent() != &editor)
            editor.addAndMakeVisible (this);
        setBounds (editor.getLocalArea (focused.getParentComponent(), focused.getBounds()).expanded (3));
        toFront (false);
        repaint();
    }

    void hide()
    {
        target = nullptr;
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }

    juce::Component* getTarget() const { return target.getComponent(); }

    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (juce::TextEditor::focusedOutlineColourId).withAlpha (0.9f));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f, 2.0f);
    }

private:
    juce::Component::SafePointer<juce::Component> target;
};

namespace
{
void keepFocusOffClickedButtons (juce::Component& component)
{
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        button->setMouseClickGrabsKeyboardFocus (false);
    for (auto* child : component.getChildren())
        keepFocusOffClickedButtons (*child);
}
} // namespace

EditorFocus::EditorFocus (juce::Component& e) : editor (e), ring (std::make_unique<Ring>())
{
    keepFocusOffClickedButtons (editor);
    // A click where no control takes the focus gives it to the editor itself; the
    // framework would hand it to the editor's first control, which Return then
    // presses.
    editor.setWantsKeyboardFocus (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

EditorFocus::~EditorFocus()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    ring->hide();
}

juce::Component* EditorFocus::getRingTarget() const
{
    return ring->getTarget();
}

void EditorFocus::globalFocusChanged (juce::Component* focused)
{
    // A text box being typed into shows its own caret; the editor itself is no control.
    const auto shows = focused != nullptr && focused != &editor && editor.isParentOf (focused) &&
                       dynamic_cast<juce::TextEditor*> (focused) == nullptr;
    if (shows)
        ring->surround (editor, *focused);
    else
        ring->hide();
}
} // namespace suite
