#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Files for tests: a temporary folder removed with the test, and sound files
// written from a buffer.
namespace suite::testing
{
// A new empty folder under the system's temporary folder, removed with everything in
// it when the object goes.
class TemporaryFolder
{
public:
    // Named uniquely across processes: tests running side by side (ctest --parallel)
    // would otherwise pick the same free name, and one would delete the other's files.
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("suite-test-" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

// Writes `samples` (one channel per buffer channel) as a WAV file of the given rate
// and bit depth (8, 16, 24 or 32; 32 writes floating point). True when written.
inline bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                          int bitsPerSample = 24)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}
} // namespace suite::testing
