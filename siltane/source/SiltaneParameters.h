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

// Hands one parameter's value to a voice, through the setter its index names. A
// template so the tests' plain reference voices take values the same way.
template <typename Voice> void applyToVoice (Voice& voice, Index index, float value)
{
    const auto asInt = (int) juce::jlimit (-1.0e6f, 1.0e6f, value);
    switch (index)
    {
        case positionIndex: voice.setPosition ((double) value); break;
        case positionSpeedIndex: voice.setSpeed ((double) value); break;
        case transposeIndex: voice.setTranspose (asInt); break;
        case attackIndex: voice.setAttack (value); break;
        case decayIndex: voice.setDecay (value); break;
        case sustainIndex: voice.setSustain (value); break;
        case releaseIndex: voice.setRelease (value); break;
        case gainIndex: voice.setGainDecibels (value); break;
        case grainNumberIndex: voice.setGrainNumber (asInt); break;
        case dispersionModAmountIndex: voice.setDispersionModAmount (value); break;
        case dispersionModFrequencyIndex: voice.setDispersionModFrequency (value); break;
        case dispersionModWaveformIndex: voice.setDispersionModWaveform (asInt); break;
        case positionModAmountIndex: voice.setPositionModAmount ((double) value); break;
        case positionModFrequencyIndex: voice.setPositionModFrequency (value); break;
        case positionModWaveformIndex: voice.setPositionModWaveform (asInt); break;
        case dispersionIndex: voice.setDispersion (value); break;
        case spreadIndex: voice.setSpread ((double) value); break;
        case startCutIndex: voice.setStartCut ((double) value); break;
        case endCutIndex: voice.setEndCut ((double) value); break;
        case numParameters: break;
    }
}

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
