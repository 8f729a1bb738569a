#pragma once

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>
#include <string_view>

// Parameter identifiers and the mappings from knob values to the amplifier's
// settings, shared by the processor, the editor and the tests.
namespace BrennickParameters
{
// Position of each identifier in `paramIDs`; the processor's hand-over slots use
// the same numbers.
enum Index
{
    masterVolume = 0,
    gain,
    typeOfFunction,
    isCabinetOn,
    bassGain,
    midGain,
    trebleGain,
    presence,
    numParameters
};

inline constexpr std::array<const char*, numParameters> ids { "masterVolume", "gain",     "typeOfFunction",
                                                              "isCabinetOn",  "bassGain", "midGain",
                                                              "trebleGain",   "presence" };

// Reordering either list above without the other does not compile.
static_assert (std::string_view (ids[masterVolume]) == "masterVolume");
static_assert (std::string_view (ids[gain]) == "gain");
static_assert (std::string_view (ids[typeOfFunction]) == "typeOfFunction");
static_assert (std::string_view (ids[isCabinetOn]) == "isCabinetOn");
static_assert (std::string_view (ids[bassGain]) == "bassGain");
static_assert (std::string_view (ids[midGain]) == "midGain");
static_assert (std::string_view (ids[trebleGain]) == "trebleGain");
static_assert (std::string_view (ids[presence]) == "presence");

// The eight identifiers in order; the editor picks them by Index.
inline const juce::StringArray paramIDs (ids.data(), numParameters);

inline constexpr const char* stateType = "Brennick";

// Linear factors at the ends of the tone and presence range (-40 and +12 dB).
inline const float toneGainMin = juce::Decibels::decibelsToGain (-40.0f);
inline const float toneGainMax = juce::Decibels::decibelsToGain (12.0f);

inline constexpr float minDrive = 0.01f;
inline constexpr float maxDrive = 200.0f;
inline constexpr float driveSpan = 199.99f; // maxDrive - minDrive

// Waveshaper drive for a "gain" knob position from 0 to 10: 0.01 to 200, rising
// with the 1.6th power of the knob. A position outside the knob's travel (only a
// direct listener call can give one) is held to it: a negative one has no power.
inline float driveForGain (float knob) noexcept
{
    return minDrive + driveSpan * std::pow (juce::jlimit (0.0f, 10.0f, knob) / 10.0f, 1.6f);
}

// Broadband make-up gain after the presence filter, for the presence peak's linear
// gain: 1.2 with the presence fully cut, 0.9 fully boosted.
inline float presenceCompensationFor (float presenceFactor) noexcept
{
    return 2.0f - (0.8f + 0.3f * (presenceFactor - toneGainMin) / (toneGainMax - toneGainMin));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace BrennickParameters
