// Every control of Brennick moved at once between two blocks, beside the same move
// in a 50 ms ramp, over a steady tone at 1033 Hz (at the move well away from a zero
// crossing) and −40 dBFS, the amplifier nearly clean so that a filter's click is not
// hidden in distortion; the curves are switched at −6 dBFS too, where they differ
// most. No move clicks; each row is checked as suite::testing::expectNoClick says.

#include "BrennickTestSupport.h"
#include "ParameterMoves.h"

#include <iostream>

using namespace brennick::testing;
using suite::testing::measureMove;
using suite::testing::MoveSettings;

namespace
{
struct Move
{
    ids::Index parameter;
    float from, to;
    bool isSwitch;
    std::vector<std::pair<ids::Index, float>> setting; // the rest of the settings
    float level = 0.01f;                               // the tone's peak
};

const Move moves[] = {
    { ids::trebleGain, 0.0f, 12.0f, false, { { ids::isCabinetOn, 0.0f } } },
    { ids::trebleGain, 0.0f, -40.0f, false, { { ids::isCabinetOn, 0.0f } } },
    { ids::midGain, 0.0f, 12.0f, false, { { ids::isCabinetOn, 0.0f } } },
    { ids::bassGain, 0.0f, 12.0f, false, { { ids::isCabinetOn, 0.0f } } },
    { ids::bassGain, 12.0f, -40.0f, false, {} },
    { ids::presence, -40.0f, 12.0f, false, { { ids::isCabinetOn, 0.0f } } },
    { ids::gain, 0.0f, 10.0f, false, { { ids::isCabinetOn, 0.0f } } },
    { ids::gain, 2.0f, 7.0f, false, { { ids::typeOfFunction, 1.0f } } },
    { ids::masterVolume, -12.0f, 12.0f, false, {} },
    { ids::typeOfFunction, 0.0f, 1.0f, true, { { ids::isCabinetOn, 0.0f }, { ids::gain, 5.0f } } },
    { ids::typeOfFunction, 1.0f, 0.0f, true, { { ids::gain, 8.0f } } },
    { ids::typeOfFunction, 0.0f, 1.0f, true, { { ids::isCabinetOn, 0.0f }, { ids::gain, 2.0f } }, 0.5f },
    { ids::typeOfFunction, 1.0f, 0.0f, true, { { ids::isCabinetOn, 0.0f }, { ids::gain, 1.0f } }, 0.5f },
    { ids::isCabinetOn, 1.0f, 0.0f, true, {} },
    { ids::isCabinetOn, 0.0f, 1.0f, true, {} },
};

suite::testing::MoveMeasurement measure (const Move& move, double rampSeconds)
{
    BrennickAudioProcessor processor;
    for (const auto& [parameter, value] : move.setting)
        setParameter (processor, parameter, value);
    MoveSettings settings;
    settings.rampSeconds = rampSeconds;
    return measureMove (processor, ids::paramIDs[move.parameter], move.from, move.to,
                        suite::testing::sineInput (1033.0, move.level), settings);
}
} // namespace

TEST (BrennickMoves, NoMoveClicks)
{
    suite::testing::expectNoMoveClicks (
        moves,
        [] (const Move& move)
        {
            return ids::paramIDs[move.parameter] + " " + juce::String (move.from) + " -> " + juce::String (move.to) +
                   " at " + juce::String (juce::Decibels::gainToDecibels (move.level)) + " dBFS";
        },
        [] (const Move& move, double seconds) { return measure (move, seconds); });
}

// At rest after its glide, every filter has the coefficients a fresh amplifier works
// out for the final values, to the bit, whatever the moves on the way.
TEST (BrennickMoves, FiltersComeToRestOnTheirOwnCoefficients)
{
    const std::vector<std::vector<std::pair<ids::Index, float>>> stages {
        { { ids::bassGain, 9.0f }, { ids::presence, -20.0f }, { ids::gain, 8.5f } },
        { { ids::bassGain, -30.0f }, { ids::trebleGain, 11.0f }, { ids::gain, 1.5f } },
        { { ids::midGain, -6.5f }, { ids::presence, 7.0f }, { ids::trebleGain, -7.0f } },
    };

    BrennickAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    for (const auto& stage : stages)
    {
        for (const auto& [parameter, value] : stage)
            setParameter (processor, parameter, value);
        buffer = noise (2, 256, 5, 0.1f);
        process (processor, buffer);
    }
    for (int block = 0; block < 20; ++block)
    {
        buffer = noise (2, 256, 6 + block, 0.1f);
        process (processor, buffer);
    }

    BrennickAudioProcessor fresh;
    for (const auto& stage : stages)
        for (const auto& [parameter, value] : stage)
            setParameter (fresh, parameter, value);
    fresh.prepareToPlay (48000.0, 256);

    auto same = [] (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b)
    { return std::equal (std::begin (a.coefficients), std::end (a.coefficients), std::begin (b.coefficients)); };
    for (int band = 0; band < ToneStack::numBands; ++band)
        EXPECT_TRUE (
            same (processor.getToneStack().getCoefficients (band), fresh.getToneStack().getCoefficients (band)))
            << "band " << band;
    EXPECT_TRUE (same (processor.getPresenceFilter().getCoefficients(), fresh.getPresenceFilter().getCoefficients()));
    EXPECT_TRUE (same (processor.getDriveFilter().getCoefficients(), fresh.getDriveFilter().getCoefficients()));
    EXPECT_EQ (processor.getPresenceCompensation(), fresh.getPresenceCompensation());
}
