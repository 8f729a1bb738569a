#pragma once

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

// Parameter identifiers, shared by the processor, the editor and the tests.
namespace SiltaneParameters
{
inline constexpr const char* position = "position";
inline constexpr const char* positionSpeed = "position speed";
inline constexpr const char* attack = "attack";
inline constexpr const char* decay = "decay";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* release = "release";
inline constexpr const char* transpose = "transpose";
inline constexpr const char* gain = "gain";
inline constexpr const char* grainNumber = "grain number";
inline constexpr const char* dispersionModAmount = "grain dispersion mov amt";
inline constexpr const char* dispersionModFrequency = "grain dispersion mov fr";
inline constexpr const char* dispersionModWaveform = "grain dispersion mov wf";
inline constexpr const char* positionModAmount = "read position mov amt";
inline constexpr const char* positionModFrequency = "read position mov fr";
inline constexpr const char* positionModWaveform = "read position mov wf";
inline constexpr const char* dispersion = "grain dispersion";
inline constexpr const char* spread = "read position spread";
inline constexpr const char* startCut = "start cut";
inline constexpr const char* endCut = "end cut";

// Every parameter, in the order the layout creates them; the processor listens to
// them, and hands their changes to the voices, in this order too.
inline constexpr std::array<const char*, 19> allIds { position,
                                                      positionSpeed,
                                                      attack,
                                                      decay,
                                                      sustain,
                                                      release,
                                                      transpose,
                                                      gain,
                                                      grainNumber,
                                                      dispersionModAmount,
                                                      dispersionModFrequency,
                                                      dispersionModWaveform,
                                                      positionModAmount,
                                                      positionModFrequency,
                                                      positionModWaveform,
                                                      dispersion,
                                                      spread,
                                                      startCut,
                                                      endCut };

// The tree's type: the tag of the parameters' element in the saved state.
inline constexpr const char* stateType = "SiltaneParameters";

// Indices of the two movement waveforms ("... mov wf"); the oscillators also know
// `window`, which no parameter selects.
enum Waveform
{
    sine = 0,
    triangle = 1,
    sawUp = 2,
    sawDown = 3,
    square = 4,
    sampleAndHold = 5,
    window = 6
};

inline const juce::StringArray waveformNames { "Sine", "Triangle", "Saw up", "Saw down", "Square", "Sample and hold" };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace SiltaneParameters
