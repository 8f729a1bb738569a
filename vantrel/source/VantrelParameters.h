#pragma once

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

// Parameter identifiers, shared by the processor, the editor and the tests.
namespace VantrelParameters
{
inline constexpr const char* inputGain = "GAIN";
inline constexpr const char* cleanDistortion = "CD";
inline constexpr const char* distortionType = "SEL";

inline constexpr const char* lowActive = "A_L";
inline constexpr const char* lowQuality = "Q_L";
inline constexpr const char* lowFrequency = "F_L";
inline constexpr const char* lowGain = "G_L";

inline constexpr const char* midActive = "A_M";
inline constexpr const char* midQuality = "Q_M";
inline constexpr const char* midFrequency = "F_M";
inline constexpr const char* midGain = "G_M";

inline constexpr const char* highActive = "A_H";
inline constexpr const char* highQuality = "Q_H";
inline constexpr const char* highFrequency = "F_H";
inline constexpr const char* highGain = "G_H";

inline constexpr const char* outputLevel = "O_L";

// Every identifier, in the order the processor listens to them.
inline constexpr std::array<const char*, 16> allIds { inputGain,   cleanDistortion, distortionType, lowActive,
                                                      lowQuality,  lowFrequency,    lowGain,        midActive,
                                                      midQuality,  midFrequency,    midGain,        highActive,
                                                      highQuality, highFrequency,   highGain,       outputLevel };

inline constexpr const char* stateType = "VantrelParameters";

// Items of "SEL"; the index is the distortion type.
enum DistortionType
{
    none = 0,
    softClipping = 1,
    fuzz = 2
};

inline const juce::StringArray distortionNames { "None", "Soft Clipping", "Fuzz" };

// Defaults of the three bands (Hz, Q), also used to construct them.
inline constexpr float defaultQuality = 0.707f;
inline constexpr float defaultLowFrequency = 100.0f;
inline constexpr float defaultMidFrequency = 1000.0f;
inline constexpr float defaultHighFrequency = 6000.0f;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace VantrelParameters
