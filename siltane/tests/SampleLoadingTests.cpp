// Loading the sample: reading, converting to the device rate, rejecting files that
// cannot play, and what the instrument does with and without a sample.

#include "SiltaneTestSupport.h"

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
