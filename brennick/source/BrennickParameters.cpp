/*
 * Builds the set of parameters from which the processor constructs its value tree. Each entry
 * joins an identifier, looked up by Index, to a range, a default and a pair of text conversions.
 * The continuous settings share one text parser and differ in their formatters, while the two
 * switches map words to 0 and 1. The processor's constructor reads the defaults back and applies
 * them, so they also define the initial sound.
 */
#include "BrennickParameters.h"

namespace BrennickParameters
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Parameter = juce::AudioProcessorValueTreeState::Parameter;
    using Attributes = juce::AudioProcessorValueTreeStateParameterAttributes;
    using Range = juce::NormalisableRange<float>;

    // The second argument, a maximum text length, is ignored by these formatters.
    const auto twoDecimals = [] (float value, int) { return juce::String (value, 2); };
    const auto decibels = [] (float value, int) { return juce::String (value, 2) + " dB"; };
    // A unit after the number does no harm: "3.50 dB" reads as 3.5. Text without a leading number
    // reads as 0.
    const auto leadingNumber = [] (const juce::String& text) { return text.getFloatValue(); };

    const auto continuous = Attributes().withValueFromStringFunction (leadingNumber);

    // Any word but the two names gives 2, which the range then limits to "Valve".
    const auto curve = Attributes()
                           .withDiscrete (true)
                           .withStringFromValueFunction ([] (float value, int)
                                                         { return juce::String (value < 1.0f ? "Solid" : "Valve"); })
                           .withValueFromStringFunction (
                               [] (const juce::String& text) {
                                   return text == "Solid" ? 0.0f : text == "Valve" ? 1.0f : 2.0f;
                               });

    // Only the exact word "Line" selects 0; any other text selects "Mic".
    const auto lineOrMic =
        Attributes()
            .withDiscrete (true)
            .withBoolean (true)
            .withStringFromValueFunction ([] (float value, int)
                                          { return juce::String (value < 0.5f ? "Line" : "Mic"); })
            .withValueFromStringFunction ([] (const juce::String& text) { return text == "Line" ? 0.0f : 1.0f; });

    // The skew puts 0 dB near the middle of the travel: position 0.5 becomes 0.5^(1/2.65) = 0.77,
    // and -40 + 52 * 0.77 is about 0.03 dB.
    const Range toneRange (-40.0f, 12.0f, 0.01f, 2.65f);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The identifier comes from the index, so the order of the calls below cannot mismatch names
    // and identifiers; it does set the order in which the parameters are registered.
    const auto add = [&layout] (Index index, const char* name, Range range, float defaultValue, Attributes attributes)
    {
        layout.add (std::make_unique<Parameter> (juce::ParameterID { ids[(size_t) index], 0 }, name, range,
                                                 defaultValue, attributes));
    };

    add (masterVolume, "Master Volume", Range (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f,
         continuous.withStringFromValueFunction (decibels));
    add (gain, "Gain", Range (0.0f, 10.0f, 0.01f, 1.0f), 5.0f, continuous.withStringFromValueFunction (twoDecimals));
    add (typeOfFunction, "Type of function", Range (0.0f, 1.0f, 1.0f, 1.0f), 0.0f, curve);
    add (isCabinetOn, "Line/Mic", Range (0.0f, 1.0f, 1.0f, 1.0f), 1.0f, lineOrMic);
    add (bassGain, "Bass Gain", toneRange, 0.0f, continuous.withStringFromValueFunction (decibels));
    add (midGain, "Mid Gain", toneRange, 0.0f, continuous.withStringFromValueFunction (decibels));
    add (trebleGain, "Treble Gain", toneRange, 0.0f, continuous.withStringFromValueFunction (decibels));
    add (presence, "Presence", toneRange, 0.0f, continuous.withStringFromValueFunction (decibels));
    return layout;
}
} // namespace BrennickParameters
