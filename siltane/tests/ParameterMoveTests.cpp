// Siltane's controls moved at once between two blocks, beside the same move in a
// 50 ms ramp, while a note holds a steady sound (a 1033 Hz sine as the
// sample, so the grains repeat a smooth slice): no move clicks. A jump adds no step
// the steady sound does not have (within half again, or within a tenth of the ramp's
// where the ramp's own steps are larger), and what it puts above 4 kHz is within
// 10 dB of what the ramp puts there. The switches (grain number, transposition, the
// movements' waveforms) have no ramp: their jump alone.

#include "ParameterMoves.h"
#include "SiltaneTestSupport.h"

#include <iostream>

using namespace siltane::testing;
using suite::testing::measureMove;
using suite::testing::MoveSettings;

namespace
{
using Move = suite::testing::Move<ids::Index>;

// The read position's own moves (position, spread, the cuts, its movement) are left
// out: a glide of the read position plays the stretch it passes at a higher speed,
// which is the instrument's sound, in a jump as in a ramp.
const Move moves[] = {
    { ids::gainIndex, -12.0f, 12.0f, false, {} },
    { ids::dispersionIndex, 0.0f, 1.0f, false, { { ids::grainNumberIndex, 4.0f } } },
    { ids::positionSpeedIndex, 0.0f, 2.0f, false, {} },
    { ids::sustainIndex, 1.0f, 0.2f, false, {} },
    { ids::grainNumberIndex, 1.0f, 4.0f, true, {} },
    { ids::grainNumberIndex, 4.0f, 1.0f, true, {} },
    { ids::grainNumberIndex, 2.0f, 7.0f, true, { { ids::dispersionIndex, 0.3f } } },
    { ids::transposeIndex, 0.0f, 7.0f, true, {} },
    { ids::positionModWaveformIndex, 0.0f, 4.0f, true, { { ids::positionModAmountIndex, 0.3f } } },
    { ids::positionModWaveformIndex,
      4.0f,
      1.0f,
      true,
      { { ids::positionModAmountIndex, 0.3f }, { ids::grainNumberIndex, 3.0f } } },
    { ids::dispersionModWaveformIndex,
      0.0f,
      4.0f,
      true,
      { { ids::grainNumberIndex, 4.0f },
        { ids::dispersionModAmountIndex, 0.5f },
        { ids::dispersionModFrequencyIndex, 3.0f } } },
};

suite::testing::MoveMeasurement measure (const Move& move, double rampSeconds, const juce::File& sample)
{
    SiltaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    processor.setSamplePath (sample);
    EXPECT_TRUE (processor.loadSample());
    for (const auto& [index, value] : move.setting)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    MoveSettings settings;
    settings.rampSeconds = rampSeconds;
    settings.heldNote = 69;
    return measureMove (
        processor, ids::allIds[(size_t) move.id], move.from, move.to, [] (int, int) { return 0.0f; }, settings);
}
} // namespace

TEST (SiltaneMoves, NoMoveClicks)
{
    TemporaryFolder folder;
    const auto file = folder.file ("sine.wav");
    juce::AudioBuffer<float> sine (2, 96000);
    for (int ch = 0; ch < 2; ++ch)
        suite::testing::fillSine (sine, ch, 1033.0, 48000.0, 0.5f);
    ASSERT_TRUE (suite::testing::writeWavFile (file, sine, 48000.0, 32));

    suite::testing::expectNoMoveClicks (
        moves,
        [] (const Move& move)
        {
            return juce::String (ids::allIds[(size_t) move.id]) + " " + juce::String (move.from) + " -> " +
                   juce::String (move.to);
        },
        [&file] (const Move& move, double seconds) { return measure (move, seconds, file); });
}
