#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <stdexcept>

namespace suite
{
// The parameter of `processor` with this id, or nullptr.
inline juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

// The same; throws when there is none, so a mistyped id fails at once.
inline juce::RangedAudioParameter& parameterWithId (juce::AudioProcessor& processor, const juce::String& id)
{
    if (auto* parameter = findParameter (processor, id))
        return *parameter;
    throw std::runtime_error ("no parameter \"" + id.toStdString() + "\"");
}
} // namespace suite
