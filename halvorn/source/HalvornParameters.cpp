/*
 * Builds the parameter set from which the processor constructs its value tree. The ranges are in
 * the units the engine receives: the processor's listener gets plain values, with a choice as its
 * index and a switch as 0 or 1.
 */
#include "HalvornParameters.h"

namespace HalvornParameters
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;

    // Keeps the table's order, so the choice index can go straight to noteDivisionBeats: index 12
    // is "1/4", 0.25 whole notes, hence 1 beat.
    juce::StringArray divisionNames;
    for (const auto& division : noteDivisions)
        divisionNames.add (division.text);

    // A parameter added here also needs a slot in the processor, or its changes never reach the
    // engine.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { dryWet, 0 }, "Dry/Wet ratio",
                                                             Range (0.0f, 1.0f, 0.001f, 1.0f), 0.5f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { outputGain, 0 }, "Output Gain",
                                                             Range (-24.0f, 9.0f, 0.01f, 1.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { modulatorFrequency, 0 },
                                                             "Frequency (Semitones)",
                                                             Range (-36.0f, 139.0f, 0.001f, 1.0f), 45.0f));
    layout.add (
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { pitchFromMidi, 0 }, "Pitch from MIDI", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { sideChain, 0 }, "External MOD", false));
    // The index is handed to the oscillator and stored in saved states, so reordering the names
    // would change what both select.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { waveform, 0 }, "Waveform",
        juce::StringArray { "Sinusoid", "Triangular", "Saw up", "Saw down", "Square", "Sample and Hold" }, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { sync, 0 }, "Sync with DAW", false));
    // A skew of 0.5 squares the knob's travel: halfway gives 0.01 + 99.99 * 0.25, about 25,
    // leaving more room for slow rates.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { lfoRate, 0 }, "LFO Rate",
                                                             Range (0.01f, 100.0f, 0.001f, 0.5f), 1.0f));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { lfoTime, 0 }, "LFO Time Sync",
                                                              divisionNames, 0));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { lfoAmount, 0 }, "LFO Amount (Semitones)", Range (0.0f, 48.0f, 0.001f, 0.5f), 0.0f));
    return layout;
}
} // namespace HalvornParameters
