#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <stdexcept>

// Parameters by id, for tests and benchmarks alike.
namespace suite::testing
{
inline juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

// Sets a parameter to a real (denormalised) value the way a host or control would:
// through the parameter, which notifies the processor's listeners. An id the
// processor does not have is a mistake of the caller's, thrown.
inline void setParameter (juce::AudioProcessor& processor, const juce::String& id, float realValue)
{
    auto* parameter = findParameter (processor, id);
    if (parameter == nullptr)
        throw std::invalid_argument ("no parameter " + id.toStdString());
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}
} // namespace suite::testing
