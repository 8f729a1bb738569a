// Every control of Halvorn moved at once between two blocks, beside the same move in
// a 50 ms ramp, over a steady tone at 1033 Hz (at the move well away from a zero
// crossing) with a 173 Hz tone on the side chain: no move clicks. A jump adds no
// step the steady sound does not have (within half again, or within a tenth of the
// ramp's where the ramp's own steps are larger), and what it puts above 4 kHz is
// within 10 dB of what the ramp puts there. Switches have no ramp: their jump alone.

#include "HalvornAudioProcessor.h"
#include "HalvornTestSupport.h"
#include "ParameterMoves.h"

#include <iostream>

namespace ids = HalvornParameters;
using halvorn::testing::setParameter;
using suite::testing::measureMove;
using suite::testing::MoveSettings;

namespace
{
using Move = suite::testing::Move<const char*>;

const Move moves[] = {
    { ids::dryWet, 0.0f, 1.0f, false, {} },
    { ids::outputGain, -24.0f, 9.0f, false, {} },
    { ids::modulatorFrequency, 20.0f, 80.0f, false, {} },
    { ids::lfoAmount, 0.0f, 24.0f, false, {} },
    { ids::lfoRate, 0.1f, 50.0f, false, { { ids::lfoAmount, 12.0f } } },
    { ids::sideChain, 0.0f, 1.0f, true, { { ids::dryWet, 1.0f } } },
    { ids::sideChain, 1.0f, 0.0f, true, { { ids::dryWet, 1.0f } } },
    { ids::waveform, 0.0f, 4.0f, true, { { ids::dryWet, 1.0f }, { ids::lfoAmount, 12.0f } } },
    { ids::waveform, 4.0f, 1.0f, true, { { ids::dryWet, 1.0f }, { ids::lfoAmount, 12.0f } } },
    { ids::sync, 0.0f, 1.0f, true, { { ids::lfoAmount, 12.0f } } },
};

suite::testing::MoveMeasurement measure (const Move& move, double rampSeconds)
{
    HalvornAudioProcessor processor;
    for (const auto& [id, value] : move.setting)
        setParameter (processor, id, value);
    MoveSettings settings;
    settings.rampSeconds = rampSeconds;
    const auto tone = suite::testing::sineInput (1033.0, 0.25f), side = suite::testing::sineInput (173.0, 0.5f);
    return measureMove (
        processor, move.id, move.from, move.to, [&] (int ch, int n) { return ch < 2 ? tone (ch, n) : side (ch, n); },
        settings);
}
} // namespace

TEST (HalvornMoves, NoMoveClicks)
{
    suite::testing::expectNoMoveClicks (
        moves,
        [] (const Move& move)
        { return juce::String (move.id) + " " + juce::String (move.from) + " -> " + juce::String (move.to); },
        [] (const Move& move, double seconds) { return measure (move, seconds); });
}
