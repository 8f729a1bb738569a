#include "PartitionedConvolver.h"

#include <algorithm>
#include <cstring>
#include <juce_core/juce_core.h>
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
    if (forward != nullptr)
        fftwf_destroy_plan (forward);
    if (inverse != nullptr)
        fftwf_destroy_plan (inverse);
    forward = inverse = nullptr;
}

void PartitionedConvolver::prepare (const float* response, int length, int maximumBlockSize)
{
    release();

    responseLength = juce::jmax (1, length);
    // A partition of the block size or more keeps it to one transform pair per
    // block; shorter blocks only fill it in steps.
    partitionSize = juce::nextPowerOfTwo (juce::jmax (64, maximumBlockSize));
    numBins = partitionSize + 1;
    binStride = (size_t) ((numBins + 15) / 16 * 16); // 64-byte steps keep every array aligned
    numPartitions = (responseLength + partitionSize - 1) / partitionSize;

    const auto frameSize = (size_t) (2 * partitionSize);
    const auto spectrum = 2 * binStride;
    frame.allocate (frameSize);
    time.allocate (frameSize);
    responseParts.allocate (spectrum * (size_t) numPartitions);
    inputParts.allocate (spectrum * (size_t) numPartitions);
    older.allocate (spectrum);
    total.allocate (spectrum);

    {
        // Estimated plans: made at once and the same on every run, where measured
        // ones would time candidates during each preparation.
        const std::lock_guard<std::mutex> lock (plannerLock());
        fftwf_iodim dimension { 2 * partitionSize, 1, 1 };
        forward = fftwf_plan_guru_split_dft_r2c (1, &dimension, 0, nullptr, frame.data, re (older.data, 0),
                                                 im (older.data, 0), FFTW_ESTIMATE);
        inverse = fftwf_plan_guru_split_dft_c2r (1, &dimension, 0, nullptr, re (total.data, 0), im (total.data, 0),
                                                 time.data, FFTW_ESTIMATE);
    }
    jassert (forward != nullptr && inverse != nullptr);

    // Each partition's spectrum, with the 1 / 2B the unnormalised round trip
    // leaves folded in.
    const auto scale = 1.0f / (float) frameSize;
    for (int p = 0; p < numPartitions; ++p)
    {
        std::fill (frame.data, frame.data + frameSize, 0.0f);
        const auto start = p * partitionSize;
        const auto count = juce::jmin (partitionSize, responseLength - start);
        if (response != nullptr)
            for (int i = 0; i < count; ++i)
                frame.data[i] = response[start + i] * scale;
        else if (p == 0)
            frame.data[0] = scale;

        fftwf_execute_split_dft_r2c (forward, frame.data, re (responseParts.data, p), im (responseParts.data, p));
    }

    reset();
}

void PartitionedConvolver::reset() noexcept
{
    if (! isPrepared())
        return;

    std::fill (frame.data, frame.data + 2 * partitionSize, 0.0f);
    std::fill (inputParts.data, inputParts.data + 2 * binStride * (size_t) numPartitions, 0.0f);
    std::fill (older.data, older.data + 2 * binStride, 0.0f);
    fill = 0;
    current = 0;
}

void PartitionedConvolver::sumOlderPartitions() noexcept
{
    auto* __restrict sumRe = re (older.data, 0);
    auto* __restrict sumIm = im (older.data, 0);
    std::fill (sumRe, sumRe + 2 * binStride, 0.0f);

    const auto bins = (int) binStride;
    for (int p = 1; p < numPartitions; ++p)
    {
        // Partition p of the response meets the input frame p partitions back.
        const auto slot = (current - p + numPartitions) % numPartitions;
        const auto* __restrict hRe = re (responseParts.data, p);
        const auto* __restrict hIm = im (responseParts.data, p);
        const auto* __restrict xRe = re (inputParts.data, slot);
        const auto* __restrict xIm = im (inputParts.data, slot);

        for (int k = 0; k < bins; ++k)
        {
            sumRe[k] += hRe[k] * xRe[k] - hIm[k] * xIm[k];
            sumIm[k] += hRe[k] * xIm[k] + hIm[k] * xRe[k];
        }
    }
}

void PartitionedConvolver::process (float* samples, int numSamples) noexcept
{
    if (! isPrepared())
        return;

    const auto bins = (int) binStride;
    int done = 0;

    while (done < numSamples)
    {
        const auto count = juce::jmin (numSamples - done, partitionSize - fill);

        // The older partitions' share stays the same while this partition fills.
        if (fill == 0)
            sumOlderPartitions();

        std::copy (samples + done, samples + done + count, frame.data + partitionSize + fill);

        // The frame as it stands: the previous partition, then what has arrived of
        // this one with zeros after it. Its spectrum goes to the ring; the one left
        // there when the partition is full serves the partitions that follow.
        auto* xRe = re (inputParts.data, current);
        auto* xIm = im (inputParts.data, current);
        fftwf_execute_split_dft_r2c (forward, frame.data, xRe, xIm);

        {
            const auto* __restrict hRe = re (responseParts.data, 0);
            const auto* __restrict hIm = im (responseParts.data, 0);
            const auto* __restrict oRe = re (older.data, 0);
            const auto* __restrict oIm = im (older.data, 0);
            auto* __restrict tRe = re (total.data, 0);
            auto* __restrict tIm = im (total.data, 0);
            for (int k = 0; k < bins; ++k)
            {
                tRe[k] = oRe[k] + (hRe[k] * xRe[k] - hIm[k] * xIm[k]);
                tIm[k] = oIm[k] + (hRe[k] * xIm[k] + hIm[k] * xRe[k]);
            }
        }

        fftwf_execute_split_dft_c2r (inverse, re (total.data, 0), im (total.data, 0), time.data);

        // The second half of the frame is free of wrap-around: the samples that
        // match this partition's new input start where it was filled from.
        std::copy (time.data + partitionSize + fill, time.data + partitionSize + fill + count, samples + done);

        fill += count;
        done += count;

        if (fill == partitionSize)
        {
            std::copy (frame.data + partitionSize, frame.data + 2 * partitionSize, frame.data);
            std::fill (frame.data + partitionSize, frame.data + 2 * partitionSize, 0.0f);
            fill = 0;
            current = (current + 1) % numPartitions;
        }
    }
}
