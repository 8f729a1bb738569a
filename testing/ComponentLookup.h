#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <stdexcept>

namespace suite::testing
{
// A child component found the way a person reading the window finds it: by its name
// and its kind. A child that is not there is a failure of the test, not a crash.
template <typename Type> Type& child (juce::Component& parent, const juce::String& name)
{
    for (auto* component : parent.getChildren())
        if (component->getName() == name)
            if (auto* typed = dynamic_cast<Type*> (component))
                return *typed;
    throw std::runtime_error ("no child " + name.toStdString() + " of the expected type");
}
} // namespace suite::testing
