/*
 * Designs the half-band coefficients for a device rate and passes blocks of channel pairs to the
 * kernels. prepare() sets the stages, coefficients and buffers that up() and down() work from;
 * before it there are no pairs and both do nothing. For one block, up() fills each pair's
 * oversampled buffer, the shaping changes it in place, and down() filters it back into the
 * channels.
 */
#include "CurveOversampler.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The design of a polyphase half-band IIR filter from the elliptic prototype: the
// transition sets the modulus k and the nome q; each all-pass coefficient comes from
// the theta-function sums below.
double sumAbove (double q, int order, int c)
{
    double sum = 0.0, term = 0.0;
    int sign = 1;
    // The i == 0 test lets the loop start while term is still zero; with q below 1 the powers then
    // shrink quickly and end it.
    for (int i = 0; i == 0 || std::abs (term) > 1.0e-100; ++i, sign = -sign)
    {
        term = std::pow (q, (double) (i * (i + 1))) * std::sin ((2 * i + 1) * c * pi / order) * sign;
        sum += term;
    }
    return sum;
}

double sumBelow (double q, int order, int c)
{
    double sum = 0.0, term = 0.0;
    int sign = -1;
    for (int i = 1; i == 1 || std::abs (term) > 1.0e-100; ++i, sign = -sign)
    {
        term = std::pow (q, (double) (i * i)) * std::cos (2 * i * c * pi / order) * sign;
        sum += term;
    }
    return sum;
}
} // namespace

std::vector<double> CurveOversampler::designHalfBand (int numSections, double transition)
{
    auto k = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
    k *= k;
    const auto root = std::pow (1.0 - k * k, 0.25);
    const auto e = 0.5 * (1.0 - root) / (1.0 + root);
    const auto e4 = e * e * e * e;
    // The nome's series in powers of e, cut after four terms: e + 2e^5 + 15e^9 + 150e^13.
    const auto q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const auto order = 2 * numSections + 1;

    std::vector<double> coefficients;
    for (int c = 1; c <= numSections; ++c)
    {
        // sumBelow() starts at i = 1, so the series' constant half is added here.
        const auto w = sumAbove (q, order, c) * std::pow (q, 0.25) / (sumBelow (q, order, c) + 0.5);
        const auto w2 = w * w;
        const auto x = std::sqrt ((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        coefficients.push_back ((1.0 - x) / (1.0 + x));
    }
    return coefficients;
}

namespace
{
// The transition that ends the passband at 20 kHz for a faster rate of `rate`, held
// within what the design handles.
double transitionFor (double rate)
{
    // At 44.1 kHz the first stage runs at 88.2 kHz, giving 0.25 - 0.2268 = 0.0232. At low device
    // rates the floor of 0.01 applies and the passband ends below 20 kHz.
    return std::fmin (0.2, std::fmax (0.01, 0.25 - 20000.0 / rate));
}
} // namespace

int CurveOversampler::stagesFor (double sampleRate) noexcept
{
    return sampleRate <= 50000.0 ? 3 : sampleRate <= 100000.0 ? 2 : 1;
}

std::vector<float> CurveOversampler::coefficientsOf (int stage, double sampleRate)
{
    // 2 << stage is the stage's faster rate over the device rate: 2, 4, then 8.
    const auto design = designHalfBand (sectionsOfStage[stage], transitionFor ((double) (2 << stage) * sampleRate));
    return { design.begin(), design.end() };
}

void CurveOversampler::prepare (double sampleRate, int numChannels, int maximumBlock)
{
    numStages = stagesFor (sampleRate);
    for (int s = 0; s < numStages; ++s)
    {
        // { even, even, odd, odd } per level: the even coefficients drive the first
        // chain's two lanes.
        const auto c = coefficientsOf (s, sampleRate);
        for (int level = 0; level < CurveKernels::levelsOfStage[s]; ++level)
            stages[(size_t) s].coefficients[level] =
                CurveKernels::Lanes { c[(size_t) (2 * level)], c[(size_t) (2 * level)], c[(size_t) (2 * level + 1)],
                                      c[(size_t) (2 * level + 1)] };
    }

    // Rounds up, so three channels make two pairs, the second without a right channel.
    pairs.resize ((size_t) (numChannels + 1) / 2);
    for (auto& pair : pairs)
    {
        // Two channels interleaved: at factor 8, a block of 512 needs 8192 floats.
        pair.oversampled.assign ((size_t) (2 * getFactor() * maximumBlock), 0.0f);
        // Taken again after each assign(), which may move the storage.
        pair.state.oversampled = pair.oversampled.data();
    }
    reset();
}

void CurveOversampler::reset() noexcept
{
    for (auto& pair : pairs)
    {
        for (auto& chains : pair.state.up)
            chains = {};
        for (auto& chains : pair.state.down)
            chains = {};
    }
}

void CurveOversampler::up (const float* const* channels, int numChannels, int numSamples) noexcept
{
    // Every prepared pair runs and its left channel is read unchecked: after preparing for four
    // channels, numChannels may be 3 but not 2.
    for (size_t p = 0; p < pairs.size(); ++p)
        kernels.up (stages.data(), numStages, pairs[p].state, channels[2 * p],
                    (int) (2 * p + 1) < numChannels ? channels[2 * p + 1] : nullptr, numSamples);
}

void CurveOversampler::down (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (size_t p = 0; p < pairs.size(); ++p)
        kernels.down (stages.data(), numStages, pairs[p].state, channels[2 * p],
                      (int) (2 * p + 1) < numChannels ? channels[2 * p + 1] : nullptr, numSamples);
}
