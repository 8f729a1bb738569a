#include "CabinetResponse.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <numeric>

namespace
{
juce::AudioBuffer<float> unitImpulse()
{
    juce::AudioBuffer<float> result (1, 1);
    result.setSample (0, 0, 1.0f);
    return result;
}

// Cuts what lies below −80 dB in every channel from the start and the end.
juce::AudioBuffer<float> trimSilence (const juce::AudioBuffer<float>& buffer)
{
    // -80 dB is a linear factor of 0.0001.
    const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // The smallest skip of the channels wins at each end, so nothing audible in either is cut and
    // they stay aligned: leading silences of 10 and 14 samples remove 10 from both.
    auto skipStart = numSamples;
    auto skipEnd = numSamples;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        int first = 0;
        while (first < numSamples && std::abs (samples[first]) < threshold)
            ++first;
        int last = 0;
        while (last < numSamples && std::abs (samples[numSamples - 1 - last]) < threshold)
            ++last;
        skipStart = juce::jmin (skipStart, first);
        skipEnd = juce::jmin (skipEnd, last);
    }

    // Reached when every channel is silent throughout; one zero sample keeps the buffer from being
    // empty.
    if (skipStart == numSamples)
    {
        juce::AudioBuffer<float> silent (numChannels, 1);
        silent.clear();
        return silent;
    }

    juce::AudioBuffer<float> result (numChannels, juce::jmax (1, numSamples - skipStart - skipEnd));
    for (int channel = 0; channel < numChannels; ++channel)
        result.copyFrom (channel, 0, buffer.getReadPointer (channel, skipStart), result.getNumSamples());
    return result;
}
} // namespace

void CabinetResponse::load (const void* data, size_t size)
{
    trimmed = unitImpulse();
    fileRate = 44100.0;
    fileSeconds = 0.0;

    // The embedded response is a WAV file: only that reader is linked in for it.
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (data, size, false), true));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return;

    juce::AudioBuffer<float> file (juce::jlimit (1, 2, (int) reader->numChannels), (int) reader->lengthInSamples);
    reader->read (file.getArrayOfWritePointers(), file.getNumChannels(), 0, file.getNumSamples());

    fileRate = reader->sampleRate;
    fileSeconds = (double) reader->lengthInSamples / reader->sampleRate;
    if (file.getNumSamples() > 0)
        trimmed = trimSilence (file);
}

juce::AudioBuffer<float> CabinetResponse::atRate (double sampleRate) const
{
    auto result = trimmed;

    if (sampleRate != fileRate)
    {
        // Read through the framework's interpolating resampler in one go.
        const auto ratio = fileRate / sampleRate;
        juce::AudioBuffer<float> source (trimmed);
        juce::MemoryAudioSource memory (source, false);
        juce::ResamplingAudioSource resampler (&memory, false, source.getNumChannels());

        const auto length = juce::roundToInt (juce::jmax (1.0, source.getNumSamples() / ratio));
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (length, fileRate);

        result.setSize (source.getNumChannels(), length);
        resampler.getNextAudioBlock ({ &result, 0, length });
    }

    // The loudest channel's energy, summed in single precision.
    auto energy = 0.0f;
    for (int channel = 0; channel < result.getNumChannels(); ++channel)
    {
        const auto* samples = result.getReadPointer (channel);
        energy = juce::jmax (energy, std::accumulate (samples, samples + result.getNumSamples(), 0.0f,
                                                      [] (float sum, float x) { return sum + x * x; }));
    }
    // Brought to 1/64 at the file's own rate: at another rate the response has more
    // or fewer taps of proportionally less or more energy for the same sound, so its
    // energy is scaled by the rates' ratio and the cabinet sounds as loud at every rate.
    const auto atFileRate = (float) std::sqrt (fileRate / sampleRate);
    const auto factor = energy < 1.0e-8f ? 1.0f : 0.125f * atFileRate / std::sqrt (energy);
    for (int channel = 0; channel < result.getNumChannels(); ++channel)
        juce::FloatVectorOperations::multiply (result.getWritePointer (channel), factor, result.getNumSamples());

    return result;
}
