#include "PartitionedConvolver.h"

#include <algorithm>
#include <cstring>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>
#include <mutex>

namespace
{
// FFTW's planner keeps global state: plans are made and destroyed one at a time,
// whichever instance or thread asks. Running a plan needs no lock. Another plug-in
// in the same host may plan with the same library at any moment: FFTW's own
// thread-safe planner, switched on once, makes every planner call in the process
// wait for the others, ours and theirs.
std::mutex& plannerLock()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
    static std::mutex lock;
    return lock;
}
} // namespace

void PartitionedConvolver::AlignedFloats::allocate (size_t count)
{
    if (data != nullptr)
        fftwf_free (data);
    data = static_cast<float*> (fftwf_malloc (sizeof (float) * juce::jmax ((size_t) 1, count)));
    std::fill (data, data + count, 0.0f);
}

PartitionedConvolver::AlignedFloats::~AlignedFloats()
{
    if (data != nullptr)
        fftwf_free (data);
}

PartitionedConvolver::~PartitionedConvolver()
{
    release();
}

void PartitionedConvolver::release() noexcept
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    const auto destroy = [] (Stage& stage)
    {
        if (stage.forward != nullptr)
            fftwf_destroy_plan (stage.forward);
        if (stage.inverse != nullptr)
            fftwf_destroy_plan (stage.inverse);
        stage.forward = stage.inverse = nullptr;
    };
    destroy (head);
    for (auto& stage : tail)
        destroy (stage);
}

namespace
{
#if JUCE_USE_SIMD
using Vector = juce::dsp::SIMDRegister<float>;
constexpr auto lanes = (int) Vector::size();
#else
// One float at a time where the framework has no vectors for this processor.
struct Vector
{
    float value;
    static Vector fromRawArray (const float* a) noexcept { return { *a }; }
    void copyToRawArray (float* a) const noexcept { *a = value; }
    Vector operator+ (Vector other) const noexcept { return { value + other.value }; }
    Vector operator- (Vector other) const noexcept { return { value - other.value }; }
    Vector operator* (Vector other) const noexcept { return { value * other.value }; }
};
constexpr auto lanes = 4; // spectra stay padded alike
#endif

// Bins of a partition's spectrum rounded up to whole vectors.
size_t binStrideFor (int size)
{
    return (size_t) ((size + 1 + lanes - 1) / lanes * lanes);
}

// out = base + the complex products h x of n partitions, over bins (a whole number
// of vectors): the sum is loaded and stored once for all n.
template <size_t n>
void multiplyAddBins (float* outRe, float* outIm, const float* baseRe, const float* baseIm, const float* const* h,
                      const float* const* x, int bins) noexcept
{
    const float* hRe[n];
    const float* hIm[n];
    const float* xRe[n];
    const float* xIm[n];
    for (size_t j = 0; j < n; ++j)
    {
        hRe[j] = h[2 * j];
        hIm[j] = h[2 * j + 1];
        xRe[j] = x[2 * j];
        xIm[j] = x[2 * j + 1];
    }

    constexpr auto stride = (int) sizeof (Vector) / (int) sizeof (float);
    for (int k = 0; k < bins; k += stride)
    {
        auto re = Vector::fromRawArray (baseRe + k);
        auto im = Vector::fromRawArray (baseIm + k);
        for (size_t j = 0; j < n; ++j)
        {
            const auto hr = Vector::fromRawArray (hRe[j] + k);
            const auto hi = Vector::fromRawArray (hIm[j] + k);
            const auto xr = Vector::fromRawArray (xRe[j] + k);
            const auto xi = Vector::fromRawArray (xIm[j] + k);
            re = re + (hr * xr - hi * xi);
            im = im + (hr * xi + hi * xr);
        }
        re.copyToRawArray (outRe + k);
        im.copyToRawArray (outIm + k);
    }
}

#if JUCE_USE_SIMD && defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define BRENNICK_WIDE_PRODUCTS 1
// The same with eight lanes where the processor has them (chosen at preparation):
// the same operations in the same order, so the same results.
template <size_t n>
__attribute__ ((target ("avx"))) void multiplyAddBinsWide (float* outRe, float* outIm, const float* baseRe,
                                                           const float* baseIm, const float* const* h,
                                                           const float* const* x, int bins) noexcept
{
    const float* hRe[n];
    const float* hIm[n];
    const float* xRe[n];
    const float* xIm[n];
    for (size_t j = 0; j < n; ++j)
    {
        hRe[j] = h[2 * j];
        hIm[j] = h[2 * j + 1];
        xRe[j] = x[2 * j];
        xIm[j] = x[2 * j + 1];
    }

    int k = 0;
    for (; k + 8 <= bins; k += 8)
    {
        auto re = _mm256_loadu_ps (baseRe + k);
        auto im = _mm256_loadu_ps (baseIm + k);
        for (size_t j = 0; j < n; ++j)
        {
            const auto hr = _mm256_loadu_ps (hRe[j] + k);
            const auto hi = _mm256_loadu_ps (hIm[j] + k);
            const auto xr = _mm256_loadu_ps (xRe[j] + k);
            const auto xi = _mm256_loadu_ps (xIm[j] + k);
            re = _mm256_add_ps (re, _mm256_sub_ps (_mm256_mul_ps (hr, xr), _mm256_mul_ps (hi, xi)));
            im = _mm256_add_ps (im, _mm256_add_ps (_mm256_mul_ps (hr, xi), _mm256_mul_ps (hi, xr)));
        }
        _mm256_storeu_ps (outRe + k, re);
        _mm256_storeu_ps (outIm + k, im);
    }
    for (; k < bins; k += 4)
    {
        auto re = _mm_load_ps (baseRe + k);
        auto im = _mm_load_ps (baseIm + k);
        for (size_t j = 0; j < n; ++j)
        {
            const auto hr = _mm_load_ps (hRe[j] + k);
            const auto hi = _mm_load_ps (hIm[j] + k);
            const auto xr = _mm_load_ps (xRe[j] + k);
            const auto xi = _mm_load_ps (xIm[j] + k);
            re = _mm_add_ps (re, _mm_sub_ps (_mm_mul_ps (hr, xr), _mm_mul_ps (hi, xi)));
            im = _mm_add_ps (im, _mm_add_ps (_mm_mul_ps (hr, xi), _mm_mul_ps (hi, xr)));
        }
        _mm_store_ps (outRe + k, re);
        _mm_store_ps (outIm + k, im);
    }
}

bool hasWideVectors() noexcept
{
    return __builtin_cpu_supports ("avx");
}
#else
bool hasWideVectors() noexcept
{
    return false;
}
#endif

template <size_t n>
void multiplyAddBinsOn (bool wide, float* outRe, float* outIm, const float* baseRe, const float* baseIm,
                        const float* const* h, const float* const* x, int bins) noexcept
{
#if BRENNICK_WIDE_PRODUCTS
    if (wide)
    {
        multiplyAddBinsWide<n> (outRe, outIm, baseRe, baseIm, h, x, bins);
        return;
    }
#else
    juce::ignoreUnused (wide);
#endif
    multiplyAddBins<n> (outRe, outIm, baseRe, baseIm, h, x, bins);
}

// Instructions of a forward and an inverse real transform of n points as done here
// (FFTW's estimated complex plans of n / 2 points, split, and the turns to and from
// the real bins), as counted: below 128 points the calls' own work rules, and from
// 8192 FFTW's estimate picks a slow plan.
double transformPairCost (int n)
{
    static constexpr double counted[] = { 992, 1404, 2692, 5522, 11490, 24700, 52832, 280890 }; // 64 ... 8192
    auto cost = counted[0];
    auto size = 64;
    for (int i = 1; size < n; ++i, size *= 2)
        cost = i < (int) std::size (counted) ? counted[i] : cost * 2.2;
    return cost;
}

// Instructions per sample of a layout at blocks of blockSize samples, cut at every
// step of stepSize: the head transforms its partition for every piece and sums its
// older partitions once per partition; a larger size transforms, turns, copies its
// frame in and adds its output out once per frame; the products cost about 3.75
// per bin.
double layoutCost (const std::vector<PartitionedConvolver::Segment>& layout, int blockSize, int stepSize)
{
    constexpr auto perBin = 3.75;
    const auto& head = layout.front();
    const auto headBins = (double) binStrideFor (head.size);
    const auto blocksPerPartition = head.size / stepSize * ((stepSize + blockSize - 1) / blockSize);
    auto cost = (blocksPerPartition * (transformPairCost (2 * head.size) + headBins * (perBin + 6.0)) +
                 (head.count - 1) * headBins * perBin) /
                head.size;

    for (size_t i = 1; i < layout.size(); ++i)
    {
        const auto size = layout[i].size;
        const auto bins = (double) binStrideFor (size);
        cost += (transformPairCost (2 * size) + 4.0 * bins + 7.0 * size + layout[i].count * bins * perBin) / size;
    }
    return cost;
}

// A ring of mask + 1 floats read, written or added to from an absolute sample
// position, in at most two runs.
template <typename Run> void inRing (size_t mask, std::int64_t position, int count, Run&& run) noexcept
{
    const auto first = (size_t) position & mask;
    const auto before = (int) juce::jmin ((size_t) count, mask + 1 - first);
    run (first, 0, before);
    if (before < count)
        run ((size_t) 0, before, count - before);
}

int partitionsFor (int samples, int size)
{
    return juce::jmax (1, (samples + size - 1) / size);
}
} // namespace

void PartitionedConvolver::chooseLayout (int maximumBlockSize, const std::vector<int>& tailSizes)
{
    const auto blockSize = juce::jmax (1, maximumBlockSize);
    const auto smallest = juce::nextPowerOfTwo (juce::jmax (32, blockSize));

    // A larger partition of M samples gets its frame's work done over the M samples
    // after the frame is complete, so it may start no sooner than 2M into the
    // response: the head covers twice the first larger size, and two partitions of
    // each size lead to the next, twice as large.
    const auto layoutFor = [&] (int b, const std::vector<int>& sizes)
    {
        std::vector<Segment> layout;
        if (sizes.empty() || 2 * sizes.front() >= responseLength)
        {
            layout.push_back ({ b, partitionsFor (responseLength, b), 0 });
            return layout;
        }

        layout.push_back ({ b, 2 * sizes.front() / b, 0 });
        auto offset = 2 * sizes.front();
        for (size_t i = 0; i < sizes.size() && offset < responseLength; ++i)
        {
            const auto size = sizes[i];
            // Sizes that grow faster than doubling: the smaller one runs on until
            // the larger may start.
            while (offset < 2 * size)
            {
                ++layout.back().count;
                offset += layout.back().size;
            }
            const auto last = i + 1 == sizes.size() || offset + 2 * size >= responseLength;
            const auto count = last ? partitionsFor (responseLength - offset, size) : 2;
            layout.push_back ({ size, count, offset });
            offset += count * size;
        }
        return layout;
    };

    std::vector<Segment> best;
    if (! tailSizes.empty())
    {
        best = layoutFor (smallest, tailSizes);
    }
    else
    {
        // A head of the block's size or twice it (at small sizes a transform of
        // twice the points costs about the same), and larger sizes up to 8 head
        // partitions: beyond that one of their transforms would cost a block
        // several times its share, and they save little.
        auto bestCost = 0.0;
        for (const auto b : { smallest, 2 * smallest })
        {
            for (int first = 0; first <= 3; ++first)
            {
                for (int largest = juce::jmax (first, 1); largest <= 3; ++largest)
                {
                    std::vector<int> sizes;
                    if (first > 0)
                        for (auto size = b << first; size <= b << largest; size *= 2)
                            sizes.push_back (size);

                    const auto layout = layoutFor (b, sizes);
                    const auto cost = layoutCost (layout, blockSize, smallest);
                    if (best.empty() || cost < bestCost)
                    {
                        best = layout;
                        bestCost = cost;
                    }
                }
            }
        }
    }

    partitionSize = best.front().size;
    stepSize = smallest;
    const auto b = partitionSize;
    head.size = b;
    head.count = best.front().count;
    head.offset = 0;
    tail.clear();
    for (size_t i = 1; i < best.size(); ++i)
    {
        Stage stage;
        stage.size = best[i].size;
        stage.count = best[i].count;
        stage.offset = best[i].offset;
        tail.push_back (std::move (stage));
    }
}

std::vector<PartitionedConvolver::Segment> PartitionedConvolver::getLayout() const
{
    std::vector<Segment> layout { { head.size, head.count, head.offset } };
    for (const auto& stage : tail)
        layout.push_back ({ stage.size, stage.count, stage.offset });
    return layout;
}

void PartitionedConvolver::makeStage (Stage& stage, const float* response)
{
    const auto size = stage.size;
    stage.binStride = binStrideFor (size);
    const auto spectrum = 2 * stage.binStride;
    stage.response.allocate (spectrum * (size_t) stage.count);
    stage.inputs.allocate (spectrum * (size_t) stage.count);
    if (&stage != &head)
        stage.sum.allocate (spectrum);

    {
        // Estimated plans: made at once and the same on every run, where measured
        // ones would time candidates during each preparation.
        const std::lock_guard<std::mutex> lock (plannerLock());
        // The 2M real samples as M complex ones, even samples the real parts and odd
        // ones the imaginary parts, into or out of split spectra; the inverse is the
        // forward transform with real and imaginary parts swapped on both sides.
        fftwf_iodim dimension { size, 1, 1 };
        stage.forward = fftwf_plan_guru_split_dft (1, &dimension, 0, nullptr, scratch (0), scratch (1), scratch (2),
                                                   scratch (3), FFTW_ESTIMATE);
        stage.inverse = fftwf_plan_guru_split_dft (1, &dimension, 0, nullptr, scratch (1), scratch (0), scratch (2),
                                                   scratch (3), FFTW_ESTIMATE);
    }
    jassert (stage.forward != nullptr && stage.inverse != nullptr);

    // cos and sin of pi k / M for k up to M / 2, the turns that take the half-length
    // transform to the real one's bins and back; the quarter turn exactly.
    const auto turns = (size_t) (size / 2 + 1);
    stage.turns.allocate (2 * turns);
    for (size_t k = 0; k < turns; ++k)
    {
        const auto angle = juce::MathConstants<double>::pi * (double) k / size;
        stage.turns.data[k] = 2 * k == (size_t) size ? 0.0f : (float) std::cos (angle);
        stage.turns.data[turns + k] = 2 * k == (size_t) size ? 1.0f : (float) std::sin (angle);
    }

    // Each partition's spectrum, with the 1 / 2M the unnormalised round trip
    // leaves folded in.
    const auto scale = 1.0f / (float) (2 * size);
    for (int p = 0; p < stage.count; ++p)
    {
        std::fill (time.data, time.data + 2 * size, 0.0f);
        const auto start = stage.offset + p * size;
        const auto count = juce::jmin (size, responseLength - start);
        if (response != nullptr)
            for (int i = 0; i < count; ++i)
                time.data[i] = response[start + i] * scale;
        else if (start == 0)
            time.data[0] = scale;

        forwardTransform (stage, time.data, stage.re (stage.response.data, p), stage.im (stage.response.data, p));
    }

    if (&stage == &head)
        return;

    // The frame's steps: the forward transform first, the inverse last, the two
    // kept off the steps where the smaller sizes transform where there is room, and
    // off the steps that end the blocks where the head sums its older partitions
    // (a head of several steps starts one every so many).
    stage.steps = size / stepSize;
    const auto index = (int) (&stage - tail.data());
    const auto perHead = partitionSize / stepSize;
    const auto endsSumming = [perHead] (int step) { return perHead > 1 && (step - 1 + perHead) % perHead == 0; };
    auto first = juce::jmin (index, (stage.steps - 1) / 2);
    while (endsSumming (first) && first + 1 < stage.steps / 2)
        ++first;
    auto last = stage.steps - 1 - first;
    while (endsSumming (last) && last > first)
        --last;
    stage.forwardStep = first;
    stage.inverseStep = last;
}

void PartitionedConvolver::prepare (const float* response, int length, int maximumBlockSize,
                                    const std::vector<int>& tailSizes)
{
    release();

    wideVectors = hasWideVectors();
    responseLength = juce::jmax (1, length);
    chooseLayout (maximumBlockSize, tailSizes);

    auto largest = head.size;
    auto reach = 0;
    for (const auto& stage : tail)
    {
        largest = juce::jmax (largest, stage.size);
        reach = juce::jmax (reach, stage.offset + stage.size);
    }

    frame.allocate ((size_t) (2 * head.size));
    time.allocate ((size_t) (2 * largest));
    scratchStride = binStrideFor (largest);
    packed.allocate (4 * scratchStride);
    // A frame of 2M samples is read up to M samples after it is complete.
    const auto historySize = juce::nextPowerOfTwo (3 * largest + head.size);
    history.allocate ((size_t) historySize);
    historyMask = (size_t) historySize - 1;
    const auto aheadSize = juce::nextPowerOfTwo (reach + head.size);
    ahead.allocate ((size_t) aheadSize);
    aheadMask = (size_t) aheadSize - 1;

    // The products load whole vectors from every spectrum.
    jassert (juce::snapPointerToAlignment (history.data, (size_t) (lanes * sizeof (float))) == history.data);
    zeros.allocate (2 * binStrideFor (largest));
    makeStage (head, response);
    older.allocate (2 * head.binStride);
    total.allocate (2 * head.binStride);
    for (auto& stage : tail)
        makeStage (stage, response);

    reset();
}

void PartitionedConvolver::reset() noexcept
{
    if (! isPrepared())
        return;

    const auto clear = [] (AlignedFloats& floats, size_t count) { std::fill (floats.data, floats.data + count, 0.0f); };
    clear (frame, (size_t) (2 * head.size));
    clear (older, 2 * head.binStride);
    clear (history, historyMask + 1);
    clear (ahead, aheadMask + 1);
    for (auto* stage : { &head })
    {
        clear (stage->inputs, 2 * stage->binStride * (size_t) stage->count);
        stage->slot = 0;
    }
    for (auto& stage : tail)
    {
        clear (stage.inputs, 2 * stage.binStride * (size_t) stage.count);
        clear (stage.sum, 2 * stage.binStride);
        stage.slot = 0;
    }
    fill = 0;
    heard = 0;
}

#if JUCE_USE_SIMD && defined(__SSE2__)
namespace
{
__m128 reversed (__m128 v) noexcept
{
    return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3));
}
} // namespace
#endif

#if BRENNICK_WIDE_PRODUCTS
namespace
{
__attribute__ ((target ("avx"))) __m256 reversedWide (__m256 v) noexcept
{
    return _mm256_permute_ps (_mm256_permute2f128_ps (v, v, 1), _MM_SHUFFLE (0, 1, 2, 3));
}

// The forward turns below, eight bins at a time; returns the first bin left.
__attribute__ ((target ("avx"))) int turnForwardWide (float* re, float* im, const float* cosines, const float* sines,
                                                      int m) noexcept
{
    const auto half = _mm256_set1_ps (0.5f);
    int k = 1;
    for (; k + 7 <= m / 2; k += 8)
    {
        const auto j = m - k - 7;
        const auto ar = _mm256_loadu_ps (re + k), ai = _mm256_loadu_ps (im + k);
        const auto zr = reversedWide (_mm256_loadu_ps (re + j)), zi = reversedWide (_mm256_loadu_ps (im + j));
        const auto er = _mm256_mul_ps (half, _mm256_add_ps (ar, zr));
        const auto ei = _mm256_mul_ps (half, _mm256_sub_ps (ai, zi));
        const auto oRe = _mm256_mul_ps (half, _mm256_add_ps (ai, zi));
        const auto oIm = _mm256_mul_ps (half, _mm256_sub_ps (zr, ar));
        const auto c = _mm256_loadu_ps (cosines + k), sn = _mm256_loadu_ps (sines + k);
        const auto pr = _mm256_add_ps (_mm256_mul_ps (c, oRe), _mm256_mul_ps (sn, oIm));
        const auto pi = _mm256_sub_ps (_mm256_mul_ps (c, oIm), _mm256_mul_ps (sn, oRe));
        _mm256_storeu_ps (re + k, _mm256_add_ps (er, pr));
        _mm256_storeu_ps (im + k, _mm256_add_ps (ei, pi));
        _mm256_storeu_ps (re + j, reversedWide (_mm256_sub_ps (er, pr)));
        _mm256_storeu_ps (im + j, reversedWide (_mm256_sub_ps (pi, ei)));
    }
    return k;
}

// The inverse turns below, eight bins at a time; returns the first bin left.
__attribute__ ((target ("avx"))) int turnInverseWide (const float* re, const float* im, float* zRe, float* zIm,
                                                      const float* cosines, const float* sines, int m) noexcept
{
    int k = 1;
    for (; k + 7 <= m / 2; k += 8)
    {
        const auto j = m - k - 7;
        const auto xr = _mm256_loadu_ps (re + k), xi = _mm256_loadu_ps (im + k);
        const auto yr = reversedWide (_mm256_loadu_ps (re + j)), yi = reversedWide (_mm256_loadu_ps (im + j));
        const auto sr = _mm256_add_ps (xr, yr), si = _mm256_sub_ps (xi, yi);
        const auto dr = _mm256_sub_ps (xr, yr), di = _mm256_add_ps (xi, yi);
        const auto c = _mm256_loadu_ps (cosines + k), sn = _mm256_loadu_ps (sines + k);
        const auto tr = _mm256_sub_ps (_mm256_mul_ps (c, dr), _mm256_mul_ps (sn, di));
        const auto ti = _mm256_add_ps (_mm256_mul_ps (c, di), _mm256_mul_ps (sn, dr));
        _mm256_storeu_ps (zRe + k, _mm256_sub_ps (sr, ti));
        _mm256_storeu_ps (zIm + k, _mm256_add_ps (si, tr));
        _mm256_storeu_ps (zRe + j, reversedWide (_mm256_add_ps (sr, ti)));
        _mm256_storeu_ps (zIm + j, reversedWide (_mm256_sub_ps (tr, si)));
    }
    return k;
}
} // namespace
#endif

void PartitionedConvolver::forwardTransform (const Stage& stage, const float* samples, float* re, float* im) noexcept
{
    // FFTW's vector code wants each part in a run of its own.
    const auto m = stage.size;
    auto* even = scratch (0);
    auto* odd = scratch (1);
    int i = 0;
#if JUCE_USE_SIMD && defined(__SSE2__)
    for (; i + 4 <= m; i += 4)
    {
        const auto low = _mm_load_ps (samples + 2 * i);
        const auto high = _mm_load_ps (samples + 2 * i + 4);
        _mm_store_ps (even + i, _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_store_ps (odd + i, _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1)));
    }
#endif
    for (; i < m; ++i)
    {
        even[i] = samples[2 * i];
        odd[i] = samples[2 * i + 1];
    }
    fftwf_execute_split_dft (stage.forward, even, odd, re, im);

    // Z, the transform of even + i odd samples, gives bins k and M - k of the real
    // samples' together: with E = (Z[k] + Z*[M-k]) / 2, O = (Z[k] - Z*[M-k]) / 2i
    // and W = e^(-i pi k / M), X[k] = E + W O and X[M-k] = (E - W O)*.
    const auto* cosines = stage.turns.data;
    const auto* sines = stage.turns.data + m / 2 + 1;
    const auto z0 = re[0], z0i = im[0];
    int k = 1;
#if BRENNICK_WIDE_PRODUCTS
    if (wideVectors)
        k = turnForwardWide (re, im, cosines, sines, m);
#endif
#if JUCE_USE_SIMD && defined(__SSE2__)
    const auto half = _mm_set1_ps (0.5f);
    for (; k + 3 <= m / 2; k += 4)
    {
        const auto j = m - k - 3;
        const auto ar = _mm_loadu_ps (re + k), ai = _mm_loadu_ps (im + k);
        const auto zr = reversed (_mm_loadu_ps (re + j)), zi = reversed (_mm_loadu_ps (im + j));
        const auto er = _mm_mul_ps (half, _mm_add_ps (ar, zr)), ei = _mm_mul_ps (half, _mm_sub_ps (ai, zi));
        const auto oRe = _mm_mul_ps (half, _mm_add_ps (ai, zi)), oIm = _mm_mul_ps (half, _mm_sub_ps (zr, ar));
        const auto c = _mm_loadu_ps (cosines + k), sn = _mm_loadu_ps (sines + k);
        const auto pr = _mm_add_ps (_mm_mul_ps (c, oRe), _mm_mul_ps (sn, oIm));
        const auto pi = _mm_sub_ps (_mm_mul_ps (c, oIm), _mm_mul_ps (sn, oRe));
        _mm_storeu_ps (re + k, _mm_add_ps (er, pr));
        _mm_storeu_ps (im + k, _mm_add_ps (ei, pi));
        _mm_storeu_ps (re + j, reversed (_mm_sub_ps (er, pr)));
        _mm_storeu_ps (im + j, reversed (_mm_sub_ps (pi, ei)));
    }
#endif
    for (; k <= m / 2; ++k)
    {
        const auto j = m - k;
        const auto ar = re[k], ai = im[k], zr = re[j], zi = im[j];
        const auto er = 0.5f * (ar + zr), ei = 0.5f * (ai - zi);
        const auto oRe = 0.5f * (ai + zi), oIm = 0.5f * (zr - ar);
        const auto pr = cosines[k] * oRe + sines[k] * oIm;
        const auto pi = cosines[k] * oIm - sines[k] * oRe;
        re[k] = er + pr;
        im[k] = ei + pi;
        re[j] = er - pr;
        im[j] = pi - ei;
    }
    re[0] = z0 + z0i;
    im[0] = 0.0f;
    re[m] = z0 - z0i;
    im[m] = 0.0f;
}

void PartitionedConvolver::inverseTransform (const Stage& stage, const float* re, const float* im, int from, int count,
                                             float* samples) noexcept
{
    // Back from bins k and M - k to Z[k] and Z[M-k], scaled by 2 so the round trip
    // gains 2M as FFTW's real transforms do: S = X[k] + X*[M-k], T = W* (X[k] -
    // X*[M-k]), Z[k] = S + i T and Z[M-k] = S* + i T*.
    const auto m = stage.size;
    const auto* cosines = stage.turns.data;
    const auto* sines = stage.turns.data + m / 2 + 1;
    auto* zRe = scratch (0);
    auto* zIm = scratch (1);
    zRe[0] = re[0] + re[m];
    zIm[0] = re[0] - re[m];
    int k = 1;
#if BRENNICK_WIDE_PRODUCTS
    if (wideVectors)
        k = turnInverseWide (re, im, zRe, zIm, cosines, sines, m);
#endif
#if JUCE_USE_SIMD && defined(__SSE2__)
    for (; k + 3 <= m / 2; k += 4)
    {
        const auto j = m - k - 3;
        const auto xr = _mm_loadu_ps (re + k), xi = _mm_loadu_ps (im + k);
        const auto yr = reversed (_mm_loadu_ps (re + j)), yi = reversed (_mm_loadu_ps (im + j));
        const auto sr = _mm_add_ps (xr, yr), si = _mm_sub_ps (xi, yi);
        const auto dr = _mm_sub_ps (xr, yr), di = _mm_add_ps (xi, yi);
        const auto c = _mm_loadu_ps (cosines + k), sn = _mm_loadu_ps (sines + k);
        const auto tr = _mm_sub_ps (_mm_mul_ps (c, dr), _mm_mul_ps (sn, di));
        const auto ti = _mm_add_ps (_mm_mul_ps (c, di), _mm_mul_ps (sn, dr));
        _mm_storeu_ps (zRe + k, _mm_sub_ps (sr, ti));
        _mm_storeu_ps (zIm + k, _mm_add_ps (si, tr));
        _mm_storeu_ps (zRe + j, reversed (_mm_add_ps (sr, ti)));
        _mm_storeu_ps (zIm + j, reversed (_mm_sub_ps (tr, si)));
    }
#endif
    for (; k <= m / 2; ++k)
    {
        const auto j = m - k;
        const auto xr = re[k], xi = im[k], yr = re[j], yi = im[j];
        const auto sr = xr + yr, si = xi - yi, dr = xr - yr, di = xi + yi;
        const auto tr = cosines[k] * dr - sines[k] * di;
        const auto ti = cosines[k] * di + sines[k] * dr;
        zRe[k] = sr - ti;
        zIm[k] = si + tr;
        zRe[j] = sr + ti;
        zIm[j] = tr - si;
    }

    auto* odd = scratch (2);
    auto* even = scratch (3);
    fftwf_execute_split_dft (stage.inverse, zIm, zRe, odd, even);

    // Only the samples asked for, from, from + 1 ...: the even ones are in one run,
    // the odd ones in the other.
    int i = 0;
    if ((from & 1) != 0 && count > 0)
        samples[i++] = odd[from / 2];
    const auto* e = even + (from + i) / 2;
    const auto* o = odd + (from + i) / 2;
    auto* out = samples + i;
    const auto pairs = (count - i) / 2;
    int t = 0;
#if JUCE_USE_SIMD && defined(__SSE2__)
    for (; t + 4 <= pairs; t += 4)
    {
        const auto ev = _mm_loadu_ps (e + t);
        const auto ov = _mm_loadu_ps (o + t);
        _mm_storeu_ps (out + 2 * t, _mm_unpacklo_ps (ev, ov));
        _mm_storeu_ps (out + 2 * t + 4, _mm_unpackhi_ps (ev, ov));
    }
#endif
    for (; t < pairs; ++t)
    {
        out[2 * t] = e[t];
        out[2 * t + 1] = o[t];
    }
    if (i + 2 * pairs < count)
        out[2 * pairs] = e[pairs];
}

void PartitionedConvolver::Stage::multiplyAdd (float* target, int first, int last, bool wide,
                                               const float* startFrom) noexcept
{
    auto* sumRe = re (target, 0);
    auto* sumIm = im (target, 0);
    // The first pass adds to startFrom (zeros, so the sum needs no clearing first).
    const auto* baseRe = startFrom != nullptr ? re (const_cast<float*> (startFrom), 0) : sumRe;
    const auto* baseIm = startFrom != nullptr ? im (const_cast<float*> (startFrom), 0) : sumIm;
    const auto bins = (int) binStride;
    for (int p = first; p < last;)
    {
        // Partition p of the response meets the input frame p partitions back.
        const float* h[4];
        const float* x[4];
        const auto group = last - p >= 2 ? 2 : 1;
        for (int j = 0; j < group; ++j)
        {
            const auto frameSlot = (slot - (p + j) + count) % count;
            h[2 * j] = re (response.data, p + j);
            h[2 * j + 1] = im (response.data, p + j);
            x[2 * j] = re (inputs.data, frameSlot);
            x[2 * j + 1] = im (inputs.data, frameSlot);
        }
        if (group == 2)
            multiplyAddBinsOn<2> (wide, sumRe, sumIm, baseRe, baseIm, h, x, bins);
        else
            multiplyAddBinsOn<1> (wide, sumRe, sumIm, baseRe, baseIm, h, x, bins);
        baseRe = sumRe;
        baseIm = sumIm;
        p += group;
    }
}

void PartitionedConvolver::sumOlderPartitions() noexcept
{
    // With a single head partition there are none older and the sum stays silent.
    head.multiplyAdd (older.data, 1, head.count, wideVectors, zeros.data);
}

void PartitionedConvolver::runTail() noexcept
{
    // `heard` is a whole number of steps here: one step of every larger size's
    // current frame.
    const auto stepIndex = heard / stepSize;
    for (auto& stage : tail)
    {
        const auto step = (int) (stepIndex % stage.steps);
        const auto frameEnd = heard - (std::int64_t) step * stepSize;
        const auto size = stage.size;

        if (step == stage.forwardStep)
        {
            // The frame just completed: the 2M samples before its end.
            inRing (historyMask, frameEnd - 2 * size, 2 * size,
                    [this] (size_t at, int offset, int count)
                    { std::copy (history.data + at, history.data + at + count, time.data + offset); });

            stage.slot = (stage.slot + 1) % stage.count;
            forwardTransform (stage, time.data, stage.re (stage.inputs.data, stage.slot),
                              stage.im (stage.inputs.data, stage.slot));
        }

        if (step >= stage.forwardStep && step <= stage.inverseStep)
        {
            const auto share = step - stage.forwardStep;
            const auto shares = stage.inverseStep - stage.forwardStep + 1;
            const auto first = stage.count * share / shares, last = stage.count * (share + 1) / shares;
            // The frame's sum starts afresh with its first share of the products.
            if (share == 0 && first == last)
                std::fill (stage.sum.data, stage.sum.data + 2 * stage.binStride, 0.0f);
            stage.multiplyAdd (stage.sum.data, first, last, wideVectors, share == 0 ? zeros.data : nullptr);
        }

        if (step == stage.inverseStep)
        {
            inverseTransform (stage, stage.re (stage.sum.data, 0), stage.im (stage.sum.data, 0), size, size, time.data);

            // The second half is free of wrap-around: the output due from M before
            // the frame's end plus the partitions' offset.
            inRing (aheadMask, frameEnd - size + stage.offset, size,
                    [this] (size_t at, int offset, int count)
                    { juce::FloatVectorOperations::add (ahead.data + at, time.data + offset, count); });
        }
    }
}

void PartitionedConvolver::process (float* samples, int numSamples) noexcept
{
    if (! isPrepared())
        return;

    const auto b = head.size;
    const auto bins = (int) head.binStride;
    int done = 0;

    while (done < numSamples)
    {
        // Pieces end on every step, where the larger sizes take theirs.
        const auto count = juce::jmin (numSamples - done, stepSize - (int) (heard % stepSize));

        // The older partitions' share stays the same while this partition fills.
        if (fill == 0)
            sumOlderPartitions();

        auto* input = samples + done;
        std::copy (input, input + count, frame.data + b + fill);
        inRing (historyMask, heard, count,
                [this, input] (size_t at, int offset, int n)
                { std::copy (input + offset, input + offset + n, history.data + at); });

        // The frame as it stands: the previous partition, then what has arrived of
        // this one with zeros after it. Its spectrum goes to the ring; the one left
        // there when the partition is full serves the partitions that follow.
        auto* xRe = head.re (head.inputs.data, head.slot);
        auto* xIm = head.im (head.inputs.data, head.slot);
        forwardTransform (head, frame.data, xRe, xIm);

        {
            const float* h[] = { head.re (head.response.data, 0), head.im (head.response.data, 0) };
            const float* x[] = { xRe, xIm };
            multiplyAddBinsOn<1> (wideVectors, head.re (total.data, 0), head.im (total.data, 0),
                                  head.re (older.data, 0), head.im (older.data, 0), h, x, bins);
        }

        inverseTransform (head, head.re (total.data, 0), head.im (total.data, 0), b + fill, count, time.data);

        // The second half of the frame is free of wrap-around: the samples that
        // match this partition's new input start where it was filled from. The
        // larger partitions' share for them is waiting in the ring.
        const auto* own = time.data;
        inRing (aheadMask, heard, count,
                [this, input, own] (size_t at, int offset, int n)
                {
                    juce::FloatVectorOperations::add (input + offset, own + offset, ahead.data + at, n);
                    std::fill (ahead.data + at, ahead.data + at + n, 0.0f);
                });

        fill += count;
        done += count;
        heard += count;

        if (fill == b)
        {
            std::copy (frame.data + b, frame.data + 2 * b, frame.data);
            std::fill (frame.data + b, frame.data + 2 * b, 0.0f);
            fill = 0;
            head.slot = (head.slot + 1) % head.count;
        }

        if (heard % stepSize == 0)
            runTail();
    }
}
