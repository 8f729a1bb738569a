#pragma once

#include "CurveKernels.h"

#include <array>
#include <vector>

// Oversampling for the waveshapers, to about 350 kHz whatever the device rate (eight
// times at 44.1 and 48 kHz, four at 88.2 and 96, twice above), in 2× stages of
// polyphase IIR half-band filters: each stage is two chains of first-order all-pass
// sections, one for the even and one for the odd samples of the faster rate, whose
// sum is an elliptic low-pass with its transition between 20 kHz and the slower
// rate's mirror image of it. Minimum phase: no latency to report, and "None", which
// is not oversampled, keeps its timing exactly.
//
// The first stage has eight sections (at 44.1 kHz 85 dB down from 24.1 kHz, the image
// of 20 kHz), the second four, the third two. Channels run in pairs: in the four SIMD
// lanes { left, right } of one chain beside { left, right } of the other, and the
// oversampled signal of a pair interleaved. Every lane computes exactly what one
// chain one sample at a time does (the tests' plain oversampler).
class CurveOversampler
{
public:
    // The kernels: the widest the processor runs, unless a test asks for others.
    explicit CurveOversampler (CurveKernels::Functions functions = CurveKernels::best()) : kernels (functions) {}

    static constexpr int sectionsOfStage[CurveKernels::maxStages] = { 8, 4, 2 };

    // The all-pass coefficients of a half-band filter with `numSections` sections
    // whose transition band runs from 1/4 − `transition` to 1/4 + `transition` of the
    // faster rate: even ones for the chain of the even samples, odd ones for the odd.
    static std::vector<double> designHalfBand (int numSections, double transition);

    // The stages for a device rate, and each one's coefficients (as floats): the
    // passband ends at 20 kHz in every stage.
    static int stagesFor (double sampleRate) noexcept;
    static std::vector<float> coefficientsOf (int stage, double sampleRate);

    // Sizes the oversampled buffers for `numChannels` channels of up to
    // `maximumBlock` samples and clears every filter. May allocate.
    void prepare (double sampleRate, int numChannels, int maximumBlock);
    void reset() noexcept;

    int getFactor() const noexcept { return 1 << numStages; }
    int getNumPairs() const noexcept { return (int) pairs.size(); }

    // numSamples (at most the prepared block) of channels 2p and 2p + 1 (silence
    // when there is no such channel) up to pair p's oversampled signal: for input
    // sample i, 2 × factor floats from 2 × factor × i, left and right in turn.
    void up (const float* const* channels, int numChannels, int numSamples) noexcept;
    float* getOversampled (int pair) noexcept { return pairs[(size_t) pair].oversampled.data(); }
    // The curve (and the fade from `previous`, where gains.fading > 0) and the mix.
    void shapeAndMix (int pair, int numSamples, const CurveKernels::Gains& gains, int curve, int previous) noexcept
    {
        kernels.shapeAndMix (getOversampled (pair), numSamples, getFactor(), gains, curve, previous);
    }
    // And back down into `channels`.
    void down (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    struct PairBuffers
    {
        CurveKernels::Pair state {};
        std::vector<float> oversampled;
    };

    CurveKernels::Functions kernels;
    std::array<CurveKernels::Stage, CurveKernels::maxStages> stages {};
    int numStages = 1;
    std::vector<PairBuffers> pairs;
};
