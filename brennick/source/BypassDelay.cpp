#include "BypassDelay.h"

void BypassDelay::prepare (int numChannels, int delaySamples)
{
    delay = juce::jmax (0, delaySamples);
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
    const auto numSamples = block.getNumSamples();
    const auto channels = juce::jmin (block.getNumChannels(), lines.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        run (block.getReadPointer (ch), nullptr, ch, numSamples, writePosition);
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
    for (int ch = 0; ch < channels; ++ch)
        run (block.getReadPointer (ch), block.getWritePointer (ch), ch, numSamples, writePosition);
    if (channels > 0)
        writePosition = (int) ((writePosition + (juce::int64) numSamples) % delay);
}
