/*
 * Aims two smoothed gains at square roots whose squares sum to one, for a mix from 0 to 1.
 */
#include "CleanDistortionMix.h"

#include <cmath>

void CleanDistortionMix::prepare (double sampleRate, float rampSeconds) noexcept
{
    dryGain.reset (sampleRate, rampSeconds);
    wetGain.reset (sampleRate, rampSeconds);
    update();
}

void CleanDistortionMix::update() noexcept
{
    dryGain.setTargetValue (std::sqrt (1.0f - mix));
    wetGain.setTargetValue (std::sqrt (mix));
}
