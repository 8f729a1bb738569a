// Every control of Vantrel moved at once between two blocks, beside the same move
// in a 50 ms ramp, over a steady tone at 1033 Hz (at the move well away from a zero
// crossing): no move clicks. Each row is checked as suite::testing::expectNoClick
// says.

#include "ParameterMoves.h"
#include "VantrelAudioProcessor.h"
#include "VantrelTestSupport.h"

#include <iostream>

using namespace vantrel::testing;
namespace ids = VantrelParameters;
using suite::testing::measureMove;
using suite::testing::MoveSettings;

namespace
{
using Move = suite::testing::Move<const char*>;

const Move moves[] = {
    { ids::lowGain, 0.0f, 12.0f, false, {} },
    { ids::midGain, 0.0f, 12.0f, false, {} },
    { ids::highGain, 0.0f, 12.0f, false, {} },
    { ids::highGain, 0.0f, -40.0f, false, {} },
    { ids::lowFrequency, 20.0f, 200.0f, false, { { ids::lowGain, 12.0f } } },
    { ids::midFrequency, 200.0f, 2000.0f, false, { { ids::midGain, 12.0f } } },
    { ids::highFrequency, 2000.0f, 20000.0f, false, { { ids::highGain, 12.0f } } },
    { ids::lowQuality, 0.5f, 50.0f, false, { { ids::lowGain, 12.0f } } },
    { ids::midQuality, 0.5f, 50.0f, false, { { ids::midGain, -24.0f } } },
    { ids::highQuality, 0.5f, 50.0f, false, { { ids::highGain, 12.0f } } },
    { ids::inputGain, 0.0f, 30.0f, false, { { ids::distortionType, 1.0f } } },
    { ids::cleanDistortion, 0.0f, 1.0f, false, { { ids::distortionType, 2.0f }, { ids::inputGain, 20.0f } } },
    { ids::outputLevel, -20.0f, 6.0f, false, {} },
    { ids::lowActive, 1.0f, 0.0f, true, { { ids::lowGain, 12.0f }, { ids::lowFrequency, 200.0f } } },
    { ids::midActive, 1.0f, 0.0f, true, { { ids::midGain, 12.0f } } },
    { ids::highActive, 0.0f, 1.0f, true, { { ids::highGain, 12.0f } } },
    { ids::distortionType, 0.0f, 2.0f, true, { { ids::inputGain, 12.0f } } },
    { ids::distortionType, 2.0f, 1.0f, true, { { ids::inputGain, 12.0f } } },
};

suite::testing::MoveMeasurement measure (const Move& move, double rampSeconds)
{
    VantrelAudioProcessor processor;
    for (const auto& [id, value] : move.setting)
        setParameter (processor, id, value);
    MoveSettings settings;
    settings.rampSeconds = rampSeconds;
    return measureMove (processor, move.id, move.from, move.to, suite::testing::sineInput (1033.0, 0.25f), settings);
}
} // namespace

TEST (VantrelMoves, NoMoveClicks)
{
    suite::testing::expectNoMoveClicks (
        moves,
        [] (const Move& move)
        { return juce::String (move.id) + " " + juce::String (move.from) + " -> " + juce::String (move.to); },
        [] (const Move& move, double seconds) { return measure (move, seconds); });
}

// At rest after its glide, every band filters with the coefficients a fresh instance
// works out for the final values, to the bit, whatever the moves on the way (several
// at once, one overtaking another mid-glide, a band switched off and on).
TEST (VantrelMoves, BandsComeToRestOnTheirOwnCoefficients)
{
    const std::vector<std::vector<std::pair<const char*, float>>> stages {
        { { ids::lowGain, 9.0f }, { ids::midFrequency, 350.0f }, { ids::highQuality, 7.5f } },
        { { ids::lowGain, -30.0f }, { ids::lowFrequency, 33.0f }, { ids::midActive, 0.0f } },
        { { ids::midActive, 1.0f },
          { ids::midGain, 6.5f },
          { ids::highFrequency, 15000.0f },
          { ids::highGain, -7.0f } },
    };

    VantrelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    for (const auto& stage : stages)
    {
        for (const auto& [id, value] : stage)
            setParameter (processor, id, value);
        // A block of 256, then the next stage overtakes the glides under way.
        buffer = noise (2, 256, 5);
        process (processor, buffer);
    }
    for (int block = 0; block < 20; ++block)
    {
        buffer = noise (2, 256, 6 + block);
        process (processor, buffer);
    }

    VantrelAudioProcessor fresh;
    for (const auto& stage : stages)
        for (const auto& [id, value] : stage)
            setParameter (fresh, id, value);
    fresh.prepareToPlay (48000.0, 256);
    for (int band = 0; band < 3; ++band)
    {
        SCOPED_TRACE (band);
        EXPECT_FALSE (processor.getBand (band).isMoving());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (processor.getBand (band).getCoefficients().getRawCoefficients()[i],
                       fresh.getBand (band).getCoefficients().getRawCoefficients()[i]);
    }
}
