// The test-file helpers: what they write is what a reader finds, and the temporary
// folder goes with its contents.

#include "TestFiles.h"

#include <gtest/gtest.h>

// Writes a sine in four formats, reads each file back through JUCE's WAV reader and compares
// format and samples. The cases reuse one file name, which works because writeWavFile deletes the
// old file first.
TEST (SuiteTestFiles, WavFilesReadBackWithTheirFormat)
{
    // Declared outside the inner scope so the path is still at hand after the folder's destructor
    // has run.
    juce::File folderPath;
    {
        suite::testing::TemporaryFolder folder;
        folderPath = folder.getFolder();
        ASSERT_TRUE (folderPath.isDirectory());

        struct Case
        {
            int channels, bits;
            double rate;
            float tolerance;
        };

        // The tolerance is one quantisation step for 16 bits (1/32768) and 8 bits (1/128), and
        // about eight steps for 24 bits; 32 bits is stored as floating point, so it must match
        // exactly.
        for (const auto& c : { Case { 1, 16, 44100.0, 1.0f / 32768.0f }, Case { 2, 24, 48000.0, 1.0e-6f },
                               Case { 2, 32, 96000.0, 0.0f }, Case { 1, 8, 22050.0, 1.0f / 128.0f } })
        {
            juce::AudioBuffer<float> samples (c.channels, 1000);
            // Channel 1 runs at twice the frequency of channel 0, so swapped or duplicated
            // channels would not compare equal.
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 1000; ++i)
                    samples.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (i * (ch + 1))));

            const auto file = folder.file ("tone.wav");
            ASSERT_TRUE (suite::testing::writeWavFile (file, samples, c.rate, c.bits));

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (
                wav.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ ((int) reader->numChannels, c.channels);
            EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
            EXPECT_EQ (reader->sampleRate, c.rate);
            ASSERT_EQ (reader->lengthInSamples, 1000);

            juce::AudioBuffer<float> back (c.channels, 1000);
            reader->read (&back, 0, 1000, 0, true, true);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 1000; ++i)
                    ASSERT_NEAR (back.getSample (ch, i), samples.getSample (ch, i), c.tolerance) << c.bits << " bits";
        }
    }
    EXPECT_FALSE (folderPath.exists()) << "the folder goes with the test";
}
