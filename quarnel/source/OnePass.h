#pragma once

#include "CarrierWave.h"
#include "DegraderCurve.h"

// The degrader (soft clipping or quantisation), the ring modulation and a steady mix
// over one channel, each sample read and written once:
//
//     out = wet · degrade (in · carrier)    or    wet · degrade (in) · carrier
//           + dry · in
//
// the same arithmetic, in the same order, as running them one after the other. A
// side whose gain is 0 is left out altogether (not even a NaN of it counts), as a
// cleared buffer would be. When `degraded` is given, it holds the degraded samples
// already (the subsampler's hold, which runs across channels) and only the
// modulation and the mix remain.
//
// Built twice: for any x86-64 processor, and for those with AVX2 (eight lanes
// instead of four). Both round every operation the same way (no fused
// multiply-adds), so they give the same bits: the sound does not depend on the
// processor it runs on.
namespace OnePass
{
struct Block
{
    const DegraderCurve::Settings* curve;
    float wet, dry;
    bool modulateFirst;
};

using Function = void (*) (float* samples, const float* degraded, const float* carrier, int numSamples,
                           const Block& block);

Function portable() noexcept;

// nullptr where the build has no such version; call it only where the processor
// has AVX2.
Function avx2() noexcept;

// The fastest version this processor runs.
Function best() noexcept;

// The carrier as the oscillator renders it while steady (Oscillator::getSteadyCarrier):
// the phase in cycles, its step per sample (below one cycle), the wave, and the
// low-pass that smooths it.
struct Carrier
{
    float phase, step;
    int waveform; // CarrierWave::Shape
    CarrierWave::LowPass filter;
};

// The steady carrier rendered and filtered, and the chain above run with it over
// two channels (both gains on, `degraded` not given), in one loop over short
// stretches of the block: the same arithmetic, in the same order, as the
// oscillator's process() followed by the one-pass function, so the same bits. The
// carrier's phase and filter move on as the oscillator's would.
//
// There is one for each wave, order and curve: the choice is made once, for as long
// as they hold, and the function then takes the block's gains and settings as it
// runs.
using CarrierFunction = void (*) (float* left, float* right, int numSamples, Carrier& carrier, const Block& block);
using CarrierChoice = CarrierFunction (*) (const Block& block, int waveform);

CarrierChoice portableCarrier() noexcept;
CarrierChoice avx2Carrier() noexcept; // nullptr where the build has none, as avx2()
CarrierChoice bestCarrier() noexcept;
} // namespace OnePass
