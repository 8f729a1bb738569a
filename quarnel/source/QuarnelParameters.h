#pragma once

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

// Parameter identifiers, shared by the processor, its modules, the editor and the
// tests.
namespace QuarnelParameters
{
inline constexpr const char* midiListen = "midi_listen";
inline constexpr const char* midiHold = "midi_hold";
inline constexpr const char* preModulation = "pre_modulation";
inline constexpr const char* degradationType = "degradation_type";
inline constexpr const char* inputGain = "input_gain";
inline constexpr const char* bitDepth = "bit_depth";
inline constexpr const char* subsamplingFactor = "subsamp_factor";
inline constexpr const char* dryWet = "drywet";
inline constexpr const char* rate = "rate";
inline constexpr const char* waveform = "waveform";
inline constexpr const char* cutoff = "cutoff";

// Every parameter, in the order the layout creates them.
inline constexpr std::array<const char*, 11> allIds { midiListen,        midiHold,  preModulation,
                                                      degradationType,   inputGain, bitDepth,
                                                      subsamplingFactor, dryWet,    rate,
                                                      waveform,          cutoff };

inline constexpr const char* stateType = "Parameters";

// Indices of "degradation_type".
enum DegradationType
{
    softClipping = 0,
    quantisation = 1,
    aliasing = 2
};

// Indices of "waveform". Saved states and automation store these numbers, so they
// never move: index 1 is the sawtooth and index 3 the square.
enum Waveform
{
    sine = 0,
    sawtooth = 1,
    triangle = 2,
    square = 3
};

inline constexpr float defaultRate = 500.0f;
inline constexpr float defaultDryWet = 0.5f;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace QuarnelParameters
