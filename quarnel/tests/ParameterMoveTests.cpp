// Every control of Quarnel moved at once between two blocks, beside the same move
// in a 50 ms ramp, over a steady tone at 1033 Hz (at the move well away from a zero
// crossing) and −12 dBFS: no move clicks more than the degrader itself does. Each
// row is checked as suite::testing::expectNoClick says.

#include "ParameterMoves.h"
#include "QuarnelAudioProcessor.h"
#include "QuarnelTestSupport.h"

#include <iostream>

namespace ids = QuarnelParameters;
using suite::testing::measureMove;
using suite::testing::MoveSettings;

namespace
{
using Move = suite::testing::Move<const char*>;

const Move moves[] = {
    { ids::inputGain, 1.0f, 60.0f, false, {} },
    { ids::dryWet, 0.0f, 1.0f, false, {} },
    { ids::rate, 100.0f, 5000.0f, false, {} },
    { ids::cutoff, 1.0f, 0.1f, false, { { ids::waveform, 3.0f } } },
    { ids::bitDepth, 24.0f, 4.0f, false, { { ids::degradationType, 1.0f } } },
    { ids::subsamplingFactor, 1.0f, 20.0f, false, { { ids::degradationType, 2.0f } } },
    { ids::degradationType, 0.0f, 1.0f, true, { { ids::inputGain, 8.0f }, { ids::bitDepth, 3.0f } } },
    { ids::degradationType, 0.0f, 1.0f, true, { { ids::inputGain, 4.0f } } },
    { ids::degradationType, 1.0f, 0.0f, true, { { ids::inputGain, 4.0f }, { ids::preModulation, 1.0f } } },
    { ids::degradationType, 1.0f, 2.0f, true, { { ids::bitDepth, 3.0f }, { ids::subsamplingFactor, 8.0f } } },
    { ids::degradationType, 2.0f, 0.0f, true, { { ids::inputGain, 8.0f }, { ids::subsamplingFactor, 8.0f } } },
    { ids::preModulation, 0.0f, 1.0f, true, { { ids::inputGain, 20.0f } } },
    { ids::preModulation, 0.0f, 1.0f, true, { { ids::inputGain, 4.0f } } },
    { ids::preModulation, 1.0f, 0.0f, true, { { ids::degradationType, 2.0f }, { ids::subsamplingFactor, 8.0f } } },
    { ids::waveform, 0.0f, 3.0f, true, {} },
};

suite::testing::MoveMeasurement measure (const Move& move, double rampSeconds)
{
    // A carrier whose period does not divide the blocks: at the move (after its
    // filter's quarter-cycle lag) it stands near a peak, where a jump in what it
    // multiplies is loudest.
    QuarnelAudioProcessor processor;
    suite::testing::setParameter (processor, ids::rate, 401.0f);
    for (const auto& [id, value] : move.setting)
        suite::testing::setParameter (processor, id, value);
    MoveSettings settings;
    settings.rampSeconds = rampSeconds;
    return measureMove (processor, move.id, move.from, move.to, suite::testing::sineInput (1033.0, 0.25f), settings);
}
} // namespace

TEST (QuarnelMoves, NoMoveClicks)
{
    suite::testing::expectNoMoveClicks (
        moves,
        [] (const Move& move)
        { return juce::String (move.id) + " " + juce::String (move.from) + " -> " + juce::String (move.to); },
        [] (const Move& move, double seconds) { return measure (move, seconds); });
}
