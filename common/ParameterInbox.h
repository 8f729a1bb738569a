#pragma once

#include "PendingValues.h"

#include <array>
#include <cmath>
#include <juce_audio_processors/juce_audio_processors.h>

namespace suite
{
// Two ids of an application's parameter table that spell the same: checked when the
// table is compiled, so a copied line cannot make one parameter shadow another.
template <std::size_t n> constexpr bool idsAreUnique (const std::array<const char*, n>& ids)
{
    const auto same = [] (const char* a, const char* b)
    {
        while (*a != '\0' && *a == *b)
            ++a, ++b;
        return *a == *b;
    };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (same (ids[i], ids[j]))
                return false;
    return true;
}

// A processor's parameters on their way to its audio thread. It listens to every id
// of the application's table, whose index is the value's slot; a change arriving on
// any thread is kept (finite values only: a NaN would stick in the phases and
// smoothers for good), the newest per slot, until the audio thread takes what came
// at the start of its next block. It stops listening when it goes, so it is declared
// after the parameter tree it listens to.
template <int numSlots> class ParameterInbox : private juce::AudioProcessorValueTreeState::Listener
{
public:
    ParameterInbox (juce::AudioProcessorValueTreeState& parameterTree, const std::array<const char*, numSlots>& slotIds)
        : parameters (parameterTree), ids (slotIds)
    {
        for (const auto* id : ids)
        {
            jassert (parameters.getParameter (id) != nullptr);
            parameters.addParameterListener (id, this);
        }
    }

    ~ParameterInbox() override
    {
        for (const auto* id : ids)
            parameters.removeParameterListener (id, this);
    }

    // apply (slot, value) for every slot with a value waiting, in slot order.
    template <typename Apply> void take (Apply&& apply) noexcept { pending.take (std::forward<Apply> (apply)); }

    // What a host's change of the parameter at `id` does; the tree calls it.
    void parameterChanged (const juce::String& id, float newValue) override
    {
        if (! std::isfinite (newValue))
            return;
        for (int slot = 0; slot < numSlots; ++slot)
            if (id == ids[(std::size_t) slot])
                return pending.post (slot, newValue);
    }

private:
    juce::AudioProcessorValueTreeState& parameters;
    const std::array<const char*, numSlots> ids;
    PendingValues<numSlots> pending;

    JUCE_DECLARE_NON_COPYABLE (ParameterInbox)
};
} // namespace suite
