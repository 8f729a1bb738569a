/*
 * Each channel has a ring of `delay` samples, and one write position serves all the rings. Normal
 * blocks only fill the rings through listen, while bypassed ones swap their samples with them
 * through process, so either can follow the other without a gap.
 */
#include "BypassDelay.h"

void BypassDelay::prepare (int numChannels, int delaySamples)
{
    delay = juce::jmax (0, delaySamples);
    // One channel and one sample at least, even with no delay; `delay` itself stays 0 and makes
    // listen and process return early.
    lines.setSize (juce::jmax (1, numChannels), juce::jmax (1, delay));
    reset();
}

void BypassDelay::reset() noexcept
{
    lines.clear();
    writePosition = 0;
}

void BypassDelay::run (const float* input, float* output, int channel, int numSamples, int start) noexcept
{
    auto* line = lines.getWritePointer (channel);
    auto position = start;
    for (int i = 0; i < numSamples; ++i)
    {
        // Read before the output is written: process passes the same memory for both.
        const auto in = input[i];
        if (output != nullptr)
            output[i] = line[position];
        line[position] = in;
        if (++position == delay)
            position = 0;
    }
}

void BypassDelay::listen (const juce::AudioBuffer<float>& block) noexcept
{
    if (delay == 0)
        return;
    // Only the block's last `delay` samples can still be played: they are copied into
    // the lines in at most two pieces, whatever the block's length.
    const auto numSamples = block.getNumSamples();
    const auto kept = juce::jmin (numSamples, delay);
    // With delay 4, position 3 and 6 samples, the last 4 go in from (3 + 2) % 4 = 1: three up to
    // the end, one at index 0.
    const auto start = (int) ((writePosition + (juce::int64) (numSamples - kept)) % delay);
    const auto first = juce::jmin (kept, delay - start);
    const auto channels = juce::jmin (block.getNumChannels(), lines.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* in = block.getReadPointer (ch, numSamples - kept);
        auto* line = lines.getWritePointer (ch);
        juce::FloatVectorOperations::copy (line + start, in, first);
        juce::FloatVectorOperations::copy (line, in + first, kept - first);
    }
    if (channels > 0)
        writePosition = (int) ((writePosition + (juce::int64) numSamples) % delay);
}

void BypassDelay::process (juce::AudioBuffer<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();
    const auto channels = juce::jmin (block.getNumChannels(), lines.getNumChannels());
    for (int ch = channels; ch < block.getNumChannels(); ++ch)
        block.clear (ch, 0, numSamples);
    if (delay == 0)
        return;
    // Every channel starts at the same position, so it moves on only after the loop.
    for (int ch = 0; ch < channels; ++ch)
        run (block.getReadPointer (ch), block.getWritePointer (ch), ch, numSamples, writePosition);
    if (channels > 0)
        writePosition = (int) ((writePosition + (juce::int64) numSamples) % delay);
}
