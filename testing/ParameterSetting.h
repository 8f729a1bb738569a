#pragma once

#include <ParameterLookup.h>

// Parameters by id, for tests and benchmarks alike.
namespace suite::testing
{
using suite::findParameter;

// Sets a parameter to a real (denormalised) value the way a host or control would:
// through the parameter, which notifies the processor's listeners. An id the
// processor does not have is a mistake of the caller's, thrown.
inline void setParameter (juce::AudioProcessor& processor, const juce::String& id, float realValue)
{
    auto& parameter = suite::parameterWithId (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (realValue));
}
} // namespace suite::testing
