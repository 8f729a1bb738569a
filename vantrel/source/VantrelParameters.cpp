/*
 * Defines the range, step and default of each parameter the processor listens to and the editor
 * attaches to. Gains are kept in decibels here; the processor turns them into factors when it
 * takes a change over.
 */
#include "VantrelParameters.h"

namespace VantrelParameters
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const char* id, const char* name, Range range, float defaultValue) {
        layout.add (
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, defaultValue));
    };

    // Bands start switched on, but at their default gain of 0 dB, a factor of 1.
    auto addSwitch = [&layout] (const char* id, const char* name) {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, true));
    };

    // The skew of 0.25 gives low values most of the travel: halfway is 0.5 + 49.5 × 0.5^4, about
    // 3.59.
    const Range quality (0.5f, 50.0f, 0.01f, 0.25f);
    const Range bandGain (-48.0f, 12.0f);

    addFloat (inputGain, "Gain(dB)", Range (0.0f, 30.0f), 0.0f);
    addFloat (cleanDistortion, "Clean/Distortion", Range (0.0f, 1.0f), 0.5f);
    // The processor compares the chosen index with its distortion type constants, so the order of
    // the names must match them.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { distortionType, 0 },
                                                              "Distortion selector", distortionNames, 0));

    addSwitch (lowActive, "Low frequencies filter active");
    addFloat (lowQuality, "Quality low frequencies", quality, defaultQuality);
    addFloat (lowFrequency, "Frequency low frequencies", Range (20.0f, 200.0f, 1.0f, 1.0f), defaultLowFrequency);
    addFloat (lowGain, "Gain low frequencies", bandGain, 0.0f);

    addSwitch (midActive, "Middle frequencies filter active");
    addFloat (midQuality, "Quality middle frequencies", quality, defaultQuality);
    addFloat (midFrequency, "Frequency middle frequencies", Range (200.0f, 2000.0f, 1.0f, 1.0f), defaultMidFrequency);
    addFloat (midGain, "Gain middle frequencies", bandGain, 0.0f);

    addSwitch (highActive, "High frequencies filter active");
    addFloat (highQuality, "Quality high frequencies", quality, defaultQuality);
    addFloat (highFrequency, "Frequency high frequencies", Range (2000.0f, 20000.0f, 1.0f, 1.0f), defaultHighFrequency);
    addFloat (highGain, "Gain high frequencies", bandGain, 0.0f);

    // The lowest setting is quiet, not silent: -64 dB is a factor of about 0.00063, as
    // decibelsToGain returns 0 only from -100 dB down.
    addFloat (outputLevel, "Output level", Range (-64.0f, 6.0f), 0.0f);
    return layout;
}
} // namespace VantrelParameters
