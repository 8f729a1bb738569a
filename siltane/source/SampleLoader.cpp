#include "SampleLoader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <FLAC/stream_decoder.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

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

// The most channels an uncompressed file may have (see ChunkWalker::channelsCanBeNamed).
constexpr int maxChannels = 128;

//==============================================================================
// The framework's WAV and AIFF readers believe the sizes in a file's chunk headers:
// what a metadata chunk says it holds is what they allocate for it, gigabytes for a
// few bytes of file; a chunk running past the end of the file sends the WAV reader's
// cue-label loop round for ever; and the count of an AIFF marker or comment chunk is
// how many entries they read, tens of thousands from a chunk of ten bytes. So a file
// is looked over before they see it: every chunk but the audio must lie inside the
// file, and an AIFF chunk's entries must fit in it. (The audio may be cut short: the
// loader keeps the frames that are there.)
class ChunkWalker
{
public:
    explicit ChunkWalker (juce::InputStream& s) : stream (s), fileLength (s.getTotalLength()) {}

    bool chunksFitTheFile()
    {
        stream.setPosition (0);
        char header[12] = {};
        if (stream.read (header, 12) != 12)
            return true; // too short for any reader to take

        if ((is (header, "RIFF") || is (header, "RF64")) && is (header + 8, "WAVE"))
            return walk (false, is (header, "RIFF") ? 8 + (juce::int64) juce::ByteOrder::littleEndianInt (header + 4)
                                                    : fileLength);

        if (is (header, "FORM") && (is (header + 8, "AIFF") || is (header + 8, "AIFC")))
            return walk (true, 8 + (juce::int64) juce::ByteOrder::bigEndianInt (header + 4));

        return true; // not a chunked format: its own reader checks it
    }

private:
    bool walk (bool aiff, juce::int64 end)
    {
        end = juce::jmin (end, fileLength);
        juce::int64 dataSize64 = -1; // an RF64 file's audio size, from its "ds64" chunk

        for (juce::int64 position = 12; position + 8 <= end;)
        {
            char chunk[8];
            if (! stream.setPosition (position) || stream.read (chunk, 8) != 8)
                return true;

            juce::int64 size = aiff ? (juce::uint32) juce::ByteOrder::bigEndianInt (chunk + 4)
                                    : (juce::uint32) juce::ByteOrder::littleEndianInt (chunk + 4);
            const auto start = position + 8;

            if (is (chunk, aiff ? "SSND" : "data"))
            {
                if (! aiff && dataSize64 >= 0 && size == 0xffffffff)
                    size = dataSize64;
            }
            else
            {
                if (size > fileLength - start)
                    return false;
                if (aiff && (is (chunk, "MARK") || is (chunk, "COMT")) && ! entriesFit (start, size))
                    return false;
                if (! aiff && is (chunk, "fmt ") && ! channelsCanBeNamed())
                    return false;
                if (! aiff && is (chunk, "ds64") && size >= 12)
                {
                    char sizes[16];
                    if (stream.read (sizes, 16) == 16)
                        dataSize64 = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
                }
            }

            // WAV chunks are padded to an even size, AIFF chunks to an even position.
            const auto chunkEnd = start + size;
            position = aiff ? chunkEnd + (chunkEnd & 1) : chunkEnd + (size & 1);
        }
        return true;
    }

    // Up to 128 channels in a WAV file, checked before the framework reads it: it
    // names the channels of an extensible file by the speakers its mask lists, then
    // as discrete channels numbered from 128; past 255 those numbers are not channel
    // types, and for a count such as 65535 it names channels for ever. Read at the
    // "fmt " chunk's start, after the format tag.
    bool channelsCanBeNamed()
    {
        unsigned char fields[4];
        return stream.read (fields, 4) != 4 || juce::ByteOrder::littleEndianShort (fields + 2) <= maxChannels;
    }

    // A marker (identifier, position, counted text padded to an even length) or a
    // comment (time stamp, marker, count, text) takes at least eight bytes.
    bool entriesFit (juce::int64 start, juce::int64 size)
    {
        unsigned char count[2];
        if (size < 2 || ! stream.setPosition (start) || stream.read (count, 2) != 2)
            return false;
        return 2 + 8 * (juce::int64) juce::ByteOrder::bigEndianShort (count) <= size;
    }

    static bool is (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

    juce::InputStream& stream;
    const juce::int64 fileLength;
};

//==============================================================================
// A compressed file's header tells its length, and nothing in the file bounds it: a
// few bytes can claim two billion frames, for which the framework's readers would
// pad with silence whatever the decoder gives. The frames are counted first, by the
// decoder the framework's reader uses reading the file as that reader does, and
// memory is taken for no more than those. Counting stops at `limit`.
juce::int64 countFlacFrames (juce::InputStream& stream, juce::int64 limit)
{
    struct Count
    {
        juce::InputStream& stream;
        juce::int64 limit, frames = 0;
    } count { stream, limit };

    const auto read = [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& in = static_cast<Count*> (data)->stream;
        *bytes = (size_t) juce::jmax (0, in.read (buffer, (int) juce::jmin (*bytes, (size_t) (1 << 20))));
        return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        auto& c = *static_cast<Count*> (data);
        c.frames += frame->header.blocksize;
        return c.frames < c.limit ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                  : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    };
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return 0;
    if (FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                          &count) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_delete (decoder);
    return juce::jmin (count.frames, limit);
}

juce::int64 countVorbisFrames (juce::InputStream& stream, juce::int64 limit)
{
    ov_callbacks callbacks {};
    callbacks.read_func = [] (void* buffer, size_t size, size_t count, void* in) -> size_t
    {
        const auto bytes = juce::jmin (size * count, (size_t) (1 << 20));
        return size == 0
                   ? 0
                   : (size_t) juce::jmax (0, static_cast<juce::InputStream*> (in)->read (buffer, (int) bytes)) / size;
    };
    callbacks.seek_func = [] (void* in, ogg_int64_t offset, int whence) -> int
    {
        auto& s = *static_cast<juce::InputStream*> (in);
        if (whence == SEEK_CUR)
            offset += s.getPosition();
        else if (whence == SEEK_END)
            offset += s.getTotalLength();
        s.setPosition (offset);
        return 0;
    };
    callbacks.tell_func = [] (void* in) -> long { return (long) static_cast<juce::InputStream*> (in)->getPosition(); };

    OggVorbis_File file;
    if (ov_open_callbacks (&stream, &file, nullptr, 0, callbacks) != 0)
        return 0;

    juce::int64 frames = 0;
    while (frames < limit)
    {
        float** pcm = nullptr;
        int section = 0;
        const auto got = ov_read_float (&file, &pcm, (int) juce::jmin (limit - frames, (juce::int64) 4096), &section);
        if (got == OV_HOLE)
            continue; // a gap in the pages: the decoder goes on after it
        if (got <= 0)
            break;
        frames += got;
    }
    ov_clear (&file);
    return juce::jmin (frames, limit);
}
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

    if (! ChunkWalker (*fileStream).chunksFitTheFile() || ! fileStream->setPosition (0))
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
    // for. A compressed one holds the frames its decoder gives.
    const auto format = reader->getFormatName();
    const auto uncompressed = format == "WAV file" || format == "AIFF file";
    if (uncompressed)
    {
        // The framework's readers copy 8, 16, 24 and 32-bit samples; for other sizes
        // they leave the buffer as it was, or divide by a frame size of zero. They
        // read whole frames into 5760 bytes, and never finish on a larger frame.
        const auto bits = reader->bitsPerSample;
        if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || numChannels > maxChannels)
            return false;
        const auto frameBytes = juce::jmax ((juce::int64) 1, (juce::int64) numChannels * reader->bitsPerSample / 8);
        numSamples = juce::jmin (numSamples, counter->getTotalLength() / frameBytes);
    }
    else if (format == "FLAC file" || format == "Ogg-Vorbis file")
    {
        const auto limit = juce::jmin (numSamples, (juce::int64) maxSamples);
        auto countingStream = file.createInputStream();
        if (countingStream == nullptr)
            return false;
        numSamples = format == "FLAC file" ? countFlacFrames (*countingStream, limit)
                                           : countVorbisFrames (*countingStream, limit);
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
