#pragma once

#include <algorithm>

namespace suite
{
// A block as the processor's buffers can take it: they hold one prepared block, and a
// host may send a longer one. process (start, length) runs for each slice of at most
// sliceLength samples, in order.
template <typename Process> void forEachSlice (int numSamples, int sliceLength, Process&& process)
{
    const auto step = std::max (1, sliceLength);
    for (int start = 0; start < numSamples; start += step)
        process (start, std::min (step, numSamples - start));
}
} // namespace suite
