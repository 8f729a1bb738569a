#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <stdexcept>

namespace suite
{
// The parameter of `processor` with this id; throws when it has none, so a mistyped
// id fails at once.
inline juce::RangedAudioParameter& parameterWithId (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ranged->getParameterID() == id)
            return *ranged;
    throw std::runtime_error ("no parameter \"" + id.toStdString() + "\"");
}
} // namespace suite
