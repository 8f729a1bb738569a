// The embedded speaker-cabinet response: its file format and the character the
// amplifier's "Mic" sound relies on, measured from the bytes the program carries.

#include <BrennickBinaryData.h>
#include <complex>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double fileRate = 44100.0;

juce::uint32 readLE32 (const char* p)
{
    // Assembles the value from bytes in little-endian order, so the result does not depend on the
    // machine's own byte order.
    return juce::ByteOrder::littleEndianInt (p);
}

juce::uint16 readLE16 (const char* p)
{
    return juce::ByteOrder::littleEndianShort (p);
}

juce::AudioBuffer<float> readResponse()
{
    juce::WavAudioFormat wav;
    // The stream reads the embedded bytes in place, without a copy. The reader owns the stream,
    // and the final true has it deleted if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (BrennickBinaryData::cabinet_ir_wav,
                                                          (size_t) BrennickBinaryData::cabinet_ir_wavSize, false),
                             true));
    // An empty buffer signals failure, so callers check the sample count before they index
    // samples.
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return buffer;
}

// Mean power of the DFT bins within a third of an octave around `centre`, in dB.
double thirdOctaveLevel (const juce::AudioBuffer<float>& response, double centre)
{
    const auto n = response.getNumSamples();
    // Bin k lies at k * fileRate / n Hz, and the edges are rounded inwards. For 1000 Hz and 8192
    // samples they fall at 165.5 and 208.5, giving bins 166 to 208.
    const auto low = (int) std::ceil (centre / std::pow (2.0, 1.0 / 6.0) * n / fileRate);
    // A band narrower than the bin spacing can hold no bin. Raising high to low then keeps one, so
    // the division below is never by zero.
    const auto high = juce::jmax (low, (int) (centre * std::pow (2.0, 1.0 / 6.0) * n / fileRate));

    double sum = 0.0;
    for (int bin = low; bin <= high; ++bin)
    {
        std::complex<double> x;
        const auto w = juce::MathConstants<double>::twoPi * bin / n;
        for (int i = 0; i < n; ++i)
            x += (double) response.getSample (0, i) * std::polar (1.0, -w * i);
        sum += std::norm (x);
    }
    // Dividing by the bin count lets wide and narrow bands compare. The sum is not scaled by n, so
    // levels are only meaningful relative to others from a response of the same length.
    return 10.0 * std::log10 (sum / (high - low + 1));
}
} // namespace

TEST (BrennickCabinet, FileIsA24BitMonoWave)
{
    const auto* bytes = BrennickBinaryData::cabinet_ir_wav;
    ASSERT_EQ (BrennickBinaryData::cabinet_ir_wavSize, 24620);

    EXPECT_EQ (juce::String (bytes, 4), "RIFF");
    // The RIFF size leaves out its own 8-byte header: 24620 - 8 = 24612.
    EXPECT_EQ (readLE32 (bytes + 4), 24612u);
    EXPECT_EQ (juce::String (bytes + 8, 8), "WAVEfmt ");
    EXPECT_EQ (readLE32 (bytes + 16), 16u);
    EXPECT_EQ (readLE16 (bytes + 20), 1) << "PCM";
    EXPECT_EQ (readLE16 (bytes + 22), 1) << "channels";
    EXPECT_EQ (readLE32 (bytes + 24), 44100u);
    EXPECT_EQ (readLE32 (bytes + 28), 132300u) << "byte rate";
    EXPECT_EQ (readLE16 (bytes + 32), 3) << "block align";
    EXPECT_EQ (readLE16 (bytes + 34), 24) << "bits";
    EXPECT_EQ (juce::String (bytes + 36, 4), "data");
    // What remains after the 44 header bytes: 8192 samples of 3 bytes each.
    EXPECT_EQ (readLE32 (bytes + 40), 24576u);

    const auto response = readResponse();
    EXPECT_EQ (response.getNumChannels(), 1);
    EXPECT_EQ (response.getNumSamples(), 8192);
}

TEST (BrennickCabinet, PeakAndEnergyComeEarly)
{
    const auto response = readResponse();
    // The loops below read 8192 samples unconditionally, so a failed load must stop the test here.
    ASSERT_EQ (response.getNumSamples(), 8192);
    const auto* h = response.getReadPointer (0);

    int peak = 0;
    for (int i = 0; i < 8192; ++i)
        if (std::abs (h[i]) > std::abs (h[peak]))
            peak = i;
    EXPECT_EQ (peak, 8);
    EXPECT_NEAR (std::abs (h[peak]), 0.78f, 0.01f);

    double total = 0.0;
    for (int i = 0; i < 8192; ++i)
        total += (double) h[i] * h[i];

    // Time until the running energy first reaches the given fraction of the total. The sample that
    // crosses it counts in full, so crossing at index 8 gives 9 samples, about 0.2 ms.
    const auto msToReach = [&] (double fraction)
    {
        double running = 0.0;
        for (int i = 0; i < 8192; ++i)
        {
            running += (double) h[i] * h[i];
            if (running >= fraction * total)
                return 1000.0 * (i + 1) / fileRate;
        }
        return 1000.0 * 8192 / fileRate;
    };

    EXPECT_NEAR (msToReach (0.9), 2.1, 0.4);
    EXPECT_NEAR (msToReach (0.999), 24.0, 3.0);
}

TEST (BrennickCabinet, SpeakerBandAndRollOffs)
{
    const auto response = readResponse();
    ASSERT_EQ (response.getNumSamples(), 8192);

    const double band[] { 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000 };
    std::vector<double> levels;
    for (const auto f : band)
        levels.push_back (thirdOctaveLevel (response, f));
    // An average of decibel values, used as the reference for each limit below, so the overall
    // gain of the response cancels out.
    const auto mean = std::accumulate (levels.begin(), levels.end(), 0.0) / (double) levels.size();

    // A broad band within a few decibels from 200 Hz to 5 kHz.
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR (levels[i], mean, 4.5) << band[i] << " Hz";

    // Little below 100 Hz, a steep fall above 6 kHz: about −20 dB by 8 kHz.
    EXPECT_LT (thirdOctaveLevel (response, 50.0), mean - 15.0);
    EXPECT_LT (thirdOctaveLevel (response, 80.0), mean - 5.0);
    EXPECT_NEAR (thirdOctaveLevel (response, 8000.0), mean - 20.0, 3.0);
    EXPECT_LT (thirdOctaveLevel (response, 10000.0), mean - 30.0);
}
