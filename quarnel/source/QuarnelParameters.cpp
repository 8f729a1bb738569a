/*
 * Builds the parameter set that the host, saved states and the editor work with. Four small
 * lambdas wrap the JUCE parameter classes, and each call hands a newly made parameter to the
 * layout, which is returned by value. The calls run in the same order as allIds, so a parameter
 * added here needs an entry at the matching place there.
 */
#include "QuarnelParameters.h"

namespace QuarnelParameters
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addSwitch = [&layout] (const char* id, const char* name, bool defaultValue) {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, defaultValue));
    };
    auto addChoice = [&layout] (const char* id, const char* name, const juce::StringArray& choices) {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, choices, 0));
    };
    auto addInt = [&layout] (const char* id, const char* name, int minimum, int maximum, int defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, minimum, maximum,
                                                               defaultValue));
    };
    auto addFloat = [&layout] (const char* id, const char* name, Range range, float defaultValue) {
        layout.add (
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, defaultValue));
    };

    addSwitch (midiListen, "Midi active", true);
    addSwitch (midiHold, "Midi hold", true);
    // On, the ring modulation runs first and the degrader after it.
    addSwitch (preModulation, "Post modulation", false);
    // The position of each string is the value the parameter takes for it, so the list must keep
    // the order of DegradationType; addChoice starts on index 0, soft clipping.
    addChoice (degradationType, "Deg. type", { "Soft clipping", "Quantization noise", "Aliasing" });
    addFloat (inputGain, "Input gain", Range (1.0f, 60.0f, 0.1f, 1.0f), 1.0f);
    addInt (bitDepth, "Bit depth", 1, 24, 24);
    addInt (subsamplingFactor, "Subsampling factor", 1, 100, 1);
    addFloat (dryWet, "Dry/Wet", Range (0.0f, 1.0f, 0.01f, 1.0f), defaultDryWet);
    // Skew 0.5 squares the knob's proportion and so gives low frequencies more travel: halfway is
    // 0.1 + 0.25 · 19999.9, about 5000 Hz, not 10000.
    addFloat (rate, "Oscillator freq.", Range (0.1f, 20000.0f, 0.01f, 0.5f), defaultRate);
    // Each index is named after the wave it produces, so a host's automation lane
    // reads true.
    addChoice (waveform, "Mod. waveform", { "Sine", "Sawtooth", "Triangular", "Square" });
    addFloat (cutoff, "Filter cutoff.", Range (0.0f, 1.0f, 0.01f, 0.5f), 1.0f);
    return layout;
}
} // namespace QuarnelParameters
