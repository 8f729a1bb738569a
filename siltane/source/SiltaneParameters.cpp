/*
 * Builds the full list of host-visible parameters, with the range, step, skew and default of each.
 * Small helpers wrap the float, integer and waveform kinds, and the finished layout is returned by
 * value for the parameter tree to take over. The order of the add calls has to follow the Index
 * enum; the static_assert in the header checks only the table, not these calls.
 */
#include "SiltaneParameters.h"

namespace SiltaneParameters
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const char* id, const char* name, Range range, float defaultValue) {
        layout.add (
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, defaultValue));
    };
    auto addInt = [&layout] (const char* id, const char* name, int minimum, int maximum, int defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, minimum, maximum,
                                                               defaultValue));
    };
    auto addWaveform = [&layout] (const char* id, const char* name) {
        // The chosen item's index is the number the voice receives, so the names must stay in
        // Waveform order: "Square" arrives as 4.
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, waveformNames, 0));
    };

    // Seconds, skewed so the short times get most of the travel.
    const Range envelopeTime (0.0f, 5.0f, 0.01f, 0.5f);
    // Hertz, from one cycle in about a day to 20 Hz.
    const Range movementFrequency (0.00001f, 20.0f, 0.00001f, 0.3f);
    const Range fraction (0.0f, 1.0f, 0.00001f, 1.0f);

    addFloat (position, "Position", fraction, 0.0f);
    // Symmetric about 0 (a frozen grain), so forwards and backwards get the same feel.
    addFloat (positionSpeed, "Speed", Range (-2.0f, 2.0f, 0.01f, 0.8f, true), 1.0f);
    addFloat (attack, "Attack", envelopeTime, 0.01f);
    addFloat (decay, "Decay", envelopeTime, 0.01f);
    addFloat (sustain, "Sustain", Range (0.0f, 1.0f, 0.01f), 1.0f);
    addFloat (release, "Release", envelopeTime, 0.01f);
    // In semitones: 24 multiplies the note's frequency by 4, and -72 divides it by 64.
    addInt (transpose, "Transpose", -72, 24, 0);
    // The lowest setting is quiet, not silent: -48 dB is a factor of about 0.004, and the voice
    // mutes only at -100 dB or below.
    addFloat (gain, "Gain", Range (-48.0f, 12.0f, 0.01f), 0.0f);
    addInt (grainNumber, "Grain Number", 1, 7, 1);
    // With a skew of 0.5, the middle of the travel gives 0.25.
    addFloat (dispersionModAmount, "Grain Dispersion Movement Amount", Range (0.0f, 1.0f, 0.001f, 0.5f), 0.0f);
    addFloat (dispersionModFrequency, "Grain Dispersion Movement Frequency", movementFrequency, 0.1f);
    addWaveform (dispersionModWaveform, "Grain Dispersion Movement Waveform");
    addFloat (positionModAmount, "Read Position Movement Amount", Range (0.0f, 1.0f, 0.001f, 0.5f), 0.0f);
    addFloat (positionModFrequency, "Read Position Movement Frequency", movementFrequency, 0.1f);
    addWaveform (positionModWaveform, "Read Position Movement Waveform");
    // "Gain Dispersion" and the double blank of "End  Cut" are the names hosts show.
    addFloat (dispersion, "Gain Dispersion", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.5f);
    addFloat (spread, "Read Position Spread", fraction, 0.0f);
    // Start may lie above end: 0.8 and 0.2 play the region from 0.2 to 0.8 with the speed
    // reversed, and equal cuts hold every grain at one point.
    addFloat (startCut, "Start Cut", fraction, 0.0f);
    addFloat (endCut, "End  Cut", fraction, 1.0f);

    return layout;
}
} // namespace SiltaneParameters
