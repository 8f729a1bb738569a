// The loudness helper against the standard's own reference: a 1 kHz sine at 0 dBFS
// in one channel measures −3.01 LUFS, and 10 dB quieter 10 LU less, at the usual
// rates; silence and a signal under the absolute gate measure nothing.

#include "Loudness.h"
#include "Signals.h"

#include <gtest/gtest.h>

TEST (Loudness, ASineAtFullScaleMeasuresMinusThreeLufs)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        juce::AudioBuffer<float> sine (1, (int) (3 * rate));
        suite::testing::fillSine (sine, 0, 1000.0, rate, 1.0f);
        EXPECT_NEAR (suite::testing::integratedLoudness (sine.getReadPointer (0), sine.getNumSamples(), rate), -3.01,
                     0.05);
        sine.applyGain (juce::Decibels::decibelsToGain (-10.0f));
        EXPECT_NEAR (suite::testing::integratedLoudness (sine.getReadPointer (0), sine.getNumSamples(), rate), -13.01,
                     0.05);
        sine.applyGain (juce::Decibels::decibelsToGain (-70.0f));
        EXPECT_EQ (suite::testing::integratedLoudness (sine.getReadPointer (0), sine.getNumSamples(), rate), -HUGE_VAL);
    }
}
