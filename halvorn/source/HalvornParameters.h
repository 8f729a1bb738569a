#pragma once

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

// Parameter identifiers and the note-division table, shared by the processor and
// the editor.
namespace HalvornParameters
{
inline constexpr const char* dryWet = "DW";
inline constexpr const char* outputGain = "GAIN";
inline constexpr const char* modulatorFrequency = "MF";
inline constexpr const char* pitchFromMidi = "MIDI";
inline constexpr const char* sideChain = "SC";
inline constexpr const char* waveform = "WF";
inline constexpr const char* sync = "SYNC";
inline constexpr const char* lfoRate = "RT";
inline constexpr const char* lfoTime = "TIME";
inline constexpr const char* lfoAmount = "MA";

inline constexpr const char* stateType = "RingModParameters";

struct NoteDivision
{
    const char* text;
    float wholeNotes; // a triplet is two thirds of its plain length, a dotted one three halves
};

inline constexpr int numNoteDivisions = 30;

// clang-format off
inline constexpr std::array<NoteDivision, numNoteDivisions> noteDivisions { {
    { "1/64", 1.0f / 64.0f },  { "1/64t", 1.0f / 96.0f }, { "1/64d", 3.0f / 128.0f },
    { "1/32", 1.0f / 32.0f },  { "1/32t", 1.0f / 48.0f }, { "1/32d", 3.0f / 64.0f },
    { "1/16", 1.0f / 16.0f },  { "1/16t", 1.0f / 24.0f }, { "1/16d", 3.0f / 32.0f },
    { "1/8", 1.0f / 8.0f },    { "1/8t", 1.0f / 12.0f },  { "1/8d ", 3.0f / 16.0f },
    { "1/4", 1.0f / 4.0f },    { "1/4t", 1.0f / 6.0f },   { "1/4d", 3.0f / 8.0f },
    { "1/2", 1.0f / 2.0f },    { "1/2t", 1.0f / 3.0f },   { "1/2d", 3.0f / 4.0f },
    { "1", 1.0f },             { "1t", 2.0f / 3.0f },     { "1d", 3.0f / 2.0f },
    { "2", 2.0f },             { "2t", 4.0f / 3.0f },     { "2d", 3.0f },
    { "4", 4.0f },             { "4t", 8.0f / 3.0f },     { "4d", 6.0f },
    { "8", 8.0f },             { "8t", 16.0f / 3.0f },    { "8d", 12.0f },
} };
// clang-format on

// Cycle length in beats (quarter notes) of the note division at `index`.
inline float noteDivisionBeats (int index) noexcept
{
    return noteDivisions[(size_t) juce::jlimit (0, numNoteDivisions - 1, index)].wholeNotes * 4.0f;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace HalvornParameters
