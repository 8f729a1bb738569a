#pragma once

#include "DistortionCurves.h"

#include <array>
#include <vector>

// Four times oversampling for the waveshapers, in two 2× stages of polyphase IIR
// half-band filters: each stage is two chains of first-order all-pass sections, one
// for the even and one for the odd samples of the faster rate, whose sum is an
// elliptic low-pass with its transition between 20 kHz and the slower rate's mirror
// image of it. Minimum phase: no latency to report, and "None", which is not
// oversampled, keeps its timing exactly.
//
// The first stage has eight sections (at 44.1 kHz 85 dB down from 24.1 kHz, the image
// of 20 kHz), the second four (81 dB). Channels run in pairs: in the four SIMD lanes
// { left, right } of one chain beside { left, right } of the other, and the
// oversampled signal of a pair interleaved, four samples at a time of one input
// sample. Every lane computes exactly what one chain one sample at a time does
// (the tests' plain oversampler).
class CurveOversampler
{
public:
    static constexpr int factor = 4;
    static constexpr int firstStageSections = 8, secondStageSections = 4;

    // The all-pass coefficients of a half-band filter with `numSections` sections
    // whose transition band runs from 1/4 − `transition` to 1/4 + `transition` of the
    // faster rate: even ones for the chain of the even samples, odd ones for the odd.
    static std::vector<double> designHalfBand (int numSections, double transition);

    // The coefficients for a device rate: the passband ends at 20 kHz in both stages.
    static std::array<float, firstStageSections> firstStageFor (double sampleRate);
    static std::array<float, secondStageSections> secondStageFor (double sampleRate);

    // Sizes the oversampled buffers for `numChannels` channels of up to
    // `maximumBlock` samples and clears every filter. May allocate.
    void prepare (double sampleRate, int numChannels, int maximumBlock);
    void reset() noexcept;

    int getNumPairs() const noexcept { return (int) pairs.size(); }

    // numSamples (at most the prepared block) of channels 2p and 2p + 1 (silence
    // when there is no such channel) up to pair p's oversampled signal: for input
    // sample i, 2 × factor floats from 2 × factor × i, left and right in turn.
    void up (const float* const* channels, int numChannels, int numSamples) noexcept;
    float* getOversampled (int pair) noexcept { return pairs[(size_t) pair].oversampled.data(); }
    // And back down into `channels`.
    void down (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    using Lanes = DistortionCurves::Lanes;

    static constexpr int firstLevels = firstStageSections / 2, secondLevels = secondStageSections / 2;

    // The sections' last inputs and outputs, per level: { left, right } of the even
    // samples' chain, then of the odd ones'.
    template <int levels>
    struct Chains
    {
        std::array<Lanes, levels> x {}, y {};
    };

    struct Pair
    {
        Chains<firstLevels> firstUp, firstDown;
        Chains<secondLevels> secondUp, secondDown;
        std::vector<float> oversampled;
    };

    std::array<Lanes, firstLevels> firstCoefficients {};
    std::array<Lanes, secondLevels> secondCoefficients {};
    std::vector<Pair> pairs;
};
