#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The speaker cabinet's impulse response, prepared as the framework's convolution
// prepares one it loads: the first (at most two) channels of a sound file, the
// silence below −80 dB cut from both ends, then for each device rate resampled
// and normalised to a total energy of 1/64 at the file's own rate (scaled by the
// rates' ratio at another), so the cabinet is as loud at every rate.
class CabinetResponse
{
public:
    // Reads a sound file held in memory; an unreadable one leaves a single unit
    // impulse, which passes the sound unchanged.
    void load (const void* data, size_t size);

    // The response at the given rate, channel 0 of which is the one in use.
    juce::AudioBuffer<float> atRate (double sampleRate) const;

    // Length of the file before trimming, in seconds.
    double getFileSeconds() const noexcept { return fileSeconds; }

private:
    juce::AudioBuffer<float> trimmed;
    double fileRate = 44100.0;
    double fileSeconds = 0.0;
};
