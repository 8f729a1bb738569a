// The instrument against a plain rendering of its voices: every voice works out every
// oscillator, smoother and grain read at every sample, in double precision, whether
// it plays or not, the way the engine ran before its idle voices and grains were
// made cheap. What the instrument plays must be what this plays, to within the
// roundings of the two polynomials that stand in for the library's sine and cosine.
//
// A grain's read is a straight line between the two samples it falls between and
// holds no state, so a note starts alike on whichever voice it finds, however long
// that voice was idle, and so does a grain that a larger grain number switches on.

#include "DcBlockingHighPass.h"
#include "SiltaneSynthesiser.h"
#include "SiltaneTestSupport.h"
#include "SynthSound.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <iostream>

using namespace siltane::testing;

namespace
{
// One oscillator, one sample at a time: a movement LFO, or one grain's ramp or
// window.
struct PlainOscillator
{
    // Resetting a smoother sets its ramp to 40 ms (1920 steps at 48000 Hz) and jumps it to its
    // target, so preparing ends any glide. The cutoff falls back to 40 Hz here, so whoever
    // prepares an LFO must set its frequency again afterwards.
    void prepare (double rate)
    {
        sampleRate = rate;
        offset.reset (rate, 0.04);
        depth.reset (rate, 0.04);
        smoothAt (40.0);
        filter.reset();
        updateStep();
    }

    // The smoothing cutoff follows at ten times the frequency, but only above 40 Hz and up to half
    // the sample rate. 9 Hz gives a cutoff of 90 Hz; a later change to 3 Hz would ask for 30 Hz,
    // which is refused, so 90 Hz stays.
    void setFrequency (double hertz)
    {
        frequency = hertz;
        if (10.0 * hertz > 40.0 && 10.0 * hertz <= sampleRate * 0.5)
            smoothAt (10.0 * hertz);
        updateStep();
    }

    // A cutoff above half the sample rate leaves the old coefficients in place. The Q is the float
    // 0.707 widened to double, which is not the same number as the double 0.707, and it enters the
    // coefficients.
    void smoothAt (double cutoff)
    {
        if (cutoff <= sampleRate * 0.5)
            filter.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, cutoff, (double) 0.707f));
    }

    // The hold length is one cycle rounded to whole samples: 9 Hz at 44100 Hz holds for 4900. A
    // frequency of zero divides to infinity and holds for INT_MAX samples; one so high that the
    // cycle rounds to zero holds for one. The test is written as a negation so that a NaN also
    // lands in the first branch.
    void updateStep()
    {
        step = frequency / sampleRate;
        const auto cycle = std::round (sampleRate / frequency);
        if (! (cycle >= 1.0))
            holdLength = cycle < 1.0 ? 1 : INT_MAX;
        else
            holdLength = cycle >= (double) INT_MAX ? INT_MAX : (int) cycle;
    }

    // Only the phase and the hold counter go back. The held random value, the filter's memory and
    // the two smoothers carry on, so a restart does not make a sample-and-hold output fall to
    // zero.
    void restart()
    {
        phase = 0.0;
        holdCounter = 0;
    }

    double next (bool useInput, double input)
    {
        const auto off = offset.getNextValue();
        const auto dep = depth.getNextValue();
        const auto x = phase + off + (useInput ? (input + 1.0) * dep * 0.5 : 0.0);
        const auto p = x - std::trunc (x);

        const auto output = shape (waveform, p, holdCounter, held, random);

        holdCounter = (int) (((juce::int64) holdCounter + 1) % holdLength);
        const auto y = phase + step;
        phase = y - std::trunc (y);
        return output;
    }

    // At zero frequency the value passes straight through and the filter does not advance.
    // Otherwise it is rounded to float on the way in and out, as the filter works on floats.
    double smooth (double x) { return frequency == 0.0 ? x : (double) filter.processSingleSampleRaw ((float) x); }

    // One waveform at phase p, sample and hold drawing from the state given.
    double shape (int which, double p, int counter, double& heldValue, juce::Random& generator) const
    {
        switch (which)
        {
            case 0: return std::sin (juce::MathConstants<double>::twoPi * p);
            case 1: return 4.0 * std::abs (p - 0.5) - 1.0;
            case 2: return 2.0 * p - 1.0;
            case 3: return 1.0 - 2.0 * p;
            case 4: return p > 0.5 ? 1.0 : (p < 0.5 ? -1.0 : 0.0);
            case 5:
                if (counter + 1 >= holdLength)
                    heldValue = generator.nextDouble() * 2.0 - 1.0;
                return heldValue;
            case 6: return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * p);
            default: return 0.0;
        }
    }

    // The state of the cycle, for another waveform to follow from it.
    struct Cycle
    {
        double phase;
        int holdCounter;
        double held;
        juce::Random random;
    };
    Cycle cycle() const { return { phase, holdCounter, held, random }; }

    // The next sample of `which` from `state`, which then moves on as the oscillator's own.
    double nextFrom (int which, Cycle& state) const
    {
        const auto output = shape (which, state.phase, state.holdCounter, state.held, state.random);
        state.holdCounter = (int) (((juce::int64) state.holdCounter + 1) % holdLength);
        const auto y = state.phase + step;
        state.phase = y - std::trunc (y);
        return output;
    }

    int waveform = 0;
    juce::SmoothedValue<double> offset { 0.0 }, depth { 0.0 };
    // The defaults agree with what updateStep would give for a rate of 1: a step of 440 / 1 and,
    // as 1 / 440 rounds to 0, a hold length of 1.
    double phase = 0.0, sampleRate = 1.0, frequency = 440.0, step = 440.0;
    // Drawn from by waveform 5 alone, so the sequence moves on only while sample and hold is
    // playing.
    juce::Random random;
    int holdLength = 1, holdCounter = 0;
    double held = 0.0;
    juce::IIRFilter filter;
};

// One voice, sample by sample.
class PlainVoice : public juce::SynthesiserVoice
{
public:
    // The number of grains that always run. The grainNumber setting chooses how many of them read
    // the sample.
    static constexpr int grains = 7;

    PlainVoice()
    {
        envelope.setParameters (envelopeParameters);
        setGainDecibels (0.0f);
        setStartCut (0.0);
        setEndCut (1.0);
    }

    bool canPlaySound (juce::SynthesiserSound* sound) override { return sound != nullptr; }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void prepare (double rate, int blockSize)
    {
        buffer.setSize (2, blockSize);
        sampleRate = rate;
        gain.reset (rate, 0.04);
        positionDepth.reset (rate, 0.04);
        positionLfo.prepare (rate);
        dispersionLfo.prepare (rate);
        positionLfo.waveform = positionWaveform;
        dispersionLfo.waveform = dispersionWaveform;
        positionLfo.setFrequency (positionFrequency);
        dispersionLfo.setFrequency (dispersionFrequency);
        for (int k = 0; k < grains; ++k)
        {
            ramps[k].prepare (rate);
            windows[k].prepare (rate);
            ramps[k].waveform = 2;
            windows[k].waveform = 6;
        }
        for (auto* smoother : { &speed, &position, &spread, &startCutGlide, &endCutGlide })
            smoother->reset (rate, 0.04);
        for (int k = 0; k < grains; ++k)
        {
            grainLevels[k].reset (rate, SynthVoice::grainFadeSeconds);
            grainLevels[k].setCurrentAndTargetValue (k < grainNumber ? gainFor (grainNumber) : 0.0f);
        }
        envelope.setSampleRate (rate);
        sustainGlide.reset (rate, SynthVoice::sustainGlideSeconds);
        sustainGlide.setCurrentAndTargetValue (envelopeParameters.sustain);
        envelope.setParameters (envelopeParameters);
        period = rate / noteFrequency;
        for (auto& g : grainPeriods)
            g = period;
        endWaveformChange();
    }

    // A voice uses two seeds in a row, one for each LFO, so the seeds handed to the voices must
    // lie at least two apart or two LFOs would draw the same values.
    void seed (juce::int64 value)
    {
        positionLfo.random.setSeed (value);
        dispersionLfo.random.setSeed (value + 1);
    }

    // The sample is borrowed, not copied, and must outlive its use by the voice.
    void setSample (const juce::AudioBuffer<float>* newSample) { sample = newSample; }

    //==========================================================================
    void setPosition (double p) { position.setTargetValue (p); }
    void setSpeed (double s)
    {
        unsignedSpeed = s;
        speed.setTargetValue ((double) (float) (endCut > startCut ? s : -s));
    }
    void setTranspose (int t) { transpose = t; }
    void setAttack (float a) { envelopeParameters.attack = a, envelope.setParameters (envelopeParameters); }
    void setDecay (float d) { envelopeParameters.decay = d, envelope.setParameters (envelopeParameters); }
    // The sustain level glides, in steps of 16 samples that each take the level reached.
    void setSustain (float s)
    {
        sustainGlide.setTargetValue (s);
        if (! sustainGlide.isSmoothing())
            envelopeParameters.sustain = s, envelope.setParameters (envelopeParameters);
    }
    void setRelease (float r) { envelopeParameters.release = r, envelope.setParameters (envelopeParameters); }
    void setGainDecibels (float g) { gain.setTargetValue (g > -100.0f ? std::pow (10.0f, g * 0.05f) : 0.0f); }
    void setGrainNumber (int n)
    {
        grainNumber = juce::jlimit (1, grains, n);
        setOffsets (ramps);
        setDepths (ramps);
        setOffsets (windows);
        setDepths (windows);
        spread.setTargetValue (spreadValue);
    }
    void setDispersion (float d)
    {
        dispersion = d;
        setOffsets (ramps);
        setOffsets (windows);
    }
    void setDispersionModAmount (float a)
    {
        dispersionAmount = a;
        if (dispersionLfo.frequency != 0.0)
        {
            setDepths (ramps);
            setDepths (windows);
        }
    }
    void setDispersionModFrequency (float f)
    {
        dispersionFrequency = f;
        dispersionLfo.setFrequency (f);
    }
    void setDispersionModWaveform (int w) { dispersionWaveform = dispersionLfo.waveform = w; }
    void setPositionModAmount (double a)
    {
        if (positionLfo.frequency != 0.0)
        {
            positionAmount = a;
            positionDepth.setTargetValue ((endCut - startCut) * positionAmount);
        }
    }
    void setPositionModFrequency (float f)
    {
        positionFrequency = f;
        positionLfo.setFrequency (f);
    }
    // The grains that sound keep the old waveform until their ramps restart.
    void setPositionModWaveform (int w)
    {
        if (w != positionWaveform && positionWaveformBefore < 0)
        {
            positionWaveformBefore = positionWaveform;
            for (int k = 0; k < grains; ++k)
                onOldWaveform[k] = k < lastRendered;
        }
        positionWaveform = positionLfo.waveform = w;
    }
    void setSpread (double s)
    {
        spreadValue = s;
        spread.setTargetValue (s);
    }
    void setStartCut (double c)
    {
        startCut = c;
        startCutGlide.setTargetValue (c);
        positionDepth.setTargetValue ((endCut - startCut) * positionAmount);
        setSpeed (unsignedSpeed);
    }
    void setEndCut (double c)
    {
        endCut = c;
        endCutGlide.setTargetValue (c);
        positionDepth.setTargetValue ((endCut - startCut) * positionAmount);
        setSpeed (unsignedSpeed);
    }
    void setKeySync (bool on) { keySync = on; }
    void resetPhases()
    {
        for (int k = 0; k < grains; ++k)
        {
            ramps[k].restart();
            windows[k].restart();
        }
        positionLfo.restart();
        dispersionLfo.restart();
    }

    //==========================================================================
    void startNote (int midiNote, float noteVelocity, juce::SynthesiserSound*, int) override
    {
        envelope.noteOn();
        velocity = noteVelocity;
        note = midiNote;
        updateNoteFrequency();
        for (int k = 0; k < grains; ++k)
        {
            ramps[k].restart();
            windows[k].restart();
        }
        if (keySync)
        {
            positionLfo.restart();
            dispersionLfo.restart();
        }
        for (int k = 0; k < grains; ++k)
        {
            ramps[k].setFrequency (noteFrequency);
            windows[k].setFrequency (noteFrequency);
            grainLevels[k].setCurrentAndTargetValue (k < grainNumber ? gainFor (grainNumber) : 0.0f);
            grainPeriods[k] = period;
        }
        endWaveformChange();
    }

    // With a tail the voice stays taken until renderNextBlock finds the envelope finished. Without
    // one, or if the envelope is already idle, it is free at once.
    void stopNote (float, bool allowTailOff) override
    {
        envelope.noteOff();
        if (! allowTailOff || ! envelope.isActive())
            clearCurrentNote();
    }

    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override
    {
        const auto length = sample != nullptr && sample->getNumChannels() > 0 ? sample->getNumSamples() : 0;
        const auto active = isVoiceActive();
        buffer.clear (0, numSamples);
        grainGain = gainFor (grainNumber);

        // Each grain's level fades to the grain gain when the grain number takes it in,
        // to 0 when it leaves it out; a grain sounds while it has a level.
        int rendered = 0;
        for (int k = 0; k < grains; ++k)
        {
            const auto target = k < grainNumber ? grainGain : 0.0f;
            if (target != grainLevels[k].getTargetValue())
                grainLevels[k].setTargetValue (target);
            if (grainLevels[k].isSmoothing() || target != 0.0f)
                rendered = k + 1;
        }
        lastRendered = rendered;
        // A grain that does not sound, or a voice that does not, takes a new period at
        // once; a sounding grain takes it where its ramp restarts.
        for (int k = 0; k < grains; ++k)
            if (k >= rendered || ! active || length == 0)
            {
                grainPeriods[k] = period;
                onOldWaveform[k] = false;
            }
        const auto positionMoves = positionDepth.isSmoothing() || positionDepth.getTargetValue() != 0.0;
        if (! active || length == 0 || ! positionMoves)
            endWaveformChange();
        const auto waveformChanges = positionWaveformBefore >= 0;
        auto oldCycle = positionLfo.cycle();

        const auto a = (juce::int64) std::trunc ((double) length * startCut);
        const auto b = (juce::int64) std::trunc ((double) length * endCut);
        const auto lowerCut = (double) std::min (a, b);
        const auto widthCut = (double) std::abs (b - a);
        double lastRead[grains] {};

        for (int i = 0; i < numSamples; ++i)
        {
            const auto oldMovement = waveformChanges ? positionLfo.nextFrom (positionWaveformBefore, oldCycle) : 0.0;
            const auto movement = positionLfo.next (false, 0.0);
            auto dispersionMovement = dispersionLfo.next (false, 0.0);
            if (dispersionWaveform > 1)
                dispersionMovement = dispersionLfo.smooth (dispersionMovement);

            double ramp[grains], window[grains];
            for (int k = 0; k < grains; ++k)
            {
                ramp[k] = ramps[k].next (true, dispersionMovement);
                window[k] = windows[k].next (true, dispersionMovement);
                if (ramp[k] < lastRamps[k])
                {
                    grainPeriods[k] = period;
                    onOldWaveform[k] = false;
                }
                lastRamps[k] = ramp[k];
            }

            const auto v = speed.getNextValue();
            const auto p = position.getNextValue();
            const auto s = spread.getNextValue();
            const auto start = startCutGlide.getNextValue();
            const auto end = endCutGlide.getNextValue();
            const auto width = std::abs (start - end);
            const auto lower = std::min (start, end);
            const auto depthNow = positionDepth.getNextValue();
            const auto newExcursion = (double) length * ((movement + 1.0) * 0.5 * depthNow);
            const auto oldExcursion = (double) length * ((oldMovement + 1.0) * 0.5 * depthNow);
            float level[grains];
            for (int k = 0; k < grains; ++k)
                level[k] = grainLevels[k].getNextValue();

            for (int g = 0; g < rendered; ++g)
            {
                const auto base = ((double) g * s * (1.0 / grainNumber) + p) * width + lower;
                const auto excursion = waveformChanges && onOldWaveform[g] ? oldExcursion : newExcursion;
                const auto read = (double) length * base + v * ((ramp[g] + 1.0) * (grainPeriods[g] * 0.5)) + excursion;
                if (length == 0)
                    continue;

                auto x = (double) a;
                if (a != b)
                {
                    // The remainder that is never negative, so a read below the region
                    // comes from its top.
                    auto remainder = std::fmod (read - lowerCut, widthCut);
                    if (remainder < 0.0)
                    {
                        remainder += widthCut;
                        if (remainder >= widthCut)
                            remainder = 0.0;
                    }
                    x = lowerCut + remainder;
                }
                lastRead[g] = x;

                const auto whole = std::trunc (x);
                const auto index = (((juce::int64) whole % length) + length) % length;
                const auto next = (index + 1) % length;
                const auto fraction = (float) (x - whole);
                for (int c = 0; c < 2; ++c)
                {
                    const auto* source = sample->getReadPointer (std::min (c, sample->getNumChannels() - 1));
                    const auto y = source[index] + fraction * (source[next] - source[index]);
                    if (active)
                        buffer.getWritePointer (c)[i] += y * (velocity * (float) window[g] * level[g]);
                }
            }
        }

        if (waveformChanges)
        {
            auto stillOld = false;
            for (int g = 0; g < rendered; ++g)
                stillOld = stillOld || onOldWaveform[g];
            if (! stillOld)
                endWaveformChange();
        }

        if (numSamples > 0 && length > 0)
        {
            for (int g = 0; g < grainNumber; ++g)
            {
                const auto whole = std::trunc (lastRead[g]);
                const auto index = (((juce::int64) whole % length) + length) % length;
                readPositions[g] = (float) (((double) index + (lastRead[g] - whole)) / (double) length);
            }
        }

        if (transpose != appliedTranspose)
        {
            updateNoteFrequency();
            for (int k = 0; k < grains; ++k)
            {
                ramps[k].setFrequency (noteFrequency);
                windows[k].setFrequency (noteFrequency);
            }
            appliedTranspose = transpose;
        }

        for (int start = 0; start < numSamples;)
        {
            auto length = numSamples - start;
            if (sustainGlide.isSmoothing())
            {
                length = std::min (length, SynthVoice::envelopeStep);
                envelopeParameters.sustain = sustainGlide.skip (length);
                envelope.setParameters (envelopeParameters);
            }
            envelope.applyEnvelopeToBuffer (buffer, start, length);
            start += length;
        }
        gain.applyGain (buffer, numSamples);
        if (! active)
            return;

        for (int ch = 0; ch < std::min (output.getNumChannels(), 2); ++ch)
            output.addFrom (ch, startSample, buffer, ch, 0, numSamples);
        if (! envelope.isActive())
            clearCurrentNote();
    }

    float readPosition (int grain) const { return readPositions[grain]; }
    int getGrainNumber() const { return grainNumber; }

private:
    template <typename Bank> void setOffsets (Bank& bank)
    {
        // A single grain keeps the offset it had, as there is nothing to spread it against.
        if (grainNumber < 2)
            return;
        const auto n = (float) grainNumber;
        // At a dispersion of 0.5 the grains lie evenly over the cycle, k / n apart. Towards 0 they
        // close up on offset 0 and towards 1 on offset 1, which is the same phase. With four
        // grains, 0.25 gives 0, 0.125, 0.25 and 0.375, and 0.75 gives 0.5, 0.625, 0.75 and 0.875.
        for (int k = 0; k < grains; ++k)
            bank[k].offset.setTargetValue (dispersion < 0.5f ? 2.0f * dispersion * (float) k / n
                                                             : (2.0f - 2.0f * dispersion) * (float) k / n +
                                                                   (2.0f * dispersion - 1.0f));
    }

    template <typename Bank> void setDepths (Bank& bank)
    {
        // The first grain always gets a depth of 0 and is never shifted by the movement; the
        // others shift further the higher their number. Four grains at an amount of 1 get 0, 0.25,
        // 0.5 and 0.75.
        for (int k = 0; k < grains; ++k)
            bank[k].depth.setTargetValue ((float) k * dispersionAmount / (float) grainNumber);
    }

    void updateNoteFrequency()
    {
        // Note 69 is 440 Hz and twelve semitones double it. The frequency is rounded to float, and
        // the period is worked out from the rounded value so that the two agree.
        noteFrequency = (float) (440.0 * std::pow (2.0, (note + transpose - 69) / 12.0));
        period = sampleRate / noteFrequency;
    }

    static float gainFor (int n) { return n >= 2 ? std::sqrt (2.0f / (float) n) : 1.0f; }

    float grainGain = 1.0f;
    juce::SmoothedValue<float> grainLevels[grains];
    float readPositions[grains] {};
    std::array<PlainOscillator, grains> ramps, windows;
    juce::SmoothedValue<double> speed { 1.0 }, position { 0.0 }, spread { 0.0 }, startCutGlide { 0.0 },
        endCutGlide { 1.0 };
    double period = 1.0, sampleRate = 44100.0;
    double grainPeriods[grains] {}, lastRamps[grains] {};
    int positionWaveformBefore = -1, lastRendered = 1;
    bool onOldWaveform[grains] {};
    void endWaveformChange()
    {
        positionWaveformBefore = -1;
        for (auto& old : onOldWaveform)
            old = false;
    }
    int grainNumber = 1;
    const juce::AudioBuffer<float>* sample = nullptr;
    float velocity = 1.0f, noteFrequency = 440.0f;
    juce::ADSR envelope;
    juce::ADSR::Parameters envelopeParameters { 0.01f, 0.01f, 1.0f, 0.01f };
    juce::SmoothedValue<float> sustainGlide { 1.0f };
    int note = 69, transpose = 0, appliedTranspose = 0;
    juce::SmoothedValue<float> gain { 1.0f };
    juce::AudioBuffer<float> buffer;
    float dispersion = 0.5f;
    double spreadValue = 0.0;
    PlainOscillator positionLfo, dispersionLfo;
    float positionFrequency = 0.1f, dispersionFrequency = 0.1f;
    juce::SmoothedValue<double> positionDepth { 0.0 };
    double positionAmount = 0.0;
    int positionWaveform = 0, dispersionWaveform = 0;
    double startCut = 0.0, endCut = 1.0;
    bool keySync = false;
    double unsignedSpeed = 1.0;
    float dispersionAmount = 0.0f;
};

// The processor's part, plainly: ten such voices in the same synthesiser, settings
// handed over at the start of a block in the order of the parameter list, a block
// longer than prepared played in slices of the prepared length, and the same
// high-pass where the voices meet (its response has tests of its own).
struct PlainInstrument
{
    // The processor's own count, so that notes are shared out and stolen over the same number of
    // voices.
    static constexpr int numVoices = SiltaneAudioProcessor::numVoices;

    PlainInstrument()
    {
        synthesiser.addSound (new SynthSound());
        for (auto& voice : voices)
            synthesiser.addVoice (voice = new PlainVoice());
    }

    void prepare (double rate, int blockSize)
    {
        synthesiser.setCurrentPlaybackSampleRate (rate);
        takePendingChanges();
        preparedBlockSize = blockSize;
        for (auto* voice : voices)
            voice->prepare (rate, blockSize);
        dcBlocker.prepare (rate);
    }

    // Only the latest value for a parameter survives until the next block, which then applies it
    // once.
    void set (int index, float value) { pending[(size_t) index] = value; }

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        buffer.clear();
        juce::ScopedNoDenormals noDenormals;
        takePendingChanges();

        const auto numSamples = buffer.getNumSamples();
        for (int start = 0; start < numSamples; start += preparedBlockSize)
        {
            const auto length = std::min (preparedBlockSize, numSamples - start);
            juce::MidiBuffer slice;
            slice.addEvents (midi, start, length, 0);
            synthesiser.renderNextBlock (buffer, numSamples <= preparedBlockSize ? midi : slice, start, length);
        }
        dcBlocker.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
    }

    void takePendingChanges()
    {
        // Goes by index, not by the order in which set was called. That matters where one setter
        // depends on another, such as the position amount, which is ignored at zero frequency.
        for (size_t i = 0; i < pending.size(); ++i)
        {
            if (std::isnan (pending[i]))
                continue;
            // Reads the value and marks the slot as empty in one step, so a setting is handed over
            // once.
            const auto value = std::exchange (pending[i], std::numeric_limits<float>::quiet_NaN());
            for (auto* voice : voices)
                ids::applyToVoice (*voice, (ids::Index) i, value);
        }

        if (keySyncChanged)
            for (auto* voice : voices)
                voice->setKeySync (keySync);
        if (resetRequested)
            for (auto* voice : voices)
                voice->resetPhases();
        keySyncChanged = resetRequested = false;
    }

    SiltaneSynthesiser synthesiser;
    std::array<PlainVoice*, numVoices> voices {};
    DcBlockingHighPass dcBlocker;
    // NaN stands for no change, since any ordinary number could be a real setting.
    std::array<float, ids::numParameters> pending = []
    {
        std::array<float, ids::numParameters> values {};
        values.fill (std::numeric_limits<float>::quiet_NaN());
        return values;
    }();
    // playSideBySide writes these directly, and the next block acts on them and clears the two
    // requests.
    bool keySync = false, keySyncChanged = false, resetRequested = false;
    int preparedBlockSize = 0;
};

// A full-scale sample: noise on the left, a sine sweep on the right.
juce::AudioBuffer<float> fullScaleSample (int length)
{
    juce::AudioBuffer<float> sample (2, length);
    juce::Random random (77);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        sample.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
        // The phase step grows from 0.001 to about 0.2 radians per frame, which at 48000 Hz is a
        // sweep from about 8 Hz to 1.5 kHz.
        phase += 0.001 + 0.2 * i / length;
        sample.setSample (1, i, (float) std::sin (phase));
    }
    return sample;
}

struct Differences
{
    float worst = 0.0f;
    // These count samples per channel, not frames. inexact takes any difference at all, audible
    // only one above 1e-6, and sounding is judged by the expected signal.
    juce::int64 inexact = 0, compared = 0, sounding = 0, audible = 0;
    // The longest stretch of frames in a row with a difference above 1e-6, and the
    // one that is running.
    juce::int64 longestRun = 0, run = 0;

    void add (const juce::AudioBuffer<float>& played, const juce::AudioBuffer<float>& expected)
    {
        for (int i = 0; i < played.getNumSamples(); ++i)
        {
            auto above = false;
            for (int ch = 0; ch < played.getNumChannels(); ++ch)
            {
                const auto difference = std::abs (played.getSample (ch, i) - expected.getSample (ch, i));
                worst = std::max (worst, difference);
                inexact += difference != 0.0f ? 1 : 0;
                audible += difference > 1.0e-6f ? 1 : 0;
                above = above || difference > 1.0e-6f;
                sounding += expected.getSample (ch, i) != 0.0f ? 1 : 0;
                ++compared;
            }
            // A frame counts as soon as one channel differs. The run is kept between calls, so a
            // stretch that crosses from one block to the next is measured whole.
            run = above ? run + 1 : 0;
            longestRun = std::max (longestRun, run);
        }
    }
};

// Plays the instrument and the plain voices side by side for `seconds`: notes alone
// and in chords, held and released, stretches of silence from one block to several
// seconds, every parameter moved at random over its whole range, key sync switched,
// the voices synchronised, and blocks of random length.
struct SideBySide
{
    Differences fromPlain; // against the plain voices
};

SideBySide playSideBySide (double rate, int preparedBlockSize, double seconds, int seed)
{
    SideBySide differences;
    SiltaneAudioProcessor processor;
    processor.prepareToPlay (rate, preparedBlockSize);
    PlainInstrument reference;
    reference.prepare (rate, preparedBlockSize);

    TemporaryFolder folder;
    const auto sampleLength = (int) (1.3 * rate);
    EXPECT_TRUE (loadSampleFile (processor, folder.file ("full.wav"), fullScaleSample (sampleLength), rate));

    for (int v = 0; v < PlainInstrument::numVoices; ++v)
    {
        processor.getVoice (v).seedMovements (1000 + 2 * v);
        reference.voices[(size_t) v]->seed (1000 + 2 * v);
    }

    juce::Random random (seed);
    juce::AudioBuffer<float> played, expected;
    juce::MidiBuffer midi;
    std::vector<int> held;
    auto* const* parameters = processor.getParameters().begin();
    const auto numParameters = processor.getParameters().size();

    const auto total = (juce::int64) (seconds * rate);
    int silentBlocksLeft = 0;
    bool first = true;

    for (juce::int64 done = 0; done < total;)
    {
        auto numSamples = 1 + random.nextInt (preparedBlockSize);
        if (random.nextInt (20) == 0)
            numSamples = preparedBlockSize + random.nextInt (2 * preparedBlockSize);
        midi.clear();

        if (silentBlocksLeft > 0)
        {
            --silentBlocksLeft;
        }
        else
        {
            // Settings, several at a time now and then, each handed to both.
            if (random.nextInt (6) == 0)
            {
                for (int i = 1 + random.nextInt (3); --i >= 0;)
                {
                    const auto index = random.nextInt (numParameters);
                    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
                    // The processor hears of a change only; so do the plain voices.
                    const auto before = parameter->getValue();
                    parameter->setValueNotifyingHost (random.nextFloat());
                    if (parameter->getValue() != before)
                    {
                        reference.set (index, parameter->convertFrom0to1 (parameter->getValue()));
                    }
                }
            }
            // The seventh waveform, the window, which no parameter chooses.
            if (random.nextInt (200) == 0)
            {
                const auto position = random.nextBool();
                for (int v = 0; v < PlainInstrument::numVoices; ++v)
                {
                    position ? reference.voices[(size_t) v]->setPositionModWaveform (ids::window)
                             : reference.voices[(size_t) v]->setDispersionModWaveform (ids::window);
                    position ? processor.getVoice (v).setPositionModWaveform (ids::window)
                             : processor.getVoice (v).setDispersionModWaveform (ids::window);
                }
            }
            if (random.nextInt (60) == 0)
            {
                reference.keySync = ! processor.getKeySync();
                reference.keySyncChanged = true;
                processor.setKeySync (reference.keySync);
            }
            if (random.nextInt (150) == 0)
            {
                reference.resetRequested = true;
                processor.resetPhases();
            }

            // Notes: one or a chord, and releases.
            if (random.nextInt (8) == 0)
            {
                for (int i = random.nextInt (8) == 0 ? 2 + random.nextInt (5) : 1; --i >= 0;)
                {
                    const auto note = 24 + random.nextInt (72);
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (127))),
                                   random.nextInt (numSamples));
                    held.push_back (note);
                }
            }
            if (! held.empty() && random.nextInt (10) == 0)
            {
                const auto which = (size_t) random.nextInt ((int) held.size());
                midi.addEvent (juce::MidiMessage::noteOff (1, held[which]), random.nextInt (numSamples));
                held.erase (held.begin() + (std::ptrdiff_t) which);
            }

            // Everything let go, then silence from one block to several seconds.
            if (random.nextInt (120) == 0)
            {
                for (const auto note : held)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                held.clear();
                const auto silence = std::pow (10.0, -2.0 + 2.6 * random.nextDouble()) * rate;
                silentBlocksLeft = (int) (silence / preparedBlockSize);
            }
        }

        played.setSize (2, numSamples, false, false, true);
        expected.setSize (2, numSamples, false, false, true);
        played.clear();
        processor.processBlock (played, midi);
        if (first)
        {
            // The first block handed the loaded sample to the voices.
            for (auto* voice : reference.voices)
                voice->setSample (processor.getVoice (0).getSample());
            first = false;
        }
        reference.process (expected, midi);

        differences.fromPlain.add (played, expected);
        done += numSamples;
    }
    return differences;
}
// One note on a new instrument after `idleBlocks` blocks with no note held (48 kHz,
// 256-frame blocks): three grains spread over a full-scale sample at a speed that is
// no whole number, so nearly every read falls between two samples, and no attack, so
// the note starts at its full level. What the instrument plays, and what the plain
// voices, which read at every sample whether heard or not, play.
struct NoteAfterIdling
{
    std::vector<float> played, plain;
};

NoteAfterIdling noteAfterIdling (int idleBlocks)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    SiltaneAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    PlainInstrument reference;
    reference.prepare (rate, blockSize);
    TemporaryFolder folder;
    EXPECT_TRUE (loadSampleFile (processor, folder.file ("full.wav"), fullScaleSample ((int) rate), rate));

    const std::pair<ids::Index, float> settings[] = { { ids::grainNumberIndex, 3.0f },
                                                      { ids::attackIndex, 0.0f },
                                                      { ids::positionSpeedIndex, 0.37f },
                                                      { ids::positionIndex, 0.2f },
                                                      { ids::spreadIndex, 0.6f } };
    for (const auto& [index, value] : settings)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        reference.set (index, parameter->convertFrom0to1 (parameter->getValue()));
    }

    NoteAfterIdling sound;
    juce::AudioBuffer<float> played (2, blockSize), plain (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < idleBlocks + 4; ++block)
    {
        midi.clear();
        if (block == idleBlocks)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 17);
        played.clear();
        plain.clear();
        processor.processBlock (played, midi);
        if (block == 0)
            for (auto* voice : reference.voices)
                voice->setSample (processor.getVoice (0).getSample());
        reference.process (plain, midi);

        if (block >= idleBlocks)
            for (int i = 0; i < blockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    sound.played.push_back (played.getSample (ch, i));
                    sound.plain.push_back (plain.getSample (ch, i));
                }
    }
    return sound;
}
} // namespace

// Both idle stretches are longer than the settings' 40 ms glides, so everything that
// carries into the note has settled. The reads hold no state: whatever the idle
// grains read, or whether they read at all, the note starts the same, and as the
// plain voices start it from the first frame on.
TEST (SiltaneReference, ANoteStartsAlikeWhateverItsVoiceReadBefore)
{
    const auto soon = noteAfterIdling (12), later = noteAfterIdling (40);
    ASSERT_GT (*std::max_element (soon.played.begin(), soon.played.end()), 0.1f);
    EXPECT_EQ (soon.played, later.played);
    for (const auto* note : { &soon, &later })
    {
        float largest = 0.0f;
        for (size_t i = 0; i < note->played.size(); ++i)
            largest = std::max (largest, std::abs (note->played[i] - note->plain[i]));
        EXPECT_LE (largest, 1.0e-6f);
    }
}

TEST (SiltaneReference, LongRandomPlayingMatchesThePlainVoices)
{
    // The sine of the position movement and the grains' window come from polynomials
    // within a few units in the last place of a double of the library's functions;
    // a float output rounds differently from them once in a great while, by a unit in
    // its last place. The largest difference allowed, 1e-6 (−120 dB below a full-scale
    // sample), is a thousand times below what the ear could hear even in silence. A
    // rounding may differ in no more than one sample in ten thousand; the high-pass
    // where the voices meet then carries it on for the length of its tail, tens of
    // milliseconds, so the samples that differ at all are allowed one in a thousand.
    struct Case
    {
        double rate;
        int preparedBlockSize;
    };
    for (const auto& [rate, blockSize] : { Case { 44100.0, 128 }, Case { 48000.0, 256 }, Case { 96000.0, 512 } })
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");
        const auto [fromPlain] = playSideBySide (rate, blockSize, 12.0, (int) rate);
        std::cout << rate << " Hz: largest difference " << fromPlain.worst << ", inexact samples " << fromPlain.inexact
                  << " of " << fromPlain.compared << " (" << fromPlain.sounding << " sounding)\n";

        EXPECT_GT (fromPlain.sounding, fromPlain.compared / 4);
        EXPECT_LE (fromPlain.worst, 1.0e-6f);
        EXPECT_LE (fromPlain.inexact, fromPlain.compared / 1000);
    }
}
