#pragma once

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>
#include <string_view>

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

// A parameter's index: its place in the table below, in the order the layout creates
// the parameters. The processor listens to them, and hands their changes to the
// voices, in this order too.
enum Index
{
    positionIndex,
    positionSpeedIndex,
    attackIndex,
    decayIndex,
    sustainIndex,
    releaseIndex,
    transposeIndex,
    gainIndex,
    grainNumberIndex,
    dispersionModAmountIndex,
    dispersionModFrequencyIndex,
    dispersionModWaveformIndex,
    positionModAmountIndex,
    positionModFrequencyIndex,
    positionModWaveformIndex,
    dispersionIndex,
    spreadIndex,
    startCutIndex,
    endCutIndex,
    numParameters
};

struct ParameterEntry
{
    Index index;
    const char* id;
};

inline constexpr std::array<ParameterEntry, numParameters> parameterTable { {
    { positionIndex, position },
    { positionSpeedIndex, positionSpeed },
    { attackIndex, attack },
    { decayIndex, decay },
    { sustainIndex, sustain },
    { releaseIndex, release },
    { transposeIndex, transpose },
    { gainIndex, gain },
    { grainNumberIndex, grainNumber },
    { dispersionModAmountIndex, dispersionModAmount },
    { dispersionModFrequencyIndex, dispersionModFrequency },
    { dispersionModWaveformIndex, dispersionModWaveform },
    { positionModAmountIndex, positionModAmount },
    { positionModFrequencyIndex, positionModFrequency },
    { positionModWaveformIndex, positionModWaveform },
    { dispersionIndex, dispersion },
    { spreadIndex, spread },
    { startCutIndex, startCut },
    { endCutIndex, endCut },
} };

// Each entry at its own index, and every id once: reordering, leaving out or
// repeating an entry does not compile.
constexpr bool isInIndexOrder()
{
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        if ((size_t) parameterTable[i].index != i)
            return false;
        for (size_t j = i + 1; j < parameterTable.size(); ++j)
            if (std::string_view (parameterTable[i].id) == std::string_view (parameterTable[j].id))
                return false;
    }
    return true;
}
static_assert (isInIndexOrder(), "the parameter table follows the indices");

// The ids alone, in index order.
inline constexpr auto allIds = []
{
    std::array<const char*, numParameters> ids {};
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = parameterTable[i].id;
    return ids;
}();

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
