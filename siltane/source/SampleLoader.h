#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Reads a sound file into memory, whole, as 32-bit float at the device's rate
// (converted with Lagrange interpolation when the file's rate differs), keeping
// every channel the file has.
//
// Used from one thread at a time: the processor serialises its callers.
class SampleLoader
{
public:
    // Reads `path` and converts it to the target rate. False, and nothing changed but
    // the stored path, when the file is missing, unreadable, holds no audio, or is too
    // long to address with 32-bit sample counts. A file cut short loads the frames it
    // holds.
    bool load (const juce::String& path);

    void setTargetSampleRate (double rate) noexcept { targetSampleRate = rate; }
    double getTargetSampleRate() const noexcept { return targetSampleRate; }

    bool isLoaded() const noexcept { return loaded; }
    void setLoaded (bool isLoaded) noexcept { loaded = isLoaded; }
    const juce::String& getPath() const noexcept { return path; }

    // The buffer the last successful load produced, handed over once; null after.
    std::unique_ptr<juce::AudioBuffer<float>> takeSample() noexcept { return std::move (sample); }
    void clearSample() noexcept { sample.reset(); }

    juce::AudioFormatManager& getFormatManager();

private:
    double targetSampleRate = 44100.0;
    bool loaded = false;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<juce::AudioBuffer<float>> sample;
    juce::String path;
};
