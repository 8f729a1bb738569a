#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace suite::testing
{
// Stands in for a component's cached image to count the repaints it asks for, so a
// test sees a timer's repaint without a window on a display. It paints the
// component as it would paint without one. countRepaints() installs one.
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component& c) : component (c) {}

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override { return ++count, true; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count, true; }
    void releaseResources() override {}

    juce::Component& component;
    int count = 0;
};

// Gives `component` a counter, which the component owns from then on, counting from
// zero (installing it repaints once).
inline RepaintCounter& countRepaints (juce::Component& component)
{
    auto* counter = new RepaintCounter (component);
    component.setCachedComponentImage (counter);
    counter->count = 0;
    return *counter;
}
} // namespace suite::testing
