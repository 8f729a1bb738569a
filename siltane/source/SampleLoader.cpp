#include "SampleLoader.h"

#include <cmath>
#include <limits>

namespace
{
// A file stream that counts the bytes asked of it and the bytes it gave. An
// uncompressed file whose header promises more audio than the file holds reads as
// silence past the cut; the counts tell how much of what was read is really there.
class ReadCounter : public juce::InputStream
{
public:
    explicit ReadCounter (std::unique_ptr<juce::InputStream> stream) : source (std::move (stream)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destination, int maxBytes) override
    {
        const auto bytesRead = source->read (destination, maxBytes);
        bytesAsked += juce::jmax (0, maxBytes);
        bytesGiven += juce::jmax (0, bytesRead);
        return bytesRead;
    }

    juce::int64 bytesAsked = 0, bytesGiven = 0;

private:
    std::unique_ptr<juce::InputStream> source;
};

constexpr auto maxSamples = (double) std::numeric_limits<int>::max();
} // namespace

juce::AudioFormatManager& SampleLoader::getFormatManager()
{
    if (formatManager.getNumKnownFormats() == 0)
        formatManager.registerBasicFormats();
    return formatManager;
}

bool SampleLoader::load (const juce::String& newPath)
{
    sample.reset();
    path = newPath;

    if (newPath.isEmpty() || ! juce::File::isAbsolutePath (newPath))
        return false;

    const juce::File file (newPath);
    if (! file.existsAsFile())
        return false;

    auto fileStream = file.createInputStream();
    if (fileStream == nullptr)
        return false;

    auto stream = std::make_unique<ReadCounter> (std::move (fileStream));
    auto* counter = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader (getFormatManager().createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return false;

    const auto fileRate = reader->sampleRate;
    const auto numChannels = (int) reader->numChannels;
    auto numSamples = reader->lengthInSamples;

    // An uncompressed file holds no more frames than its bytes make: a header that
    // claims more, from a recording cut off by a crash, is not what memory is taken
    // for. (Compressed formats read ahead in whole blocks, and their lengths are
    // their own.)
    const auto format = reader->getFormatName();
    const auto uncompressed = format == "WAV file" || format == "AIFF file";
    if (uncompressed)
    {
        const auto frameBytes = juce::jmax ((juce::int64) 1, (juce::int64) numChannels * reader->bitsPerSample / 8);
        numSamples = juce::jmin (numSamples, counter->getTotalLength() / frameBytes);
    }

    if (numChannels <= 0 || numSamples <= 0 || (double) numSamples > maxSamples || ! (fileRate > 0.0) ||
        ! std::isfinite (fileRate))
        return false;

    // Worked out from the two rates rather than through their ratio, whose rounding
    // would lose the last sample of, say, a second at 48 kHz played at 44.1 kHz.
    const auto ratio = fileRate / targetSampleRate;
    const auto convertedLengthOf = [&] (juce::int64 length)
    { return std::floor ((double) length * targetSampleRate / fileRate); };
    if (! (convertedLengthOf (numSamples) >= 1.0 && convertedLengthOf (numSamples) <= maxSamples))
        return false;

    try
    {
        auto buffer = std::make_unique<juce::AudioBuffer<float>> (numChannels, (int) numSamples);
        counter->bytesAsked = counter->bytesGiven = 0;
        if (! reader->read (buffer.get(), 0, (int) numSamples, 0, true, true))
            return false;

        // A file cut short plays the whole frames it holds; one with none fails.
        if (uncompressed && counter->bytesGiven < counter->bytesAsked)
        {
            const auto frameBytes = counter->bytesAsked / numSamples;
            numSamples = frameBytes > 0 ? counter->bytesGiven / frameBytes : 0;
            if (numSamples <= 0)
                return false;
            buffer->setSize (numChannels, (int) numSamples, true, false, true);
        }

        const auto convertedLength = convertedLengthOf (numSamples);
        if (! (convertedLength >= 1.0))
            return false;

        if (fileRate != targetSampleRate)
        {
            const auto newLength = (int) convertedLength;
            auto converted = std::make_unique<juce::AudioBuffer<float>> (numChannels, newLength);
            for (int ch = numChannels; --ch >= 0;)
            {
                juce::LagrangeInterpolator interpolator;
                interpolator.process (ratio, buffer->getReadPointer (ch), converted->getWritePointer (ch), newLength,
                                      (int) numSamples, 0);
            }
            buffer = std::move (converted);
        }

        // A floating-point file may hold NaNs or infinities, which the interpolators
        // would carry on for ever; they play as silence.
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
        {
            auto* samples = buffer->getWritePointer (ch);
            for (int i = 0; i < buffer->getNumSamples(); ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        }

        sample = std::move (buffer);
    }
    catch (const std::bad_alloc&)
    {
        // A file too big for the memory there is fails like any unreadable file.
        sample.reset();
        return false;
    }

    loaded = true;
    return true;
}
