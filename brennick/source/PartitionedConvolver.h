#pragma once

#include <cstdint>
#include <fftw3.h>
#include <utility>
#include <vector>

// Zero-latency convolution with a fixed impulse response, non-uniformly
// partitioned. The head of the response is cut into partitions of B samples (the
// block size rounded up to a power of two, at least 32, or twice that where it
// costs less): the partition being filled is transformed as it stands on every
// call and its output read from the matching place, so the output is never late
// whatever the blocks' lengths. The rest of the response may go to larger
// partitions (doubling, each size used twice, the last size for what remains),
// each size with a frequency-domain delay line of its own. A larger partition's
// work for one of its frames (the forward transform, the products, the inverse
// transform) is spread over the block-sized steps that frame takes to arrive, so
// no block pays for all of it; its output lands in a ring ahead of the time it is
// heard. The layout is chosen at preparation for the least work per sample.
//
// Real transforms of 2M samples run as FFTW single-precision complex transforms of
// M points on split arrays (FFTW's own real ones cost about twice as much at these
// sizes), with the turns to and from the real bins done here. Plans are made in
// prepare; processing runs them on buffers allocated there and never allocates.
class PartitionedConvolver
{
public:
    PartitionedConvolver() = default;
    ~PartitionedConvolver();
    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    // Takes the response over and sizes everything for blocks of about
    // maximumBlockSize samples (longer ones work too); clears the history.
    // tailSizes, when given, forces the larger partitions' sizes (each a power of
    // two times the head's, the first at least twice it; tests use it to reach
    // every layout), otherwise the cheapest layout is chosen.
    void prepare (const float* response, int responseLength, int maximumBlockSize,
                  const std::vector<int>& tailSizes = {});

    void reset() noexcept;

    // Convolves numSamples samples in place.
    void process (float* samples, int numSamples) noexcept;

    int getResponseLength() const noexcept { return responseLength; }
    // The head's partition size.
    int getPartitionSize() const noexcept { return partitionSize; }
    bool isPrepared() const noexcept { return head.forward != nullptr; }

    // The layout in use: the head's partitions, then each larger size's.
    struct Segment
    {
        int size = 0, count = 0, offset = 0;
    };
    std::vector<Segment> getLayout() const;

private:
    // A run of floats from fftwf_malloc, so every array has the alignment the
    // plans were made with.
    struct AlignedFloats
    {
        AlignedFloats() = default;
        // Moved, never copied: the run has one owner.
        AlignedFloats (AlignedFloats&& other) noexcept : data (std::exchange (other.data, nullptr)) {}
        AlignedFloats (const AlignedFloats&) = delete;
        AlignedFloats& operator= (const AlignedFloats&) = delete;
        ~AlignedFloats();

        float* data = nullptr;
        void allocate (size_t count);
    };

    // One partition size: the response's spectra for its partitions and the
    // spectra of the latest input frames, a ring, each as real parts then
    // imaginary parts.
    struct Stage
    {
        int size = 0;   // M
        int count = 0;  // partitions
        int offset = 0; // where in the response the first one starts
        size_t binStride = 0;
        AlignedFloats response, inputs, sum;
        AlignedFloats turns; // cosines, then sines, for the real transform's bins
        int slot = 0;        // ring slot of the latest frame's spectrum
        fftwf_plan forward = nullptr, inverse = nullptr;

        // Steps (of B samples) per frame, and the steps of a frame at which the
        // forward and the inverse transforms run; the products run in between.
        int steps = 1, forwardStep = 0, inverseStep = 0;

        float* re (float* base, int index) const noexcept { return base + (size_t) index * 2 * binStride; }
        float* im (float* base, int index) const noexcept { return re (base, index) + binStride; }
        void multiplyAdd (float* target, int first, int last, bool wide, const float* startFrom = nullptr) noexcept;
    };

    void release() noexcept;
    void chooseLayout (int maximumBlockSize, const std::vector<int>& tailSizes);
    void makeStage (Stage& stage, const float* response);
    void sumOlderPartitions() noexcept;
    void runTail() noexcept;
    // The real transform of a stage's 2M samples as FFTW's complex one of M points,
    // into and out of split spectra (bins 0 ... M).
    void forwardTransform (const Stage& stage, const float* samples, float* re, float* im) noexcept;
    // The inverse writes only the count samples from `from` on.
    void inverseTransform (const Stage& stage, const float* re, const float* im, int from, int count,
                           float* samples) noexcept;
    float* scratch (int index) const noexcept { return packed.data + (size_t) index * scratchStride; }

    int responseLength = 0;
    int partitionSize = 0; // B
    int stepSize = 0;      // the block size rounded up: the larger sizes' work goes in steps of it

    Stage head;
    std::vector<Stage> tail;

    AlignedFloats frame;  // the head's previous partition, then the one being filled
    AlignedFloats time;   // a transform's time-domain side
    AlignedFloats packed; // four runs for the half-length transform's parts on the way
    size_t scratchStride = 0;
    AlignedFloats zeros;   // a silent spectrum for sums to start from
    AlignedFloats older;   // the head's older partitions' sum for the current one
    AlignedFloats total;   // that sum plus the current partition's share
    AlignedFloats history; // the latest input, a ring, for the larger partitions' frames
    AlignedFloats ahead;   // the larger partitions' output, a ring by the time it is due
    size_t historyMask = 0, aheadMask = 0;

    bool wideVectors = false; // the products in eight lanes
    int fill = 0;             // samples of the head's current partition received
    std::int64_t heard = 0;   // samples received since the last reset
};
