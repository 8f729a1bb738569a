#include "SampleLoader.h"

#include <cmath>
#include <limits>

namespace
{
// A file stream that remembers whether a read came back short. An uncompressed
// file whose header promises more audio than the file holds would otherwise read as
// silence past the cut.
class ShortReadDetector : public juce::InputStream
{
public:
    explicit ShortReadDetector (std::unique_ptr<juce::InputStream> stream) : source (std::move (stream)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destination, int maxBytes) override
    {
        const auto bytesRead = source->read (destination, maxBytes);
        if (bytesRead < maxBytes)
            cameBackShort = true;
        return bytesRead;
    }

    bool cameBackShort = false;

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

    auto stream = std::make_unique<ShortReadDetector> (std::move (fileStream));
    auto* detector = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader (getFormatManager().createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return false;

    const auto fileRate = reader->sampleRate;
    const auto numChannels = (int) reader->numChannels;
    const auto numSamples = reader->lengthInSamples;
    if (numChannels <= 0 || numSamples <= 0 || (double) numSamples > maxSamples || ! (fileRate > 0.0) ||
        ! std::isfinite (fileRate))
        return false;

    // Worked out from the two rates rather than through their ratio, whose rounding
    // would lose the last sample of, say, a second at 48 kHz played at 44.1 kHz.
    const auto ratio = fileRate / targetSampleRate;
    const auto convertedLength = std::floor ((double) numSamples * targetSampleRate / fileRate);
    if (! (convertedLength >= 1.0 && convertedLength <= maxSamples))
        return false;

    try
    {
        auto buffer = std::make_unique<juce::AudioBuffer<float>> (numChannels, (int) numSamples);
        detector->cameBackShort = false;
        if (! reader->read (buffer.get(), 0, (int) numSamples, 0, true, true))
            return false;

        // Compressed formats read ahead in whole blocks and may legitimately ask for
        // more than is left; only the uncompressed ones read exactly what they hold.
        const auto format = reader->getFormatName();
        if (detector->cameBackShort && (format == "WAV file" || format == "AIFF file"))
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
