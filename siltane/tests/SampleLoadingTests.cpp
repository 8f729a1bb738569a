// Loading the sample: reading, converting to the device rate, rejecting files that
// cannot play, and what the instrument does with and without a sample.

#include "SiltaneTestSupport.h"

#include <cstring>
#include <filesystem>
#include <string_view>

using namespace siltane::testing;

namespace
{
// A canonical 44-byte WAV header (PCM) followed by `dataBytes` bytes of audio,
// whose data chunk claims `claimedDataBytes`.
juce::MemoryBlock wavWithHeader (juce::uint32 claimedDataBytes, int dataBytes, int channels = 1, int bits = 8,
                                 int rate = 44100)
{
    juce::MemoryOutputStream out;
    const auto frameBytes = channels * bits / 8;
    out.write ("RIFF", 4);
    out.writeInt ((int) juce::jmin ((juce::uint64) 36 + claimedDataBytes, (juce::uint64) 0xffffffffu));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) claimedDataBytes);
    for (int i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (128 + (i % 50)));
    return out.getMemoryBlock();
}

struct Instrument
{
    Instrument (double rate = 44100.0, int block = 256) { processor.prepareToPlay (rate, block); }

    bool load (const juce::AudioBuffer<float>& sample, double fileRate, const juce::String& name = "sample.wav")
    {
        return loadSampleFile (processor, folder.file (name), sample, fileRate);
    }

    // A held chord, a second of it.
    juce::AudioBuffer<float> playChord (int numSamples = 44100)
    {
        return render (processor, numSamples, 256, notesOn ({ 60, 64, 67 }));
    }

    TemporaryFolder folder;
    SiltaneAudioProcessor processor;
};

// Chunked files built byte by byte, for headers no writer would make.
void writeLittle (juce::MemoryOutputStream& out, juce::uint32 value)
{
    out.writeInt ((int) value);
}
void writeBig (juce::MemoryOutputStream& out, juce::uint32 value)
{
    out.writeIntBigEndian ((int) value);
}

// A chunk whose header claims `claimedSize` bytes (by default, those it holds).
juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& payload, bool bigEndian = false,
                         juce::int64 claimedSize = -1)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    const auto size = (juce::uint32) (claimedSize >= 0 ? claimedSize : (juce::int64) payload.getSize());
    bigEndian ? writeBig (out, size) : writeLittle (out, size);
    out << payload;
    if (payload.getSize() % 2 != 0 && claimedSize < 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryOutputStream out;
    for (const auto v : values)
        out.writeByte ((char) v);
    return out.getMemoryBlock();
}

// A rising 16-bit ramp of `frames` mono frames, so every frame is non-zero.
juce::MemoryBlock ramp16 (int frames, bool bigEndian)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames; ++i)
        bigEndian ? out.writeShortBigEndian ((short) (100 + i)) : out.writeShort ((short) (100 + i));
    return out.getMemoryBlock();
}

// A 16-bit WAV file at 44.1 kHz: "fmt " (the extensible form, with no speakers
// named, if asked), the audio, then `after`.
juce::MemoryBlock riffWave (int frames, const juce::MemoryBlock& after = {}, int channels = 1, bool extensible = false)
{
    juce::MemoryOutputStream fmt;
    fmt.writeShort ((short) (extensible ? 0xfffe : 1));
    fmt.writeShort ((short) channels);
    fmt.writeInt (44100);
    fmt.writeInt (44100 * 2 * channels);
    fmt.writeShort ((short) (2 * channels));
    fmt.writeShort (16);
    if (extensible)
    {
        fmt.writeShort (22);
        fmt.writeShort (16);                                                                 // valid bits
        fmt.writeInt (0);                                                                    // channel mask
        fmt << bytes ({ 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 }); // PCM
    }

    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    body << chunk ("fmt ", fmt.getMemoryBlock()) << chunk ("data", ramp16 (frames * channels, false)) << after;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// An AIFF file at 44.1 kHz (16-bit mono unless asked): "COMM", the audio (or the
// audio first), then `after`.
juce::MemoryBlock formAiff (int frames, const juce::MemoryBlock& after = {}, int channels = 1, int bits = 16,
                            bool audioFirst = false)
{
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian ((short) channels);
    comm.writeIntBigEndian (frames);
    comm.writeShortBigEndian ((short) bits);
    comm << bytes ({ 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }); // 44100 as an 80-bit float

    juce::MemoryOutputStream ssnd;
    ssnd.writeIntBigEndian (0); // offset
    ssnd.writeIntBigEndian (0); // block size
    ssnd << ramp16 (frames * channels, true);

    const auto commChunk = chunk ("COMM", comm.getMemoryBlock(), true);
    const auto ssndChunk = chunk ("SSND", ssnd.getMemoryBlock(), true);
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);
    if (audioFirst)
        body << ssndChunk << commChunk << after;
    else
        body << commChunk << ssndChunk << after;

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// An AIFF marker chunk's body: its count, then one marker per name.
juce::MemoryBlock markers (int count, std::initializer_list<const char*> names)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short) count);
    short id = 1;
    for (const auto* name : names)
    {
        out.writeShortBigEndian (id++);
        out.writeIntBigEndian (10);
        const auto length = (int) std::strlen (name);
        out.writeByte ((char) length);
        out.write (name, (size_t) length);
        if (length % 2 == 0)
            out.writeByte (0);
    }
    return out.getMemoryBlock();
}

// A file of one of the framework's formats, written by the framework's own writer.
juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& sound, double rate, int bits,
                          int quality = 0)
{
    juce::MemoryBlock result;
    auto stream = std::make_unique<juce::MemoryOutputStream> (result, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) sound.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return {};
    stream.release(); // the writer owns it, and finishes the file when it goes
    writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
    writer.reset();
    return result;
}

bool allGrainPositionsAreMinusOne (const SiltaneAudioProcessor& processor)
{
    for (const auto& voice : processor.grainPositions)
        for (const auto& position : voice)
            if (position.load() != -1.0f)
                return false;
    return true;
}
} // namespace

TEST (SiltaneSample, WithoutASampleNotesAreSilentAndNoGrainsShow)
{
    Instrument instrument;
    EXPECT_EQ (instrument.processor.grainPositions[0][0].load(), -1.0f); // before any block
    EXPECT_EQ (instrument.processor.grainPositions[0][1].load(), 0.0f);

    const auto output = instrument.playChord();
    EXPECT_EQ (peak (output), 0.0f);
    EXPECT_TRUE (allGrainPositionsAreMinusOne (instrument.processor));
}

TEST (SiltaneSample, HeldNotesShowTheirGrains)
{
    Instrument instrument;
    ASSERT_TRUE (instrument.load (rampSample (44100), 44100.0));
    setParameter (instrument.processor, ids::grainNumber, 3.0f);
    setParameter (instrument.processor, ids::spread, 0.5f);

    const auto output = instrument.playChord (4096);
    EXPECT_GT (peak (output, 2048), 0.01f);

    int voicesPlaying = 0;
    for (int v = 0; v < SiltaneAudioProcessor::numVoices; ++v)
    {
        const auto& grains = instrument.processor.grainPositions[v];
        if (grains[0].load() < 0.0f)
            continue;

        ++voicesPlaying;
        for (int g = 0; g < SiltaneAudioProcessor::maxGrains; ++g)
        {
            if (g < 3)
            {
                EXPECT_GE (grains[g].load(), 0.0f) << v << "/" << g;
                EXPECT_LT (grains[g].load(), 1.0f) << v << "/" << g;
            }
            else
            {
                EXPECT_EQ (grains[g].load(), -1.0f) << v << "/" << g;
            }
        }
    }
    EXPECT_EQ (voicesPlaying, 3);
}

TEST (SiltaneSample, ConvertedToTheDeviceRateAndAgainWhenItChanges)
{
    Instrument instrument (44100.0);
    const auto sample = rampSample (48000);
    ASSERT_TRUE (instrument.load (sample, 48000.0));
    EXPECT_EQ (instrument.processor.getSampleLength(), 44100);

    // The voices take the converted sample at the next block.
    render (instrument.processor, 256, 256);
    ASSERT_NE (instrument.processor.getVoice (0).getSample(), nullptr);
    const auto& converted = *instrument.processor.getVoice (0).getSample();
    EXPECT_EQ (converted.getNumSamples(), 44100);
    EXPECT_EQ (converted.getNumChannels(), 2);
    EXPECT_EQ (instrument.processor.getVoice (9).getSample(), &converted); // one copy for all

    // Still the same ramp, read at 48/44.1 of a step per sample.
    for (const auto i : { 1000, 22050, 44000 })
        EXPECT_NEAR (converted.getSample (0, i), (float) ((i * 48000.0 / 44100.0 + 1.0) / 48000.0), 1.0e-4f) << i;

    // A new device rate reads the file again at that rate; at the file's own rate the
    // samples are the file's.
    instrument.processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (instrument.processor.getSampleLength(), 48000);
    render (instrument.processor, 256, 256);
    const auto& unconverted = *instrument.processor.getVoice (3).getSample();
    ASSERT_EQ (unconverted.getNumSamples(), 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; i += 97)
            ASSERT_EQ (unconverted.getSample (ch, i), sample.getSample (ch, i)) << i;
}

TEST (SiltaneSample, FilesThatCannotPlayFailToLoad)
{
    struct Row
    {
        const char* what;
        std::function<void (const juce::File&)> write;
    };

    const Row rows[] = {
        { "missing", [] (const juce::File&) {} },
        { "zero bytes", [] (const juce::File& f) { f.replaceWithData (nullptr, 0); } },
        { "text", [] (const juce::File& f) { f.replaceWithText ("not a sound"); } },
        { "a WAV of no frames",
          [] (const juce::File& f) { suite::testing::writeWavFile (f, juce::AudioBuffer<float> (1, 0), 44100.0); } },
        { "a WAV cut off right after its header",
          [] (const juce::File& f)
          {
              const auto whole = wavWithHeader (2000, 2000);
              f.replaceWithData (whole.getData(), 44);
          } },
        { "a WAV cut inside its header",
          [] (const juce::File& f)
          {
              const auto whole = wavWithHeader (2000, 2000);
              f.replaceWithData (whole.getData(), 30);
          } },
        // Over two billion 8-bit frames really there (a sparse file, which takes no
        // room on the disk): more than a 32-bit count of samples can hold.
        { "a WAV longer than 2^31 frames",
          [] (const juce::File& f)
          {
              const auto header = wavWithHeader (0xfffffff0u, 1000);
              f.replaceWithData (header.getData(), header.getSize());
              std::filesystem::resize_file (f.getFullPathName().toStdString(), (std::uintmax_t) 0x80001000u);
          } },
        { "a WAV of rate 0",
          [] (const juce::File& f)
          {
              const auto header = wavWithHeader (1000, 1000, 1, 8, 0);
              f.replaceWithData (header.getData(), header.getSize());
          } },
    };

    for (const auto& row : rows)
    {
        Instrument instrument;
        ASSERT_TRUE (instrument.load (constantSample (1000, 0.5f), 44100.0)) << row.what;
        EXPECT_GT (peak (instrument.playChord (2048)), 0.0f) << row.what;

        const auto file = instrument.folder.file ("bad.wav");
        row.write (file);
        instrument.processor.setSamplePath (file);

        EXPECT_FALSE (instrument.processor.loadSample()) << row.what;
        EXPECT_FALSE (instrument.processor.isSampleReady()) << row.what;
        EXPECT_EQ (peak (instrument.playChord (2048)), 0.0f) << row.what;
    }

    // A well-formed file of the same kind loads.
    Instrument instrument;
    const auto good = wavWithHeader (2000, 2000);
    const auto file = instrument.folder.file ("good.wav");
    file.replaceWithData (good.getData(), good.getSize());
    instrument.processor.setSamplePath (file);
    EXPECT_TRUE (instrument.processor.loadSample());
    EXPECT_EQ (instrument.processor.getSampleLength(), 2000);
}

TEST (SiltaneSample, AFileCutShortLoadsTheFramesItHolds)
{
    // A recording cut off by a crash: the header tells of more audio than the file
    // holds. What is there plays; a frame cut in half is dropped; the header's length
    // is never what memory is taken for.
    struct Row
    {
        const char* what;
        const char* format; // "wav" or "aiff"
        int channels, bits, framesWritten, framesKept, extraBytes;
    };
    const Row rows[] = {
        { "8-bit mono WAV", "wav", 1, 8, 2000, 1000, 0 },
        { "16-bit stereo WAV cut inside a frame", "wav", 2, 16, 1000, 500, 3 },
        { "24-bit stereo WAV", "wav", 2, 24, 3000, 1, 0 },
        { "32-bit float mono WAV", "wav", 1, 32, 1000, 999, 2 },
        { "16-bit stereo AIFF", "aiff", 2, 16, 2000, 1234, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Instrument instrument;

        // Channel 0 rises, channel 1 falls.
        juce::AudioBuffer<float> sound (row.channels, row.framesWritten);
        for (int i = 0; i < row.framesWritten; ++i)
            for (int ch = 0; ch < row.channels; ++ch)
                sound.setSample (ch, i, (ch == 0 ? 1.0f : -1.0f) * (float) (1 + i % 100) / 128.0f);

        const auto whole = instrument.folder.file (juce::String ("whole.") + row.format);
        const auto isWav = juce::String (row.format) == "wav";
        std::unique_ptr<juce::AudioFormat> format;
        if (isWav)
            format = std::make_unique<juce::WavAudioFormat>();
        else
            format = std::make_unique<juce::AiffAudioFormat>();
        {
            std::unique_ptr<juce::OutputStream> stream (whole.createOutputStream());
            ASSERT_NE (stream, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), 44100.0, (unsigned int) row.channels, row.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (sound, 0, row.framesWritten));
        }

        // The audio starts after the "data" chunk's header, or the "SSND" chunk's and
        // its offset and block size.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        const auto marker = text.find (isWav ? "data" : "SSND");
        ASSERT_NE (marker, std::string_view::npos);
        const auto audioStart = marker + (isWav ? 8 : 16);
        const auto frameBytes = (size_t) (row.channels * row.bits / 8);
        const auto keptBytes = audioStart + frameBytes * (size_t) row.framesKept + (size_t) row.extraBytes;
        ASSERT_LT (keptBytes, bytes.getSize());

        const auto cut = instrument.folder.file (juce::String ("cut.") + row.format);
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), keptBytes));
        instrument.processor.setSamplePath (cut);
        ASSERT_TRUE (instrument.processor.loadSample());
        ASSERT_EQ (instrument.processor.getSampleLength(), row.framesKept);

        // The frames kept are the whole file's first ones.
        Instrument wholeInstrument;
        wholeInstrument.processor.setSamplePath (whole);
        ASSERT_TRUE (wholeInstrument.processor.loadSample());
        render (wholeInstrument.processor, 256, 256);
        render (instrument.processor, 256, 256);
        const auto* played = instrument.processor.getVoice (0).getSample();
        const auto* reference = wholeInstrument.processor.getVoice (0).getSample();
        ASSERT_NE (played, nullptr);
        ASSERT_NE (reference, nullptr);
        ASSERT_EQ (played->getNumChannels(), row.channels);
        for (int ch = 0; ch < row.channels; ++ch)
            for (int i = 0; i < row.framesKept; ++i)
                ASSERT_EQ (played->getSample (ch, i), reference->getSample (ch, i)) << ch << "/" << i;
        EXPECT_GT (peak (instrument.playChord (2048)), 0.0f);
    }

    // A header claiming four billion frames over a thousand: the thousand load.
    Instrument instrument;
    const auto lying = wavWithHeader (0xfffffff0u, 1000);
    const auto file = instrument.folder.file ("lying.wav");
    file.replaceWithData (lying.getData(), lying.getSize());
    instrument.processor.setSamplePath (file);
    EXPECT_TRUE (instrument.processor.loadSample());
    EXPECT_EQ (instrument.processor.getSampleLength(), 1000);
}

TEST (SiltaneSample, UnloadSilencesAndLoadingAgainPlays)
{
    Instrument instrument;
    ASSERT_TRUE (instrument.load (constantSample (1000, 0.5f), 44100.0));
    EXPECT_GT (peak (instrument.playChord (2048)), 0.0f);

    instrument.processor.unloadSample();
    EXPECT_EQ (instrument.processor.getSampleLength(), 0);
    EXPECT_EQ (peak (instrument.playChord (2048)), 0.0f);

    // A later block lets go of the unloaded sample.
    EXPECT_EQ (instrument.processor.getVoice (0).getSample()->getNumSamples(), 0);

    EXPECT_TRUE (instrument.processor.loadSample());
    EXPECT_GT (peak (instrument.playChord (2048)), 0.0f);
}

TEST (SiltaneSample, KeysReleasedWhileNoSampleIsReadyStaySilentWhenOneArrives)
{
    // While no sample plays (the old one unloaded before a new one is in, or a load
    // that failed) the keys of a chord come up; when a sample arrives nothing may
    // ring on.
    struct Row
    {
        const char* what;
        std::function<void (Instrument&)> stopPlayback;
    };
    const Row rows[] = {
        { "unloaded", [] (Instrument& instrument) { instrument.processor.unloadSample(); } },
        { "a load that failed",
          [] (Instrument& instrument)
          {
              instrument.processor.setSamplePath (instrument.folder.file ("missing.wav"));
              EXPECT_FALSE (instrument.processor.loadSample());
          } },
    };

    for (const auto& row : rows)
    {
        Instrument instrument;
        ASSERT_TRUE (instrument.load (constantSample (1000, 0.5f), 44100.0)) << row.what;
        auto& processor = instrument.processor;
        const auto samplePath = processor.getSamplePath();
        EXPECT_GT (peak (instrument.playChord (2048)), 0.0f) << row.what;

        row.stopPlayback (instrument);
        render (processor, 512, 256);
        EXPECT_TRUE (allGrainPositionsAreMinusOne (processor)) << row.what;

        juce::MidiBuffer keysUp;
        for (const auto note : { 60, 64, 67 })
            keysUp.addEvent (juce::MidiMessage::noteOff (1, note), 100);
        EXPECT_EQ (peak (render (processor, 1024, 256, keysUp)), 0.0f) << row.what;

        processor.setSamplePath (juce::File (samplePath));
        ASSERT_TRUE (processor.loadSample()) << row.what;
        EXPECT_EQ (peak (render (processor, 4096, 256)), 0.0f) << row.what;
        EXPECT_TRUE (allGrainPositionsAreMinusOne (processor)) << row.what;

        // The keys played again sound as before.
        EXPECT_GT (peak (instrument.playChord (2048)), 0.0f) << row.what;
    }
}

TEST (SiltaneSample, InputIsDiscardedAndChannelsBeyondStereoStaySilent)
{
    Instrument instrument;
    ASSERT_TRUE (instrument.load (constantSample (1000, 0.5f), 44100.0));

    juce::AudioBuffer<float> buffer (4, 512);
    for (int ch = 0; ch < 4; ++ch)
        suite::testing::fillConstant (buffer, ch, 0.25f);
    juce::MidiBuffer midi;
    instrument.processor.processBlock (buffer, midi); // no note: nothing but silence
    EXPECT_EQ (peak (buffer), 0.0f);

    auto chord = notesOn ({ 60 });
    for (int block = 0; block < 8; ++block)
    {
        instrument.processor.processBlock (buffer, chord);
        chord.clear();
    }
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_GT (buffer.getMagnitude (1, 0, 512), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, 512), 0.0f);
}

TEST (SiltaneSample, NonFiniteValuesInAFilePlayAsSilence)
{
    Instrument instrument;
    auto sample = constantSample (1000, 0.5f);
    for (int i = 0; i < 1000; i += 3)
        sample.setSample (
            0, i, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
    ASSERT_TRUE (instrument.load (sample, 44100.0));

    const auto output = instrument.playChord (8192);
    EXPECT_TRUE (suite::testing::isFinite (output));
    EXPECT_GT (peak (output), 0.0f);
}

TEST (SiltaneSample, EveryFormatTheInstrumentReadsLoadsAsWritten)
{
    // A sine with its negative half, in each format the loader registers. FLAC keeps
    // the quantised values exactly; Ogg Vorbis is lossy but close.
    struct Row
    {
        const char* what;
        std::function<std::unique_ptr<juce::AudioFormat>()> format;
        int channels, bits;
        float tolerance;
    };
    const Row rows[] = {
        { "16-bit WAV", [] { return std::make_unique<juce::WavAudioFormat>(); }, 2, 16, 1.0f / 32768.0f },
        { "24-bit AIFF", [] { return std::make_unique<juce::AiffAudioFormat>(); }, 1, 24, 1.0f / 8388608.0f },
        { "16-bit stereo FLAC", [] { return std::make_unique<juce::FlacAudioFormat>(); }, 2, 16, 1.0f / 32768.0f },
        { "24-bit FLAC", [] { return std::make_unique<juce::FlacAudioFormat>(); }, 1, 24, 1.0f / 8388608.0f },
        { "Ogg Vorbis", [] { return std::make_unique<juce::OggVorbisAudioFormat>(); }, 2, 16, 0.05f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::AudioBuffer<float> sound (row.channels, 4410);
        for (int ch = 0; ch < row.channels; ++ch)
            suite::testing::fillSine (sound, ch, 441.0 * (ch + 1), 44100.0, 0.8f);

        Instrument instrument;
        const auto format = row.format();
        const auto data = encode (*format, sound, 44100.0, row.bits, 5);
        ASSERT_GT (data.getSize(), 0u);
        const auto file = instrument.folder.file ("sound" + format->getFileExtensions()[0]);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

        instrument.processor.setSamplePath (file);
        ASSERT_TRUE (instrument.processor.loadSample());
        ASSERT_EQ (instrument.processor.getSampleLength(), 4410);
        render (instrument.processor, 256, 256);
        const auto* played = instrument.processor.getVoice (0).getSample();
        ASSERT_NE (played, nullptr);
        ASSERT_EQ (played->getNumChannels(), row.channels);

        float worst = 0.0f;
        for (int ch = 0; ch < row.channels; ++ch)
            for (int i = 0; i < 4410; ++i)
                worst = juce::jmax (worst, std::abs (played->getSample (ch, i) - sound.getSample (ch, i)));
        EXPECT_LE (worst, row.tolerance);
        EXPECT_GT (peak (instrument.playChord (2048)), 0.0f);
    }
}

TEST (SiltaneSample, HeadersTheFrameworkWouldMisreadAreRejected)
{
    // Chunks whose headers lie. The framework's readers would allocate what the
    // header says (gigabytes), loop for ever on a chunk cut off by the end of the
    // file, read tens of thousands of markers out of a few bytes, or number channels
    // past its channel types; such a file fails to load.
    const juce::MemoryBlock twentyBytes (20, true);
    struct Row
    {
        const char* what;
        juce::MemoryBlock file;
    };
    const Row rows[] = {
        { "a WAV sampler chunk claiming 4 GB", riffWave (100, chunk ("smpl", twentyBytes, false, 0xfffffff0)) },
        { "a WAV broadcast chunk claiming 2 GB", riffWave (100, chunk ("bext", twentyBytes, false, 0x7ffffff0)) },
        { "a WAV cue chunk running past the end", riffWave (100, chunk ("cue ", twentyBytes, false, 21)) },
        // Its sub-chunk loop reads nothing at the end of the file and never moves on.
        { "a WAV label list cut off by the end of the file",
          riffWave (100, chunk ("LIST", juce::MemoryBlock ("adtl", 4), false, 100)) },
        { "an AIFF instrument chunk claiming 4 GB", formAiff (100, chunk ("INST", twentyBytes, true, 0xfffffff0)) },
        { "an AIFF marker chunk of 65535 markers in twenty bytes",
          formAiff (100, chunk ("MARK", markers (0xffff, { "a", "bc" }), true)) },
        { "an AIFF comment chunk of 65535 comments in two bytes",
          formAiff (100, chunk ("COMT", bytes ({ 0xff, 0xff }), true)) },
        { "an AIFF marker chunk with no count", formAiff (100, chunk ("MARK", {}, true)) },
        { "an extensible WAV of 256 channels", riffWave (2, {}, 256, true) },
        // The framework's AIFF reader divides by its frame size, here zero.
        { "an AIFF of 0-bit samples, its audio before its format", formAiff (100, {}, 1, 0, true) },
        // A frame larger than the reader's buffer: it would read none, for ever.
        { "an AIFF of 3000 channels", formAiff (2, {}, 3000) },
    };

    for (const auto& row : rows)
    {
        Instrument instrument;
        const auto file = instrument.folder.file ("lying");
        ASSERT_TRUE (file.replaceWithData (row.file.getData(), row.file.getSize())) << row.what;
        instrument.processor.setSamplePath (file);

        EXPECT_FALSE (instrument.processor.loadSample()) << row.what;
        EXPECT_EQ (peak (instrument.playChord (2048)), 0.0f) << row.what;
    }

    // The same chunks, honest, load; so does audio cut short with nothing after it.
    juce::MemoryBlock label;
    {
        juce::MemoryOutputStream out;
        out.write ("adtl", 4);
        out.writeInt ((int) juce::ByteOrder::littleEndianInt ("labl"));
        out.writeInt (8);
        out.writeInt (1);
        out.write ("cue", 4);
        label = out.getMemoryBlock();
    }
    const Row honest[] = {
        { "a WAV sampler chunk", riffWave (100, chunk ("smpl", juce::MemoryBlock (60, true))) },
        { "a WAV label list", riffWave (100, chunk ("LIST", label)) },
        { "an AIFF marker chunk", formAiff (100, chunk ("MARK", markers (2, { "a", "bc" }), true)) },
        { "an AIFF instrument chunk", formAiff (100, chunk ("INST", twentyBytes, true)) },
        { "an extensible WAV of 128 channels", riffWave (100, {}, 128, true) },
    };
    for (const auto& row : honest)
    {
        Instrument instrument;
        const auto file = instrument.folder.file ("honest");
        ASSERT_TRUE (file.replaceWithData (row.file.getData(), row.file.getSize())) << row.what;
        instrument.processor.setSamplePath (file);
        EXPECT_TRUE (instrument.processor.loadSample()) << row.what;
        EXPECT_EQ (instrument.processor.getSampleLength(), 100) << row.what;
    }
}

namespace
{
// Ogg's page checksum: CRC-32 of polynomial 0x04c11db7, unreflected, from 0.
juce::uint32 oggChecksum (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) data[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Makes a FLAC file's stream information, or an Ogg Vorbis file's last page, claim
// `frames` frames. False when the file is not laid out as expected.
bool claimFrames (juce::MemoryBlock& file, const juce::String& format, juce::uint32 frames)
{
    auto* data = static_cast<juce::uint8*> (file.getData());
    if (format == "flac")
    {
        // "fLaC", a block header, then STREAMINFO: the 36-bit total ends its 18th byte.
        if (file.getSize() < 42 || juce::String ((const char*) data, 4) != "fLaC" || (data[4] & 0x7f) != 0)
            return false;
        data[21] = (juce::uint8) (data[21] & 0xf0);
        const juce::uint8 total[4] = { (juce::uint8) (frames >> 24), (juce::uint8) (frames >> 16),
                                       (juce::uint8) (frames >> 8), (juce::uint8) frames };
        std::memcpy (data + 22, total, 4);
        return true;
    }

    // The last page: its granule position is the stream's length in frames.
    const std::string_view text ((const char*) data, file.getSize());
    const auto page = text.rfind ("OggS");
    if (page == std::string_view::npos || page + 27 > file.getSize())
        return false;
    auto* header = data + page;
    const auto segments = (size_t) header[26];
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        length += header[27 + i];
    if (page + length != file.getSize())
        return false;

    for (int i = 0; i < 8; ++i)
        header[6 + i] = (juce::uint8) (((juce::uint64) frames >> (8 * i)) & 0xff);
    std::memset (header + 22, 0, 4);
    const auto crc = oggChecksum (header, length);
    for (int i = 0; i < 4; ++i)
        header[22 + i] = (juce::uint8) (crc >> (8 * i));
    return true;
}
} // namespace

TEST (SiltaneSample, ACompressedFileClaimingMoreThanItHoldsLoadsWhatItHolds)
{
    // A file whose header claims ten million frames (the same goes for two billion)
    // and holds a second: memory is taken for the frames the decoder gives, not for
    // the claim, and those frames play.
    struct Row
    {
        const char* what;
        const char* format;
        std::function<std::unique_ptr<juce::AudioFormat>()> create;
        int extraFramesAllowed; // a lossy decoder gives its last block whole
    };
    const Row rows[] = {
        { "FLAC", "flac", [] { return std::make_unique<juce::FlacAudioFormat>(); }, 0 },
        { "Ogg Vorbis", "ogg", [] { return std::make_unique<juce::OggVorbisAudioFormat>(); }, 2048 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // A second of noise, so that Ogg Vorbis needs several pages: the decoder
        // believes a last page's length only beyond the pages before it.
        constexpr int frames = 44100;
        constexpr juce::uint32 claim = 10000000;
        juce::AudioBuffer<float> sound (2, frames);
        for (int ch = 0; ch < 2; ++ch)
            suite::testing::fillNoise (sound, ch, 10 + ch);

        const auto format = row.create();
        const auto honest = encode (*format, sound, 44100.0, 16, 5);
        ASSERT_GT (honest.getSize(), 0u);
        auto lying = honest;
        ASSERT_TRUE (claimFrames (lying, row.format, claim));
        {
            std::unique_ptr<juce::AudioFormatReader> reader (
                format->createReaderFor (new juce::MemoryInputStream (lying, false), true));
            ASSERT_NE (reader, nullptr);
            ASSERT_EQ (reader->lengthInSamples, claim); // what the framework believes
        }

        Instrument honestInstrument, lyingInstrument;
        const auto honestFile = honestInstrument.folder.file (juce::String ("honest.") + row.format);
        const auto lyingFile = lyingInstrument.folder.file (juce::String ("lying.") + row.format);
        ASSERT_TRUE (honestFile.replaceWithData (honest.getData(), honest.getSize()));
        ASSERT_TRUE (lyingFile.replaceWithData (lying.getData(), lying.getSize()));

        honestInstrument.processor.setSamplePath (honestFile);
        ASSERT_TRUE (honestInstrument.processor.loadSample());
        ASSERT_EQ (honestInstrument.processor.getSampleLength(), frames);

        lyingInstrument.processor.setSamplePath (lyingFile);
        ASSERT_TRUE (lyingInstrument.processor.loadSample());
        const auto length = lyingInstrument.processor.getSampleLength();
        EXPECT_GE (length, frames);
        EXPECT_LE (length, frames + row.extraFramesAllowed);

        // The frames there are the honest file's.
        render (honestInstrument.processor, 256, 256);
        render (lyingInstrument.processor, 256, 256);
        const auto* played = lyingInstrument.processor.getVoice (0).getSample();
        const auto* reference = honestInstrument.processor.getVoice (0).getSample();
        ASSERT_NE (played, nullptr);
        ASSERT_NE (reference, nullptr);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (played->getSample (ch, i), reference->getSample (ch, i)) << ch << "/" << i;
        EXPECT_GT (peak (lyingInstrument.playChord (2048)), 0.0f);
    }

    // A FLAC file of its stream information alone, claiming frames it has none of:
    // it holds no audio and fails to load.
    juce::AudioBuffer<float> sound (1, 100);
    suite::testing::fillSine (sound, 0, 441.0, 44100.0);
    juce::FlacAudioFormat flac;
    auto header = encode (flac, sound, 44100.0, 16);
    ASSERT_GT (header.getSize(), 42u);
    header.setSize (42);                                     // "fLaC" and the stream information block
    static_cast<juce::uint8*> (header.getData())[4] |= 0x80; // the last metadata block
    ASSERT_TRUE (claimFrames (header, "flac", 10000000));

    Instrument instrument;
    const auto file = instrument.folder.file ("empty.flac");
    ASSERT_TRUE (file.replaceWithData (header.getData(), header.getSize()));
    instrument.processor.setSamplePath (file);
    EXPECT_FALSE (instrument.processor.loadSample());
    EXPECT_EQ (peak (instrument.playChord (2048)), 0.0f);
}

TEST (SiltaneBuses, AnInstrumentWithOutputsOnly)
{
    SiltaneAudioProcessor processor;
    EXPECT_EQ (processor.getBusCount (true), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (Set::mono());
    EXPECT_TRUE (processor.checkBusesLayoutSupported (mono));
    juce::AudioProcessor::BusesLayout surround;
    surround.outputBuses.add (Set::create5point1());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (surround));
}
