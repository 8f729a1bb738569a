// The factory sounds and the presets that play them.

#include "FactoryContent.h"
#include "SiltaneTestPaths.h"
#include "SiltaneTestSupport.h"

#include <cmath>

namespace
{
using namespace siltane::testing;

const juce::File assets { paths::assets };

struct FactorySound
{
    const char* file;
    int channels;
    int frames;
};

const FactorySound factorySounds[] = {
    { "choir-aah.flac", 2, 240000 },  { "bowed-string.flac", 1, 240000 }, { "bell.flac", 1, 288000 },
    { "breath-pad.flac", 2, 288000 }, { "vowel-glide.flac", 1, 240000 },  { "rain-wind.flac", 2, 240000 },
    { "warm-keys.flac", 1, 192000 },
};

// Each sound is a small 48 kHz, 16-bit FLAC file, peaking at -1 dBFS without touching
// full scale, with no offset, faded in and out, and never falling silent between the
// fades (a grain read anywhere in it sounds).
TEST (SiltaneFactorySounds, EachIsASmallCleanSoundFile)
{
    const auto folder = assets.getChildFile ("sounds");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.flac"), (int) std::size (factorySounds));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto minPeak = juce::Decibels::decibelsToGain (-1.1f), maxPeak = juce::Decibels::decibelsToGain (-0.9f);

    for (const auto& sound : factorySounds)
    {
        SCOPED_TRACE (sound.file);
        const auto file = folder.getChildFile (sound.file);
        EXPECT_LT (file.getSize(), 400 * 1024);

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FLAC file");
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        ASSERT_EQ ((int) reader->numChannels, sound.channels);
        ASSERT_EQ ((int) reader->lengthInSamples, sound.frames);

        juce::AudioBuffer<float> samples (sound.channels, sound.frames);
        ASSERT_TRUE (reader->read (&samples, 0, sound.frames, 0, true, true));

        const auto loudest = peak (samples);
        EXPECT_GE (loudest, minPeak);
        EXPECT_LE (loudest, maxPeak);

        const int halfSecond = 24000, fade = 12000;
        for (int ch = 0; ch < sound.channels; ++ch)
        {
            const auto* s = samples.getReadPointer (ch);
            double sum = 0.0;
            for (int i = 0; i < sound.frames; ++i)
                sum += s[i];
            EXPECT_LT (std::abs (sum / sound.frames), 1.0e-3) << "channel " << ch << " has an offset";
            EXPECT_LT (std::abs (s[0]), 1.0e-3f) << "channel " << ch << " starts with a click";
            EXPECT_LT (std::abs (s[sound.frames - 1]), 1.0e-3f) << "channel " << ch << " ends with a click";
        }
        for (int start = fade; start + halfSecond <= sound.frames - fade; start += halfSecond / 2)
        {
            float level = 0.0f;
            for (int ch = 0; ch < sound.channels; ++ch)
                level = juce::jmax (level, samples.getRMSLevel (ch, start, halfSecond));
            EXPECT_GT (level, 1.0e-3f) << "silent from frame " << start;
        }
    }
}

// The presets as an installation writes them (scripts/art/siltane_presets.py
// --install, here for the sounds in the source tree): each loads, loads its sound,
// plays a note, and a chord that does not clip.
TEST (SiltaneFactoryPresets, EachInstalledPresetLoadsItsSoundAndPlaysANote)
{
    TemporaryFolder folder;
    const auto sounds = assets.getChildFile ("sounds");
    const auto presets = folder.file ("presets");

    juce::ChildProcess writer;
    ASSERT_TRUE (writer.start (juce::StringArray { "python3", paths::presetWriter, "--install",
                                                   sounds.getFullPathName(), presets.getFullPathName(),
                                                   assets.getChildFile ("presets").getFullPathName() }));
    const auto output = writer.readAllProcessOutput();
    ASSERT_EQ (writer.getExitCode(), 0u) << output;

    const auto files = presets.findChildFiles (juce::File::findFiles, false, "*.xml");
    EXPECT_EQ (files.size(), (int) std::size (factorySounds));

    for (const auto& preset : files)
    {
        SCOPED_TRACE (preset.getFileName());
        SiltaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        ASSERT_TRUE (processor.loadPreset (preset));
        EXPECT_EQ (juce::File (processor.getSamplePath()).getParentDirectory(), sounds);
        EXPECT_EQ (processor.getLastPresetDir(), presets.getFullPathName());

        // The preset's gain and envelope glide in from the old settings first.
        render (processor, 24000, 256);
        const auto played = render (processor, 48000, 256, notesOn ({ 60 }, 0, 0.8f));
        EXPECT_TRUE (processor.isSampleReady());
        EXPECT_TRUE (suite::testing::isFinite (played));
        EXPECT_GT (peak (played), 0.05f) << "the note is silent";
        // A chord of three, after the note's release, stays below full scale.
        juce::MidiBuffer release;
        release.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        render (processor, 4 * 48000, 256, release);
        const auto chord = render (processor, 96000, 256, notesOn ({ 60, 64, 67 }, 0, 0.8f));
        EXPECT_LT (peak (chord), 1.0f) << "a chord clips";
    }
}

// The file choosers open in the musician's folder, else in the factory folder.
TEST (SiltaneFactoryContent, ChoosersStartInTheRememberedFolderElseTheFactoryOne)
{
    TemporaryFolder folder;
    const auto factory = folder.file ("factory");
    ASSERT_TRUE (factory.createDirectory());
    const auto mine = folder.file ("mine").getFullPathName();

    struct Case
    {
        juce::String remembered;
        juce::File factory, expected;
    };
    const Case cases[] = {
        { mine, factory, juce::File (mine) },                // the musician's own
        { {}, factory, factory },                            // none yet
        { "presets/from/elsewhere", factory, factory },      // a path from another system
        { {}, folder.file ("not-installed"), juce::File() }, // nothing installed
    };
    for (const auto& c : cases)
        EXPECT_EQ (siltane::factory::startFolder (c.remembered, c.factory), c.expected) << c.remembered;
}
} // namespace

// Run from a build of the repository, the repository's presets load their sounds:
// the placeholder for the sounds' folder becomes the folder the program finds them in.
TEST (SiltaneFactoryPresets, TheRepositorysPresetsFindTheirSoundsFromABuild)
{
    ASSERT_EQ (siltane::factory::sourceAssetsFolder(), assets) << "the tests run from a build of the repository";
    if (siltane::factory::installedFolder() == juce::File())
        EXPECT_EQ (siltane::factory::soundsFolder(), assets.getChildFile ("sounds"));

    const auto files = assets.getChildFile ("presets").findChildFiles (juce::File::findFiles, false, "*.xml");
    ASSERT_EQ (files.size(), (int) std::size (factorySounds));
    for (const auto& preset : files)
    {
        SCOPED_TRACE (preset.getFileName());
        SiltaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        ASSERT_TRUE (processor.loadPreset (preset));
        EXPECT_FALSE (processor.getSamplePath().contains (siltane::factory::soundsPlaceholder));
        EXPECT_TRUE (juce::File (processor.getSamplePath()).existsAsFile()) << processor.getSamplePath();
        EXPECT_TRUE (processor.isSampleReady());
    }
}

// Every shipped sound sounds from its very start: a held note at position 0 is no
// more than 6 dB below the same note at position 0.3 (the struck sounds are louder
// there), since the sustained ones fade in over 2 ms only.
TEST (SiltaneFactorySounds, EachSoundsAtPositionZero)
{
    for (const auto& sound : factorySounds)
    {
        SCOPED_TRACE (sound.file);
        double levels[2] {};
        for (int k = 0; k < 2; ++k)
        {
            SiltaneAudioProcessor processor;
            processor.prepareToPlay (48000.0, 256);
            processor.setSamplePath (assets.getChildFile ("sounds").getChildFile (sound.file));
            ASSERT_TRUE (processor.loadSample());
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[ids::positionIndex]);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (k == 0 ? 0.0f : 0.3f));
            render (processor, 4800, 256); // the position's glide
            const auto played = render (processor, 48000, 256, notesOn ({ 57 }));
            levels[k] = played.getRMSLevel (0, 4800, 43200);
        }
        EXPECT_GT (juce::Decibels::gainToDecibels (levels[0] / levels[1]), -6.0);
    }
}
