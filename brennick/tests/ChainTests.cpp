// The building blocks on their own: the peak filter, the tone stack and the
// oversampled waveshaper.

#include "BrennickTestSupport.h"

#include <complex>

using namespace brennick::testing;

namespace
{
double decibels (double factor)
{
    return 20.0 * std::log10 (factor);
}

float shapeOne (Waveshaper& shaper, float x)
{
    // At 192 kHz there is no oversampling, so one sample in is one sample through the curve.
    float sample = x;
    float* channels[] { &sample };
    juce::dsp::AudioBlock<float> block (channels, 1, 1);
    shaper.process (juce::dsp::ProcessContextReplacing<float> (block));
    return sample;
}
} // namespace

TEST (BrennickChain, PeakFilterSettingsAndFrequencyLimit)
{
    // Settings made before preparing apply at once.
    PeakFilter filter;
    filter.setGain (4.0f);
    filter.setQ (2.0);
    filter.setFrequency (1000.0f);
    filter.prepare (48000.0);

    EXPECT_NEAR (decibels (magnitudeAt (filter.getCoefficients(), 48000.0, 1000.0)), decibels (4.0), 1.0e-3);
    EXPECT_NEAR (magnitudeAt (filter.getCoefficients(), 48000.0, 20.0), 1.0, 1.0e-2);

    // Above 0.499 × the rate the centre stops there.
    filter.setFrequency (30000.0f);
    EXPECT_EQ (filter.getFrequency(), (float) (0.499 * 48000.0));
    filter.prepare (8000.0);
    filter.setFrequency (3000.0f);
    EXPECT_EQ (filter.getFrequency(), 3000.0f);
    filter.setFrequency (5000.0f);
    EXPECT_EQ (filter.getFrequency(), (float) (0.499 * 8000.0));

    // A centre kept from a higher rate is not above the new Nyquist frequency.
    filter.setFrequency (3000.0f);
    filter.prepare (4000.0);
    EXPECT_NEAR (decibels (magnitudeAt (filter.getCoefficients(), 4000.0, 0.499 * 4000.0)), decibels (4.0), 0.1);

    // Preparing again clears what the filter held.
    juce::AudioBuffer<float> buffer (1, 64);
    suite::testing::fillNoise (buffer, 0, 3);
    filter.process (buffer.getWritePointer (0), 64);
    filter.prepare (8000.0);
    buffer.clear();
    filter.process (buffer.getWritePointer (0), 64);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.0f);
}

TEST (BrennickChain, ToneStackBands)
{
    ToneStack tone;
    tone.prepare (44100.0);
    tone.setBandGain (juce::Decibels::decibelsToGain (-12.0f), 0);
    tone.setBandGain (juce::Decibels::decibelsToGain (6.0f), 1);
    tone.setBandGain (juce::Decibels::decibelsToGain (9.0f), 2);
    tone.setBandGain (4.0f, 3); // no such band: ignored

    // Low shelf: the cut below 160 Hz; peak: the boost at 1.5 kHz; high shelf: the
    // boost well above 3 kHz.
    EXPECT_NEAR (decibels (magnitudeAt (tone.getCoefficients (0), 44100.0, 20.0)), -12.0, 0.2);
    EXPECT_NEAR (decibels (magnitudeAt (tone.getCoefficients (0), 44100.0, 10000.0)), 0.0, 0.2);
    EXPECT_NEAR (decibels (magnitudeAt (tone.getCoefficients (1), 44100.0, 1500.0)), 6.0, 0.01);
    EXPECT_NEAR (decibels (magnitudeAt (tone.getCoefficients (2), 44100.0, 18000.0)), 9.0, 0.3);
    EXPECT_NEAR (decibels (magnitudeAt (tone.getCoefficients (2), 44100.0, 50.0)), 0.0, 0.1);

    // The three in series on a sine at 1.5 kHz: the peak's 6 dB plus what the
    // shelves give there.
    const auto expected = magnitudeAt (tone.getCoefficients (0), 44100.0, 1500.0) *
                          magnitudeAt (tone.getCoefficients (1), 44100.0, 1500.0) *
                          magnitudeAt (tone.getCoefficients (2), 44100.0, 1500.0);
    juce::AudioBuffer<float> sine (1, 44100);
    suite::testing::fillSine (sine, 0, 1500.0, 44100.0, 0.25f);
    const auto inputRms = sine.getRMSLevel (0, 30000, 14100);
    tone.process (sine.getWritePointer (0), 44100);
    EXPECT_NEAR (sine.getRMSLevel (0, 30000, 14100) / inputRms, expected, 1.0e-3);
}

TEST (BrennickChain, CurvesFollowTheirFormulas)
{
    for (const auto a : { 0.01f, 0.5f, 66.0f, 200.0f })
    {
        for (const auto x : { -1.0f, -0.3f, -0.025f, 0.0f, 0.001f, 0.2f, 0.9f })
        {
            SCOPED_TRACE (juce::String ("a ") + juce::String (a) + ", x " + juce::String (x));

            const auto solid = std::tanh ((double) a * x) / std::tanh ((double) a) * 0.5 * (a - 0.01) / 199.99;
            EXPECT_NEAR (Waveshaper::solidCurve (x, a), solid, 1.0e-6);

            // The biased curve in double precision, with its limit at x = q.
            const double k = 15.0 * a, q = -0.025, d = (double) x - q;
            const auto h = (d == 0.0 ? 1.0 / k : d / (1.0 - std::exp (-k * d))) + q / (1.0 - std::exp (k * q));
            const auto valve = std::tanh (0.1 * a * h) / std::tanh (0.1 * a);
            EXPECT_NEAR (Waveshaper::valveCurve (x, a), valve, 2.0e-5 * juce::jmax (1.0, std::abs (valve)));
        }
    }

    // "Solid" at the lowest drive is silent, "Valve" about halves (a little more
    // above the bias than below it).
    for (const auto x : { -0.9f, -0.5f, -0.1f, 0.1f, 0.5f, 0.9f })
    {
        EXPECT_EQ (Waveshaper::solidCurve (x, 0.01f), 0.0f);
        EXPECT_NEAR (Waveshaper::valveCurve (x, 0.01f) / x, 0.5f, 0.015f) << x;
    }
    EXPECT_EQ (Waveshaper::valveCurve (0.0f, 0.01f), 0.0f);
    EXPECT_EQ (Waveshaper::valveCurve (0.0f, 150.0f), 0.0f);
}

TEST (BrennickChain, ValveIsContinuousAtItsBias)
{
    // Samples one step either side of the bias lie on the same smooth curve as the
    // bias itself: no jump to full scale where 1 − e^(−k (x − q)) rounds to zero.
    const auto q = Waveshaper::valveBias;
    const auto below = std::nextafter (q, -1.0f), above = std::nextafter (q, 1.0f);
    const auto farBelow = q - 1.0e-4f, farAbove = q + 1.0e-4f;

    for (const auto a : { 0.01f, 0.1f, 1.0f, 66.0f, 200.0f })
    {
        SCOPED_TRACE (a);
        Waveshaper shaper;
        shaper.prepare ({ 192000.0, 16, 1 });
        shaper.setType (1.0f);
        shaper.setDrive (a);
        shaper.prepare ({ 192000.0, 16, 1 }); // the drive jumps to its target

        const auto atBias = shapeOne (shaper, q);
        const auto yBelow = shapeOne (shaper, below), yAbove = shapeOne (shaper, above);
        EXPECT_LE (yBelow, atBias);
        EXPECT_LE (atBias, yAbove);
        EXPECT_LT (std::abs (yAbove - yBelow), 1.0e-5f);

        // Over a wider step the curve rises steadily through the bias.
        EXPECT_LT (shapeOne (shaper, farBelow), atBias);
        EXPECT_GT (shapeOne (shaper, farAbove), atBias);
        EXPECT_LT (std::abs (atBias), 0.9f);
    }
}

TEST (BrennickChain, OutputIsLimitedAndUnknownTypesPass)
{
    Waveshaper shaper;
    shaper.setDrive (200.0f);
    shaper.prepare ({ 192000.0, 16, 1 });

    EXPECT_FLOAT_EQ (shapeOne (shaper, 1.0f), 0.5f) << "\"Solid\" at full drive maps 1 to one half";

    // "Valve" saturates upwards; downwards it settles near tanh (0.1 a q) / tanh (0.1 a).
    // A prepared shaper cross-fades to a new curve; prepared again it takes it at once.
    shaper.setType (1.0f);
    shaper.prepare ({ 192000.0, 16, 1 });
    EXPECT_EQ (shapeOne (shaper, 5.0f), 0.9999f);
    EXPECT_NEAR (shapeOne (shaper, -5.0f), std::tanh (-0.5f) / std::tanh (20.0f), 1.0e-5f);
    shaper.setDrive (10.0f);
    shaper.prepare ({ 192000.0, 16, 1 });

    // Truncation toward zero: 1.7 is "Valve", -0.5 "Solid"; 2, -1 and values beyond
    // any int pass the sample, still limited.
    shaper.setType (1.7f);
    shaper.prepare ({ 192000.0, 16, 1 });
    EXPECT_EQ (shapeOne (shaper, 0.05f), Waveshaper::valveCurve (0.05f, 10.0f));
    shaper.setType (-0.5f);
    shaper.prepare ({ 192000.0, 16, 1 });
    EXPECT_FLOAT_EQ (shapeOne (shaper, 0.05f), Waveshaper::solidCurve (0.05f, 10.0f));
    for (const auto type : { 2.0f, -1.0f, 3.0e38f })
    {
        shaper.setType (type);
        shaper.prepare ({ 192000.0, 16, 1 });
        EXPECT_EQ (shapeOne (shaper, 0.3f), 0.3f);
        EXPECT_EQ (shapeOne (shaper, 3.0f), 0.9999f);
    }
}

TEST (BrennickChain, OversamplingFactorAndLatencyPerRate)
{
    struct Case
    {
        double rate;
        int factor, ratio;
        bool latent;
    };

    const Case cases[] {
        { 32000.0, 6, 4, true }, { 44100.0, 4, 4, true }, { 48000.0, 4, 4, true },
        { 88200.0, 2, 2, true }, { 96000.0, 2, 2, true }, { 192000.0, 1, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // The reported latency is where an impulse comes out: a linear chain (a
        // curve number that passes the sample), line level from the start, flat
        // tone.
        BrennickAudioProcessor processor;
        processor.parameterChanged ("typeOfFunction", 2.0f);
        processor.parameterChanged ("isCabinetOn", 0.0f);
        processor.parameterChanged ("gain", 10.0f); // pre-emphasis a broad peak at 3 kHz
        processor.prepareToPlay (c.rate, 256);

        const auto& shaper = processor.getWaveshaper();
        EXPECT_EQ (shaper.getFactor(), c.factor);
        EXPECT_EQ (shaper.getOversamplingRatio(), c.ratio);
        EXPECT_DOUBLE_EQ (shaper.getOversampledRate(), c.factor * c.rate);
        EXPECT_EQ (processor.getLatencySamples(), juce::roundToInt (shaper.getLatencyInSamples()));
        EXPECT_EQ (processor.getLatencySamples() > 0, c.latent);

        juce::AudioBuffer<float> buffer (2, 1024);
        suite::testing::fillImpulse (buffer, 0, 100, 0.5f);
        suite::testing::fillImpulse (buffer, 1, 100, 0.5f);
        process (processor, buffer);

        int loudest = 0;
        for (int i = 0; i < 1024; ++i)
            if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, loudest)))
                loudest = i;
        EXPECT_EQ (loudest - 100, processor.getLatencySamples());
    }
}

TEST (BrennickChain, DriveGlidesAtTheOversampledRate)
{
    BrennickAudioProcessor processor;
    processor.prepareToPlay (44100.0, 100);
    EXPECT_EQ (processor.getWaveshaper().getDriveRampSteps(), 1763);

    const auto start = processor.getWaveshaper().getCurrentDrive();
    processor.parameterChanged ("gain", 10.0f);

    // 100 samples at four times oversampling are 400 of the 1763 steps, whatever the
    // number of channels.
    juce::AudioBuffer<float> buffer (2, 100);
    buffer.clear();
    process (processor, buffer);
    EXPECT_NEAR (processor.getWaveshaper().getCurrentDrive(), start + (200.0f - start) * 400.0f / 1763.0f, 1.0e-2f);

    for (int block = 0; block < 4; ++block)
        process (processor, buffer);
    EXPECT_EQ (processor.getWaveshaper().getCurrentDrive(), 200.0f);
}
