// A libFuzzer target for Siltane's sample loading (SiltaneSampleFuzzer,
// scripts/fuzz.sh). Every input is written to a file with the extension of the
// format being fuzzed and loaded the way the editor and a restored state load one:
// setSamplePath, then loadSample. A fresh processor at 48 kHz then plays a chord over
// the whole keyboard for a few blocks, released half-way, and must give finite
// output. A crash, a hang, a sanitizer report, an allocation over libFuzzer's limit
// or a non-finite sample ends the run with the input saved.
//
//   SiltaneSampleFuzzer --format=wav|aiff|flac|ogg [libFuzzer flags] [corpus...]
//   SiltaneSampleFuzzer --format=<format> --write-seeds=<folder>
//
// The format only names the file (the loader recognises a file by its contents,
// whatever its name) and chooses the seeds: small files of that format written by the
// framework's own writers, of several channel counts, bit depths and sample rates,
// some with metadata chunks.
#include "SiltaneAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 4;

struct Format
{
    const char* name;
    const char* extension;
    std::unique_ptr<juce::AudioFormat> (*create)();
};

const Format formats[] = {
    { "wav", ".wav", [] { return std::unique_ptr<juce::AudioFormat> (new juce::WavAudioFormat()); } },
    { "aiff", ".aiff", [] { return std::unique_ptr<juce::AudioFormat> (new juce::AiffAudioFormat()); } },
    { "flac", ".flac", [] { return std::unique_ptr<juce::AudioFormat> (new juce::FlacAudioFormat()); } },
    { "ogg", ".ogg", [] { return std::unique_ptr<juce::AudioFormat> (new juce::OggVorbisAudioFormat()); } },
};

// A second of a chord of three partials with a little noise, at the given rate.
juce::AudioBuffer<float> seedSound (int channels, int frames, double rate, juce::Random& random)
{
    juce::AudioBuffer<float> sound (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const auto t = (double) i / rate;
            auto v = 0.4 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * (ch + 1) * t) +
                     0.2 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t) +
                     0.1 * (random.nextDouble() - 0.5);
            if (i == frames / 2)
                v = ch % 2 == 0 ? 1.0 : -1.0; // full scale, both ways
            sound.setSample (ch, i, (float) v);
        }
    return sound;
}

bool writeSeed (const Format& format, const juce::File& file, int channels, int frames, double rate, int bits,
                const juce::StringPairArray& metadata, int quality, juce::Random& random)
{
    const auto audioFormat = format.create();
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        audioFormat->createWriterFor (stream.get(), rate, (unsigned int) channels, bits, metadata, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    const auto sound = seedSound (channels, frames, rate, random);
    return writer->writeFromAudioSampleBuffer (sound, 0, frames);
}

void writeSeeds (const Format& format, const juce::File& folder)
{
    folder.createDirectory();
    juce::Random random (20240611);

    struct Seed
    {
        int channels, frames;
        double rate;
        int bits;
        bool withMetadata;
        int quality;
    };
    juce::Array<Seed> seeds;
    const juce::String name (format.name);
    if (name == "wav" || name == "aiff")
    {
        for (const auto bits : { 8, 16, 24, 32 }) // 32: floating point, in a WAV only
            if (bits < 32 || name == "wav")
                seeds.add ({ 1, 300, 44100.0, bits, false, 0 });
        seeds.add ({ 2, 400, 48000.0, 16, false, 0 });
        seeds.add ({ 2, 200, 22050.0, 24, true, 0 });
        seeds.add ({ 4, 100, 96000.0, 16, false, 0 }); // an extensible WAV header
        seeds.add ({ 1, 50, 8000.0, 16, true, 0 });
        seeds.add ({ 1, 1, 48000.0, 16, false, 0 });
    }
    else if (name == "flac")
    {
        seeds.add ({ 1, 1000, 44100.0, 16, false, 0 });
        seeds.add ({ 2, 1000, 48000.0, 24, false, 5 });
        seeds.add ({ 2, 600, 22050.0, 16, false, 8 });
        seeds.add ({ 6, 300, 96000.0, 16, false, 1 });
        seeds.add ({ 1, 5, 8000.0, 24, false, 0 });
    }
    else
    {
        seeds.add ({ 1, 1000, 44100.0, 16, false, 0 });
        seeds.add ({ 2, 800, 48000.0, 16, true, 3 });
        seeds.add ({ 2, 400, 22050.0, 16, false, 8 });
        seeds.add ({ 1, 10, 8000.0, 16, false, 1 });
    }

    for (int i = 0; i < seeds.size(); ++i)
    {
        const auto& seed = seeds.getReference (i);
        juce::StringPairArray metadata;
        if (seed.withMetadata)
        {
            if (name == "wav")
            {
                metadata = juce::WavAudioFormat::createBWAVMetadata ("a seed", "Siltane", "ref", juce::Time(), 0, "");
                metadata.set ("NumSampleLoops", "1");
                metadata.set ("Loop0Start", "10");
                metadata.set ("Loop0End", "40");
                metadata.set ("Loop0Type", "0");
                metadata.set ("NumCuePoints", "1");
                metadata.set ("Cue0Identifier", "1");
                metadata.set ("Cue0Offset", "20");
                metadata.set ("NumCueLabels", "1");
                metadata.set ("CueLabel0Identifier", "1");
                metadata.set ("CueLabel0Text", "here");
                metadata.set ("MidiUnityNote", "60");
            }
            else if (name == "aiff")
            {
                metadata.set ("NumCueLabels", "1");
                metadata.set ("CueLabel0Identifier", "1");
                metadata.set ("CueLabel0Text", "here");
                metadata.set ("NumCuePoints", "1");
                metadata.set ("Cue0Identifier", "1");
                metadata.set ("Cue0Offset", "20");
                metadata.set ("MidiUnityNote", "60");
                metadata.set ("Loop0Type", "1");
                metadata.set ("Loop0StartIdentifier", "1");
                metadata.set ("Loop0EndIdentifier", "1");
            }
            else
            {
                metadata.set (juce::OggVorbisAudioFormat::id3title, "a seed");
                metadata.set (juce::OggVorbisAudioFormat::id3artist, "Siltane");
            }
        }

        const auto file = folder.getChildFile ("seed-" + juce::String (i) + format.extension);
        if (! writeSeed (format, file, seed.channels, seed.frames, seed.rate, seed.bits, metadata, seed.quality,
                         random))
        {
            std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
            std::exit (1);
        }
    }
}

struct Harness
{
    explicit Harness (const Format& f) : format (f)
    {
        // Memory-backed when there is such a folder, so each input costs no disk write.
        auto temporary = juce::File ("/dev/shm");
        if (! temporary.isDirectory())
            temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder = temporary.getNonexistentChildFile ("siltane-sample-fuzzer", "", false);
        folder.createDirectory();
        file = folder.getChildFile (juce::String ("input") + format.extension);
    }

    ~Harness() { folder.deleteRecursively(); }

    void run (const uint8_t* data, size_t size)
    {
        if (auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb"))
        {
            const auto written = std::fwrite (data, 1, size, out);
            std::fclose (out);
            if (written != size)
                std::abort();
        }
        else
        {
            std::abort();
        }

        const juce::ScopedNoDenormals noDenormals;
        SiltaneAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (deviceRate, blockSize);
        processor.prepareToPlay (deviceRate, blockSize);
        processor.setSamplePath (file);
        processor.loadSample();

        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int block = 0; block < numBlocks; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                for (const auto note : notes)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), note % blockSize);
            if (block == numBlocks / 2)
                for (const auto note : notes)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 3 * note % blockSize);

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                    {
                        std::fprintf (stderr, "Siltane: non-finite output %g at block %d, channel %d, sample %d\n",
                                      (double) buffer.getSample (ch, i), block, ch, i);
                        std::abort();
                    }
        }
    }

    static constexpr int notes[] = { 0, 60, 127 };

    const Format& format;
    juce::File folder, file;
};

juce::ScopedJuceInitialiser_GUI* framework = nullptr;
// Never destroyed but at exit: libFuzzer leaves by exit() from any thread.
Harness* harness = nullptr;

void removeTemporaryFolder()
{
    if (harness != nullptr)
        harness->folder.deleteRecursively();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // No display is needed. With DISPLAY unset the framework would try ":0", which
    // may be some other process's short-lived server.
    ::setenv ("DISPLAY", ":no-display", 0);
    framework = new juce::ScopedJuceInitialiser_GUI();

    // libFuzzer ignores flags that start with "--".
    const juce::String formatFlag ("--format="), seedFlag ("--write-seeds=");
    const Format* format = nullptr;
    juce::String seedFolder;
    for (int i = 1; i < *argc; ++i)
    {
        const juce::String argument ((*argv)[i]);
        if (argument.startsWith (formatFlag))
        {
            for (const auto& f : formats)
                if (argument.fromFirstOccurrenceOf (formatFlag, false, false) == f.name)
                    format = &f;
            if (format == nullptr)
            {
                std::fprintf (stderr, "unknown format in %s: wav, aiff, flac or ogg\n", argument.toRawUTF8());
                std::exit (2);
            }
        }
        else if (argument.startsWith (seedFlag))
        {
            seedFolder = argument.fromFirstOccurrenceOf (seedFlag, false, false);
        }
    }

    if (format == nullptr)
    {
        std::fprintf (stderr, "usage: %s --format=wav|aiff|flac|ogg [--write-seeds=<folder>] [libFuzzer flags]\n",
                      (*argv)[0]);
        std::exit (2);
    }

    if (seedFolder.isNotEmpty())
    {
        writeSeeds (*format, juce::File::getCurrentWorkingDirectory().getChildFile (seedFolder));
        std::exit (0);
    }

    harness = new Harness (*format);
    std::atexit (removeTemporaryFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    harness->run (data, size);

    // Deliver what the processor posted to the message thread, as a host's loop would.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    return 0;
}
