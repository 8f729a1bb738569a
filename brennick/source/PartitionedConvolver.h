#pragma once

#include <fftw3.h>
#include <vector>

// Zero-latency convolution with a fixed impulse response, uniformly partitioned:
// the response is cut into partitions of B samples, each transformed once at
// preparation, and the input is transformed in frames of 2B samples (overlap-save).
// Blocks of any length work: the partition being filled is transformed as it
// stands on every call and its output read from the matching place, while the
// older partitions' share is summed once per partition.
//
// Transforms are FFTW single-precision plans made in prepare; processing runs the
// plans on buffers allocated there and never allocates.
class PartitionedConvolver
{
public:
    PartitionedConvolver() = default;
    ~PartitionedConvolver();
    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    // Takes the response over and sizes everything for blocks of about
    // maximumBlockSize samples (longer ones work too); clears the history.
    void prepare (const float* response, int responseLength, int maximumBlockSize);

    void reset() noexcept;

    // Convolves numSamples samples in place.
    void process (float* samples, int numSamples) noexcept;

    int getResponseLength() const noexcept { return responseLength; }
    int getPartitionSize() const noexcept { return partitionSize; }
    bool isPrepared() const noexcept { return forward != nullptr; }

private:
    // A run of floats from fftwf_malloc, so every array has the alignment the
    // plans were made with.
    struct AlignedFloats
    {
        float* data = nullptr;
        void allocate (size_t count);
        ~AlignedFloats();
    };

    void release() noexcept;
    float* re (float* base, int index) const noexcept { return base + (size_t) index * 2 * binStride; }
    float* im (float* base, int index) const noexcept { return re (base, index) + binStride; }
    void sumOlderPartitions() noexcept;

    int responseLength = 0;
    int partitionSize = 0;     // B
    int numBins = 0;           // B + 1
    size_t binStride = 0;      // numBins rounded up for alignment
    int numPartitions = 0;

    fftwf_plan forward = nullptr, inverse = nullptr;

    AlignedFloats frame;         // the previous partition, then the one being filled
    AlignedFloats time;          // the inverse transform's output
    AlignedFloats responseParts; // per partition: real parts, then imaginary parts
    AlignedFloats inputParts;    // the spectra of the latest frames, a ring
    AlignedFloats older;         // the older partitions' sum for the current one
    AlignedFloats total;         // that sum plus the current partition's share

    int fill = 0;    // samples of the current partition received
    int current = 0; // ring slot of the current partition's spectrum
};
