#pragma once

#include "GrainKernels.h"
#include "GrainOscillatorBank.h"
#include "PhaseOscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One voice of the granular instrument. A held note plays the sample as one to
// seven Hann-windowed grains, each one period of the note long and restarting at
// once, so the grains repeat at the note's pitch. The grains read from a base point
// inside the cut region, spread apart by "read position spread" and staggered in
// phase by the dispersion; one LFO moves the read position and another the
// dispersion. An ADSR envelope and a smoothed gain follow.
//
// Every setter and every render runs on the audio thread; the processor hands
// parameter values over at the start of a block.
class SynthVoice : public juce::SynthesiserVoice
{
public:
    static constexpr int maxGrains = GrainOscillatorBank::size;
    // A resting voice moves on what it owes at least every so many samples, so that
    // no one catch-up is long.
    static constexpr juce::int64 longestRest = 16384;
    // A grain the grain number takes in or leaves out fades over this time.
    static constexpr double grainFadeSeconds = 0.03;
    // A new sustain level glides there over this time, in steps of so many samples.
    static constexpr double sustainGlideSeconds = 0.02;
    static constexpr int envelopeStep = 16;

    SynthVoice();
    ~SynthVoice() override { restOn (nullptr); }

    // What resting voices share with the synthesiser that renders them: the samples it
    // rendered while every one of them rested, which each counts as its own from when
    // it began to rest or last caught up, and how many of them rest.
    struct RestClock
    {
        juce::int64 now = 0;
        int resting = 0;
    };
    // The clock of the synthesiser that renders this voice, or null.
    void restOn (RestClock* clock) noexcept
    {
        wake();
        restClock = clock;
    }
    // Moves a resting voice on by what it owes; it goes on resting.
    void catchUp() const noexcept
    {
        if (resting && owedSamples() > 0)
            const_cast<SynthVoice*> (this)->moveOnRested();
    }

    bool canPlaySound (juce::SynthesiserSound* sound) override { return sound != nullptr; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*,
                    int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override
    {
        render (outputBuffer, startSample, numSamples);
    }
    // renderNextBlock, for a caller that knows the voice is one of these: a resting
    // voice costs it a count.
    void render (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
    {
        if (! resting)
        {
            renderAwake (outputBuffer, startSample, numSamples);
            return;
        }
        restedSamples += numSamples;
        if (owedSamples() >= longestRest)
            moveOnRested();
    }
    using juce::SynthesiserVoice::renderNextBlock;

    void prepare (double sampleRate, int blockSize);
    void release();

    // The sample this voice reads; the caller keeps it alive and unchanged while the
    // voice holds it. Null or empty: the voice renders silence.
    void setSample (const juce::AudioBuffer<float>* newSample) noexcept { sample = newSample; }
    const juce::AudioBuffer<float>* getSample() const noexcept { return sample; }

    void setPosition (double position) noexcept;
    void setSpeed (double speed) noexcept;
    void setTranspose (int semitones) noexcept
    {
        wake();
        transpose = semitones;
    }
    void setAttack (float seconds) noexcept;
    void setDecay (float seconds) noexcept;
    void setSustain (float level) noexcept;
    void setRelease (float seconds) noexcept;
    void setGainDecibels (float decibels) noexcept;
    void setGrainNumber (int number) noexcept;
    void setDispersion (float dispersion) noexcept;
    void setDispersionModAmount (float amount) noexcept;
    void setDispersionModFrequency (float hertz);
    void setDispersionModWaveform (int waveform) noexcept;
    void setPositionModAmount (double amount) noexcept;
    void setPositionModFrequency (float hertz);
    void setPositionModWaveform (int waveform) noexcept;
    void setSpread (double spread) noexcept;
    void setStartCut (double cut) noexcept;
    void setEndCut (double cut) noexcept;
    void setKeySync (bool on) noexcept { keySync = on; }

    // Seeds the sample and hold of the position movement with `seed` and that of the
    // dispersion movement with seed + 1, so the random values repeat.
    void seedMovements (juce::int64 seed) noexcept;

    // An unheard voice whose dispersion movement is in step with that of `leader`, an
    // unheard voice that renders before it in the same call, takes the leader's
    // movement at the end of its render instead of working the same values out again.
    // Good for one render; null: the voice works them out itself.
    void followDispersionMovementOf (const SynthVoice* leader) noexcept { dispersionLeader = leader; }
    // A heard voice whose position or dispersion movement stands exactly where that of
    // `leader` does, a heard voice that renders before it in the same call and works
    // its own out, takes the leader's instead of working the same values out again.
    // Good for one render; null: the voice works them out itself.
    void shareMovementsOf (const SynthVoice* leader) noexcept
    {
        movementLeader = leader;
        sharesPosition = leader != nullptr && positionLfo.movesInStepWith (leader->positionLfo);
        sharesDispersion = leader != nullptr && dispersionLfo.movesInStepWith (leader->dispersionLfo);
    }
    bool sharesMovementsWith (const SynthVoice& leader) const noexcept
    {
        return positionLfo.movesInStepWith (leader.positionLfo) || dispersionLfo.movesInStepWith (leader.dispersionLfo);
    }

    // An unheard, prepared voice whose dispersion movement runs on held values alone
    // (sample and hold) hands it over, to be moved on through the whole render with
    // other voices' at once, and leaves it alone while it renders. Null otherwise.
    PhaseOscillator* handOverHeldDispersionMovement() noexcept;
    bool dispersionMovesInStepWith (const SynthVoice& other) const noexcept
    {
        return dispersionLfoWaveform > 1 && dispersionLfo.movesInStepWith (other.dispersionLfo);
    }

    // Restarts every grain ramp and window and both LFOs.
    void resetPhases() noexcept;

    // Where grain k last read, as a fraction of the sample.
    float getGrainReadPosition (int grain) const noexcept { return grainReadPositions[grain]; }
    int getGrainNumber() const noexcept { return grainNumber; }
    float getGrainGain() const noexcept { return grainGain; }
    double getPeriod() const noexcept { return period; }
    float getNoteFrequency() const noexcept { return noteFrequency; }
    const GrainOscillatorBank& getRampBank() const noexcept
    {
        catchUp();
        return rampBank;
    }
    const PhaseOscillator& getPositionLfo() const noexcept
    {
        catchUp();
        return positionLfo;
    }
    const PhaseOscillator& getDispersionLfo() const noexcept
    {
        catchUp();
        return dispersionLfo;
    }
    // Whether the voice rests: unheard, with nothing gliding, its renders only count
    // the samples they stand for.
    bool isResting() const noexcept { return resting; }
    // Whether its dispersion movement is smoothed, so that it has to be filtered at
    // every sample, heard or not.
    bool smoothsDispersionMovement() const noexcept { return dispersionLfoWaveform > 1; }
    int getPreparedBlockSize() const noexcept { return voiceBuffer.getNumSamples(); }

    // What the setters asked for: the targets the smoothers glide to and the
    // envelope's parameters.
    double getPositionTarget() const noexcept { return positionSmoother.getTargetValue(); }
    double getSpeedTarget() const noexcept { return speedSmoother.getTargetValue(); }
    const juce::ADSR::Parameters& getEnvelopeParameters() const noexcept { return envelopeParameters; }
    float getGainTarget() const noexcept { return gainSmoother.getTargetValue(); }
    double getPositionDepthTarget() const noexcept { return positionDepthSmoother.getTargetValue(); }
    double getSpreadTarget() const noexcept { return spreadSmoother.getTargetValue(); }
    double getStartCutTarget() const noexcept { return startCutSmoother.getTargetValue(); }
    double getEndCutTarget() const noexcept { return endCutSmoother.getTargetValue(); }

private:
    void renderAwake (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples);
    void renderSlice (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples);
    // A voice that plays: every grain read, sample by sample, into the voice buffer.
    void renderGrains (int sampleLength, int numSamples) noexcept;
    // A voice that is not heard: only what carries into its next note moves on.
    void moveOn (int numSamples) noexcept;

    // An unheard voice whose glides have all settled and whose movements need no
    // filter only counts the samples it renders (or its synthesiser's clock counts
    // them); its movements and grains move on over all of them at once, to exactly
    // where sample-by-sample steps take them, before anything changes or reads them.
    bool resting = false;
    juce::int64 restedSamples = 0;
    RestClock* restClock = nullptr;
    juce::int64 restingSince = 0; // the clock's count when the voice last caught up
    juce::int64 owedSamples() const noexcept
    {
        return restedSamples + (restClock != nullptr ? restClock->now - restingSince : 0);
    }
    bool canRest() const noexcept;
    void moveOnRested() noexcept;
    void wake() noexcept
    {
        if (! resting)
            return;
        catchUp();
        resting = false;
        if (restClock != nullptr)
            --restClock->resting;
    }
    // The grains' shared phase over the block, and every grain's oscillator after it.
    void advanceGrainPhases (int numSamples, double* phases) noexcept;
    void updateNoteFrequency();
    void updatePositionDepth() noexcept;

    // Each grain's level: the grain gain while it sounds, 0 when the grain number
    // leaves it out. A grain switched on or off fades over grainFadeSeconds, and the
    // grain gain glides with it, so changing the number of grains does not click.
    static float grainGainFor (int grains) noexcept { return grains >= 2 ? std::sqrt (2.0f / (float) grains) : 1.0f; }
    void aimGrainLevels() noexcept;
    juce::SmoothedValue<float> grainLevels[maxGrains];
    int renderedGrains = 1; // the grains that sound or fade out in this block

    float grainGain = 1.0f;
    float grainReadPositions[maxGrains] {};
    // Per sample of a block: the grains' shared phase, one grain's window and read
    // position, and the five glides of the read positions.
    enum WorkChannel
    {
        phaseChannel,
        windowChannel,
        readChannel,
        zeroChannel,
        speedChannel,
        positionChannel,
        spreadChannel,
        widthChannel,
        lowerChannel,
        numWorkChannels
    };
    juce::AudioBuffer<double> work;
    // Per sample of one grain: the sample index it reads, the one after, the
    // interpolator's weight, and the grain's level.
    juce::HeapBlock<float> grainWeights;
    juce::HeapBlock<int> grainIndices;
    // The settled grains' loops, as wide as the processor runs them.
    const GrainKernels::Functions kernels = GrainKernels::best();
    // The grains' ramps. Their windows run on the same phase, offsets and modulation,
    // so they come from the same oscillators.
    GrainOscillatorBank rampBank;
    juce::SmoothedValue<double> speedSmoother { 1.0 };
    juce::SmoothedValue<double> positionSmoother { 0.0 };
    juce::SmoothedValue<double> spreadSmoother { 0.0 };
    juce::SmoothedValue<double> startCutSmoother { 0.0 };
    juce::SmoothedValue<double> endCutSmoother { 1.0 };
    double period = 1.0;
    // The period each grain reads over: a new transposition reaches a sounding grain
    // where it restarts, its window at zero, so its read does not jump mid-grain;
    // where each grain's ramp stood at the end of the last block.
    double grainPeriods[maxGrains] {};
    double lastGrainPhases[maxGrains] {};
    // A new waveform of the read position's movement reaches each sounding grain the
    // same way: until then the grain reads where the old waveform puts it. The old
    // waveform while a grain still follows it (−1: none), and which grains do.
    int positionWaveformBefore = -1;
    bool onOldPositionWaveform[maxGrains] {};
    void endPositionWaveformChange() noexcept
    {
        positionWaveformBefore = -1;
        for (auto& old : onOldPositionWaveform)
            old = false;
    }
    void takePeriodEverywhere() noexcept
    {
        for (auto& p : grainPeriods)
            p = period;
    }
    double sampleRate = 44100.0;
    int grainNumber = 1;
    const juce::AudioBuffer<float>* sample = nullptr;
    float velocity = 1.0f;
    float noteFrequency = 440.0f;
    juce::ADSR envelope;
    juce::ADSR::Parameters envelopeParameters { 0.01f, 0.01f, 1.0f, 0.01f };
    // A new sustain level glides there (sustainGlideSeconds, in steps of envelopeStep
    // samples), so a held note does not jump to it; what the envelope has in force
    // meanwhile.
    juce::SmoothedValue<float> sustainGlide { 1.0f };
    juce::ADSR::Parameters envelopeInForce { 0.01f, 0.01f, 1.0f, 0.01f };
    void runEnvelope (int numSamples, bool apply) noexcept;
    int note = 69;
    int transpose = 0;
    int appliedTranspose = 0;
    juce::SmoothedValue<float> gainSmoother { 1.0f };
    juce::AudioBuffer<float> voiceBuffer;
    float dispersion = 0.5f;
    double spread = 0.0;
    PhaseOscillator positionLfo { 0 };
    juce::AudioBuffer<double> positionLfoBuffer;
    float positionLfoFrequency = 0.1f;
    juce::SmoothedValue<double> positionDepthSmoother { 0.0 };
    double positionModAmount = 0.0;
    int positionLfoWaveform = 0;
    PhaseOscillator dispersionLfo { 0 };
    juce::AudioBuffer<double> dispersionLfoBuffer;
    int dispersionLfoWaveform = 0;
    float dispersionLfoFrequency = 0.1f;
    double startCut = 0.0;
    double endCut = 1.0;
    bool keySync = false;
    double speed = 1.0;
    float dispersionModAmount = 0.0f;
    const SynthVoice* dispersionLeader = nullptr;
    const SynthVoice* movementLeader = nullptr;
    bool sharesPosition = false, sharesDispersion = false;
    // How many samples of each movement this voice's last slice worked out itself.
    int positionMovementLength = 0, dispersionMovementLength = 0;
    bool dispersionMovedAhead = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthVoice)
};
