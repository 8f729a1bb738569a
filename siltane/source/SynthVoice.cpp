#include "SynthVoice.h"

#include "HannWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr double smoothingSeconds = 0.04;

// x wrapped into [0, width): a remainder that is never negative, so a read before
// the lower cut comes from the top of the region, never from outside it. Inside the
// range that is x itself, which spares the division for nearly every sample.
inline double wrap (double x, double width) noexcept
{
    if (x >= 0.0 && x < width)
        return x;

    const auto remainder = std::fmod (x, width);
    if (remainder >= 0.0)
        return remainder;

    // A remainder a rounding error below 0 would land on width itself, the same
    // point of the cycle as 0.
    const auto wrapped = remainder + width;
    return wrapped < width ? wrapped : 0.0;
}

template <typename Value> inline void skip (juce::SmoothedValue<Value>& glide, int numSamples) noexcept
{
    for (int i = 0; i < numSamples && glide.isSmoothing(); ++i)
        glide.getNextValue();
}

inline double stepPhase (double phase, double step) noexcept
{
    const auto y = phase + step;
    return y - std::trunc (y);
}

// An index into a sample of `length`; reads before the start come from its end.
inline juce::int64 wrapIndex (juce::int64 index, juce::int64 length) noexcept
{
    return index >= 0 && index < length ? index : ((index % length) + length) % length;
}
} // namespace

SynthVoice::SynthVoice()
{
    envelope.setParameters (envelopeParameters);
    setGainDecibels (0.0f);
    setStartCut (0.0);
    setEndCut (1.0);
}

void SynthVoice::prepare (double newSampleRate, int blockSize)
{
    // Whatever a resting voice owes is moved on first, at the old rate; so with every
    // change below.
    wake();
    blockSize = juce::jmax (1, blockSize);

    voiceBuffer.setSize (2, blockSize);
    sampleRate = newSampleRate;
    gainSmoother.reset (newSampleRate, smoothingSeconds);
    positionDepthSmoother.reset (newSampleRate, smoothingSeconds);

    positionLfo.prepare (newSampleRate);
    dispersionLfo.prepare (newSampleRate);
    // The movement as the LFO gives it, while a new waveform takes over the old one's
    // beside it (in samples), and the movement in samples.
    positionLfoBuffer.setSize (3, blockSize);
    endPositionWaveformChange();
    // Only the first channel carries the LFO; every grain follows it.
    dispersionLfoBuffer.setSize (1, blockSize);
    positionLfo.setWaveform (positionLfoWaveform);
    dispersionLfo.setWaveform (dispersionLfoWaveform);
    positionLfo.setFrequency (positionLfoFrequency);
    dispersionLfo.setFrequency (dispersionLfoFrequency);

    work.setSize (numWorkChannels, blockSize);
    grainWeights.realloc ((size_t) blockSize * 3);
    for (int k = 0; k < maxGrains; ++k)
    {
        grainLevels[k].reset (newSampleRate, grainFadeSeconds);
        grainLevels[k].setCurrentAndTargetValue (k < grainNumber ? grainGainFor (grainNumber) : 0.0f);
    }
    std::fill (work.getWritePointer (zeroChannel), work.getWritePointer (zeroChannel) + blockSize, 0.0);
    grainIndices.realloc ((size_t) blockSize * 2);
    rampBank.prepare (newSampleRate);
    rampBank.setWaveform (2);

    for (auto* smoother : { &speedSmoother, &positionSmoother, &spreadSmoother, &startCutSmoother, &endCutSmoother })
        smoother->reset (newSampleRate, smoothingSeconds);

    // The envelope works out its rates only when given its times: given them again,
    // a voice prepared before at another rate keeps its attack, decay and release.
    envelope.setSampleRate (newSampleRate);
    sustainGlide.reset (newSampleRate, sustainGlideSeconds);
    sustainGlide.setCurrentAndTargetValue (envelopeParameters.sustain);
    envelopeInForce = envelopeParameters;
    envelope.setParameters (envelopeInForce);
    period = newSampleRate / noteFrequency;
    takePeriodEverywhere();
}

void SynthVoice::release()
{
    wake();
    for (auto* buffer : { &work, &positionLfoBuffer, &dispersionLfoBuffer })
        buffer->setSize (0, 0);
    voiceBuffer.setSize (0, 0);
    grainWeights.free();
    grainIndices.free();
}

//==============================================================================
void SynthVoice::setPosition (double position) noexcept
{
    wake();
    positionSmoother.setTargetValue (position);
}

void SynthVoice::setSpeed (double newSpeed) noexcept
{
    wake();
    speed = newSpeed;
    // With the cuts swapped the region plays backwards.
    speedSmoother.setTargetValue ((double) (float) (endCut > startCut ? newSpeed : -newSpeed));
}

void SynthVoice::setAttack (float seconds) noexcept
{
    wake();
    envelopeParameters.attack = seconds;
    envelopeInForce.attack = seconds;
    envelope.setParameters (envelopeInForce);
}

void SynthVoice::setDecay (float seconds) noexcept
{
    wake();
    envelopeParameters.decay = seconds;
    envelopeInForce.decay = seconds;
    envelope.setParameters (envelopeInForce);
}

void SynthVoice::setSustain (float level) noexcept
{
    wake();
    // The level glides there (before preparation it is taken at once).
    envelopeParameters.sustain = level;
    sustainGlide.setTargetValue (level);
    if (! sustainGlide.isSmoothing())
    {
        envelopeInForce.sustain = level;
        envelope.setParameters (envelopeInForce);
    }
}

void SynthVoice::runEnvelope (int numSamples, bool apply) noexcept
{
    for (int start = 0; start < numSamples;)
    {
        auto length = numSamples - start;
        if (sustainGlide.isSmoothing())
        {
            length = juce::jmin (length, envelopeStep);
            envelopeInForce.sustain = sustainGlide.skip (length);
            envelope.setParameters (envelopeInForce);
        }
        if (apply)
            envelope.applyEnvelopeToBuffer (voiceBuffer, start, length);
        else if (envelope.isActive())
            for (int i = 0; i < length; ++i)
                envelope.getNextSample();
        start += length;
    }
}

void SynthVoice::setRelease (float seconds) noexcept
{
    wake();
    envelopeParameters.release = seconds;
    envelopeInForce.release = seconds;
    envelope.setParameters (envelopeInForce);
}

void SynthVoice::setGainDecibels (float decibels) noexcept
{
    wake();
    gainSmoother.setTargetValue (decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f);
}

void SynthVoice::setGrainNumber (int number) noexcept
{
    wake();
    grainNumber = juce::jlimit (1, maxGrains, number);
    rampBank.setOffsets (grainNumber, dispersion);
    rampBank.setDepths (dispersionModAmount, grainNumber);
    spreadSmoother.setTargetValue (spread);
}

void SynthVoice::setDispersion (float newDispersion) noexcept
{
    wake();
    dispersion = newDispersion;
    rampBank.setOffsets (grainNumber, newDispersion);
}

void SynthVoice::setDispersionModAmount (float amount) noexcept
{
    wake();
    dispersionModAmount = amount;
    if (dispersionLfo.getFrequency() != 0.0)
    {
        rampBank.setDepths (amount, grainNumber);
    }
}

void SynthVoice::setDispersionModFrequency (float hertz)
{
    wake();
    dispersionLfoFrequency = hertz;
    dispersionLfo.setFrequency (hertz);
}

void SynthVoice::setDispersionModWaveform (int waveform) noexcept
{
    wake();
    dispersionLfoWaveform = waveform;
    dispersionLfo.setWaveform (waveform);
}

void SynthVoice::setPositionModAmount (double amount) noexcept
{
    wake();
    if (positionLfo.getFrequency() != 0.0)
    {
        positionModAmount = amount;
        updatePositionDepth();
    }
}

void SynthVoice::setPositionModFrequency (float hertz)
{
    wake();
    positionLfoFrequency = hertz;
    positionLfo.setFrequency (hertz);
}

void SynthVoice::setPositionModWaveform (int waveform) noexcept
{
    wake();
    // The grains that sounded keep the old waveform until they restart; one that
    // starts to sound takes the new one at once.
    if (waveform != positionLfoWaveform && positionWaveformBefore < 0)
    {
        positionWaveformBefore = positionLfoWaveform;
        for (int k = 0; k < maxGrains; ++k)
            onOldPositionWaveform[k] = k < renderedGrains;
    }
    positionLfoWaveform = waveform;
    positionLfo.setWaveform (waveform);
}

void SynthVoice::setSpread (double newSpread) noexcept
{
    wake();
    spread = newSpread;
    spreadSmoother.setTargetValue (newSpread);
}

void SynthVoice::setStartCut (double cut) noexcept
{
    wake();
    startCut = cut;
    startCutSmoother.setTargetValue (cut);
    updatePositionDepth();
    setSpeed (speed);
}

void SynthVoice::setEndCut (double cut) noexcept
{
    wake();
    endCut = cut;
    endCutSmoother.setTargetValue (cut);
    updatePositionDepth();
    setSpeed (speed);
}

void SynthVoice::updatePositionDepth() noexcept
{
    positionDepthSmoother.setTargetValue ((endCut - startCut) * positionModAmount);
}

void SynthVoice::seedMovements (juce::int64 seed) noexcept
{
    wake();
    positionLfo.setRandomSeed (seed);
    dispersionLfo.setRandomSeed (seed + 1);
}

void SynthVoice::resetPhases() noexcept
{
    wake();
    rampBank.resetPhases();
    positionLfo.resetPhase();
    dispersionLfo.resetPhase();
}

//==============================================================================
void SynthVoice::startNote (int midiNoteNumber, float noteVelocity, juce::SynthesiserSound*, int)
{
    wake();
    envelope.noteOn();

    velocity = noteVelocity;
    note = midiNoteNumber;
    updateNoteFrequency();

    // Every note starts its grains at the top of their ramps, with the grains and the
    // period in force.
    rampBank.resetPhases();
    takePeriodEverywhere();
    endPositionWaveformChange();
    for (int k = 0; k < maxGrains; ++k)
        grainLevels[k].setCurrentAndTargetValue (k < grainNumber ? grainGainFor (grainNumber) : 0.0f);

    if (keySync)
    {
        positionLfo.resetPhase();
        dispersionLfo.resetPhase();
    }

    rampBank.setFrequency (noteFrequency);
}

void SynthVoice::updateNoteFrequency()
{
    noteFrequency = (float) (440.0 * std::pow (2.0, (note + transpose - 69) / 12.0));
    period = sampleRate / noteFrequency;
}

void SynthVoice::stopNote (float, bool allowTailOff)
{
    wake();
    envelope.noteOff();

    if (! allowTailOff || ! envelope.isActive())
        clearCurrentNote();
}

//==============================================================================
void SynthVoice::renderAwake (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    positionMovementLength = dispersionMovementLength = 0;
    // The work buffers hold one prepared block; a longer call runs in slices of it.
    const auto sliceLength = voiceBuffer.getNumSamples();
    if (sliceLength == 0)
        return;

    for (int done = 0; done < numSamples; done += sliceLength)
        renderSlice (outputBuffer, startSample + done, juce::jmin (sliceLength, numSamples - done));

    if (dispersionLeader != nullptr)
    {
        dispersionLfo.followMovementOf (dispersionLeader->dispersionLfo);
        dispersionLeader = nullptr;
    }
    dispersionMovedAhead = false;
    movementLeader = nullptr;
    if (canRest())
    {
        resting = true;
        restedSamples = 0;
        if (restClock != nullptr)
        {
            restingSince = restClock->now;
            ++restClock->resting;
        }
    }
}

bool SynthVoice::canRest() const noexcept
{
    if (isVoiceActive() || envelope.isActive() || smoothsDispersionMovement() || voiceBuffer.getNumSamples() == 0 ||
        transpose != appliedTranspose || gainSmoother.isSmoothing() || sustainGlide.isSmoothing() ||
        positionLfo.isGliding() || dispersionLfo.isGliding())
        return false;

    for (const auto* glide : { &speedSmoother, &positionSmoother, &spreadSmoother, &startCutSmoother, &endCutSmoother,
                               &positionDepthSmoother })
        if (glide->isSmoothing())
            return false;
    for (int k = 0; k < maxGrains; ++k)
        if (grainLevels[k].isSmoothing() || rampBank[k].isGliding())
            return false;
    return true;
}

// What moveOn does over the samples rested, where nothing glides: the movements'
// phases and hold counts exactly, the grains' phase nearly (it restarts at the next
// note).
void SynthVoice::moveOnRested() noexcept
{
    const auto numSamples = owedSamples();
    restedSamples = 0;
    if (restClock != nullptr)
        restingSince = restClock->now;
    positionLfo.advance (numSamples);
    dispersionLfo.advance (numSamples);

    const auto travel = (double) numSamples * rampBank[0].getPhaseStep();
    const auto phase = stepPhase (rampBank[0].getPhase(), travel - std::trunc (travel));
    for (int k = 0; k < maxGrains; ++k)
        rampBank[k].advanceTo (phase, numSamples);
}

PhaseOscillator* SynthVoice::handOverHeldDispersionMovement() noexcept
{
    if (isVoiceActive() || voiceBuffer.getNumSamples() == 0 || dispersionLeader != nullptr ||
        dispersionLfoWaveform <= 1 || ! dispersionLfo.movesOnHeldValues())
        return nullptr;

    dispersionMovedAhead = true;
    return &dispersionLfo;
}

void SynthVoice::renderSlice (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    const auto sampleLength = sample != nullptr && sample->getNumChannels() > 0 ? sample->getNumSamples() : 0;
    const auto active = isVoiceActive();

    grainGain = grainGainFor (grainNumber);
    aimGrainLevels();

    // A voice nobody hears only moves on what carries into its next note; its grains
    // restart there.
    if (active && sampleLength > 0)
        renderGrains (sampleLength, numSamples);
    else
        moveOn (numSamples);

    // A new transposition retunes the grains from the next block on, without
    // restarting them.
    if (transpose != appliedTranspose)
    {
        updateNoteFrequency();
        rampBank.setFrequency (noteFrequency);
        appliedTranspose = transpose;
    }

    if (! active)
    {
        // A note cut short without its tail leaves its envelope releasing.
        runEnvelope (numSamples, false);
        skip (gainSmoother, numSamples);
        return;
    }

    if (sampleLength == 0)
        voiceBuffer.clear (0, numSamples);

    runEnvelope (numSamples, true);
    gainSmoother.applyGain (voiceBuffer, numSamples);

    for (int ch = 0; ch < juce::jmin (outputBuffer.getNumChannels(), voiceBuffer.getNumChannels()); ++ch)
        outputBuffer.addFrom (ch, startSample, voiceBuffer, ch, 0, numSamples);

    if (! envelope.isActive())
        clearCurrentNote();
}

void SynthVoice::aimGrainLevels() noexcept
{
    renderedGrains = 0;
    for (int k = 0; k < maxGrains; ++k)
    {
        const auto target = k < grainNumber ? grainGain : 0.0f;
        if (target != grainLevels[k].getTargetValue())
            grainLevels[k].setTargetValue (target);
        if (grainLevels[k].isSmoothing() || target != 0.0f)
            renderedGrains = k + 1;
    }
}

void SynthVoice::moveOn (int numSamples) noexcept
{
    for (auto& level : grainLevels)
        skip (level, numSamples);
    takePeriodEverywhere();
    endPositionWaveformChange();

    positionLfo.advance (numSamples);
    // A voice that follows another's dispersion movement takes it when its whole
    // render is done; one whose movement was handed over has it moved on already.
    if (dispersionLeader == nullptr && ! dispersionMovedAhead)
    {
        if (dispersionLfoWaveform > 1)
            dispersionLfo.advanceSmoothed (numSamples);
        else
            dispersionLfo.advance (numSamples);
    }

    // The grains' phase restarts at the next note: it only needs to move on nearly
    // as it would, for whoever looks.
    const auto travel = (double) numSamples * rampBank[0].getPhaseStep();
    const auto phase = stepPhase (rampBank[0].getPhase(), travel - std::trunc (travel));
    for (int k = 0; k < maxGrains; ++k)
    {
        rampBank[k].advanceGlides (numSamples);
        rampBank[k].advanceTo (phase, numSamples);
    }

    for (auto* glide : { &speedSmoother, &positionSmoother, &spreadSmoother, &startCutSmoother, &endCutSmoother,
                         &positionDepthSmoother })
        skip (*glide, numSamples);
}

void SynthVoice::advanceGrainPhases (int numSamples, double* phases) noexcept
{
    const auto phase =
        PhaseOscillator::fillPhases (rampBank[0].getPhase(), rampBank[0].getPhaseStep(), phases, numSamples);

    for (int k = 0; k < maxGrains; ++k)
    {
        if (k >= renderedGrains)
            rampBank[k].advanceGlides (numSamples);
        rampBank[k].advanceTo (phase, numSamples);
    }
}

// Each grain's phase gives its window and, as a ramp over its period, how far it has
// read from its base point in the cut region; the base point is spread by grain and
// moved by the position LFO. The read is wrapped into the cut region and
// interpolated.
void SynthVoice::renderGrains (int sampleLength, int numSamples) noexcept
{
    const auto length = (double) sampleLength;
    const auto n = numSamples;

    // A grain that does not sound takes a new period and movement waveform at once.
    for (int k = renderedGrains; k < maxGrains; ++k)
    {
        grainPeriods[k] = period;
        onOldPositionWaveform[k] = false;
    }

    // A heard voice whose movements stand where those of a voice heard before it in
    // this call stood reads what that one worked out.
    const auto* leader = movementLeader;

    // The position movement, in samples, where it moves anything.
    auto* excursion = positionLfoBuffer.getWritePointer (2);
    auto* oldExcursion = positionLfoBuffer.getWritePointer (1);
    const auto positionMoves = positionDepthSmoother.isSmoothing() || positionDepthSmoother.getTargetValue() != 0.0;
    if (! positionMoves)
        endPositionWaveformChange(); // nothing moves, under either waveform
    const auto waveformChanges = positionWaveformBefore >= 0;
    if (positionMoves)
    {
        if (waveformChanges)
            positionLfo.render (positionWaveformBefore, positionLfo.getCycle(), oldExcursion, n);
        const double* raw = positionLfoBuffer.getReadPointer (0);
        if (leader != nullptr && sharesPosition && leader->positionMovementLength == n)
        {
            raw = leader->positionLfoBuffer.getReadPointer (0);
            positionLfo.followMovementOf (leader->positionLfo);
        }
        else
        {
            positionLfo.process (positionLfoBuffer, n, nullptr);
            positionMovementLength = n;
        }
        for (int i = 0; i < n; ++i)
        {
            const auto depth = positionDepthSmoother.getNextValue();
            excursion[i] = length * ((raw[i] + 1.0) * 0.5 * depth);
            if (waveformChanges)
                oldExcursion[i] = length * ((oldExcursion[i] + 1.0) * 0.5 * depth);
        }
    }
    else
    {
        positionLfo.advance (n);
    }

    // The dispersion movement, where it moves any grain that sounds.
    auto dispersionMoves = false;
    for (int g = 0; g < renderedGrains; ++g)
    {
        auto& depth = rampBank[g].getModulationDepthGlide();
        dispersionMoves = dispersionMoves || depth.isSmoothing() || depth.getTargetValue() != 0.0;
    }
    const double* movement = nullptr;
    if (dispersionMoves && leader != nullptr && sharesDispersion && leader->dispersionMovementLength == n)
    {
        movement = leader->dispersionLfoBuffer.getReadPointer (0);
        dispersionLfo.followMovementOf (leader->dispersionLfo);
    }
    else if (dispersionMoves)
    {
        dispersionLfo.process (dispersionLfoBuffer, n, nullptr);
        if (dispersionLfoWaveform > 1)
            dispersionLfo.smooth (dispersionLfoBuffer, n);
        movement = dispersionLfoBuffer.getReadPointer (0);
        dispersionMovementLength = n;
    }
    else if (dispersionLfoWaveform > 1)
    {
        dispersionLfo.advanceSmoothed (n);
    }
    else
    {
        dispersionLfo.advance (n);
    }

    auto* const* channels = work.getArrayOfWritePointers();
    const auto* phases = channels[phaseChannel];
    advanceGrainPhases (n, channels[phaseChannel]);

    // The read positions' glides, sample by sample only while one moves.
    const auto gliding = speedSmoother.isSmoothing() || positionSmoother.isSmoothing() ||
                         spreadSmoother.isSmoothing() || startCutSmoother.isSmoothing() || endCutSmoother.isSmoothing();
    if (gliding)
    {
        for (int i = 0; i < n; ++i)
        {
            channels[speedChannel][i] = speedSmoother.getNextValue();
            channels[positionChannel][i] = positionSmoother.getNextValue();
            channels[spreadChannel][i] = spreadSmoother.getNextValue();
            const auto start = startCutSmoother.getNextValue();
            const auto end = endCutSmoother.getNextValue();
            channels[widthChannel][i] = std::abs (start - end);
            channels[lowerChannel][i] = std::min (start, end);
        }
    }
    const auto speedNow = speedSmoother.getTargetValue();
    const auto position = positionSmoother.getTargetValue();
    const auto spreadNow = spreadSmoother.getTargetValue();
    const auto widthNow = std::abs (startCutSmoother.getTargetValue() - endCutSmoother.getTargetValue());
    const auto lowerNow = std::min (startCutSmoother.getTargetValue(), endCutSmoother.getTargetValue());

    const auto halfPeriod = period * 0.5;
    const auto inverseGrains = 1.0 / grainNumber;

    const auto a = (juce::int64) std::trunc (length * startCut);
    const auto b = (juce::int64) std::trunc (length * endCut);
    const auto lowerCut = (double) std::min (a, b);
    const auto widthCut = (double) std::abs (b - a);
    const auto frozen = a == b;
    const auto lengthInt = (juce::int64) sampleLength;

    const auto lastSampleChannel = sample->getNumChannels() - 1;
    const float* source[2] = { sample->getReadPointer (0), sample->getReadPointer (juce::jmin (1, lastSampleChannel)) };
    // Cleared first: the buffer keeps a flag that it is silent, which taking its
    // pointers for writing takes down.
    voiceBuffer.clear (0, n);
    auto* out0 = voiceBuffer.getWritePointer (0);
    auto* out1 = voiceBuffer.getWritePointer (1);

    auto* levels = grainWeights.get() + work.getNumSamples();
    const auto* zeros = channels[zeroChannel];
    auto* read = channels[readChannel];
    auto* weights = grainWeights.get();
    auto* indices = grainIndices.get();
    auto* nextIndices = grainIndices.get() + work.getNumSamples();

    // Cuts outside the sample (which only a direct call sets) take the general way.
    const auto withinReach = lowerCut >= 0.0 && lowerCut + widthCut <= length && length < 1.0e9;

    auto* grainLevel = grainWeights.get() + 2 * work.getNumSamples();
    for (int g = 0; g < renderedGrains; ++g)
    {
        auto& offsetGlide = rampBank[g].getPhaseOffsetGlide();
        auto& depthGlide = rampBank[g].getModulationDepthGlide();
        const auto grain = (double) g;

        // The grain's level, sample by sample while it fades.
        auto& levelGlide = grainLevels[g];
        const auto fading = levelGlide.isSmoothing();
        const auto steadyLevel = levelGlide.getTargetValue();
        if (fading)
            for (int i = 0; i < n; ++i)
                grainLevel[i] = levelGlide.getNextValue();

        // The grain's phase gives its window, with the velocity and the grain gain, and
        // its ramp through the period; the ramp at the speed from the base point, and
        // the movement, give where it reads.
        const auto start = length * ((grain * spreadNow * inverseGrains + position) * widthNow + lowerNow);
        const auto oldWaveform = waveformChanges && onOldPositionWaveform[g];
        const auto pending = grainPeriods[g] != period || oldWaveform;
        const auto settled = ! pending && ! gliding && ! offsetGlide.isSmoothing() && ! depthGlide.isSmoothing() &&
                             std::abs (offsetGlide.getTargetValue()) + std::abs (depthGlide.getTargetValue()) < 1.0e6;
        if (settled)
        {
            const auto offset = offsetGlide.getTargetValue();
            const auto depth = depthGlide.getTargetValue();
            const auto* move = positionMoves ? excursion : zeros;
            kernels.settledGrain ({ phases, movement, move, offset, depth, start, speedNow, halfPeriod, velocity },
                                  levels, read, n);
            if (n > 0)
            {
                const auto x =
                    phases[n - 1] + offset + (movement != nullptr ? (movement[n - 1] + 1.0) * depth * 0.5 : 0.0);
                lastGrainPhases[g] = x - (double) (int) x;
            }
        }
        else
        {
            // A pending period is taken where the grain restarts.
            const auto oldHalfPeriod = grainPeriods[g] * 0.5;
            auto lastPhase = lastGrainPhases[g];
            auto restarted = false;
            auto restartAt = n;
            for (int i = 0; i < n; ++i)
            {
                const auto offset = offsetGlide.getNextValue();
                const auto depth = depthGlide.getNextValue();
                const auto x = phases[i] + offset + (movement != nullptr ? (movement[i] + 1.0) * depth * 0.5 : 0.0);
                const auto p = x - std::trunc (x);
                levels[i] = velocity * (float) hannWindow (p);
                if (! restarted && p < lastPhase)
                {
                    restarted = true;
                    restartAt = i;
                }
                lastPhase = p;
                read[i] =
                    (2.0 * p - 1.0 + 1.0) * (grainPeriods[g] != period && ! restarted ? oldHalfPeriod : halfPeriod);
            }
            lastGrainPhases[g] = lastPhase;
            if (restarted)
            {
                grainPeriods[g] = period;
                onOldPositionWaveform[g] = false;
            }

            if (gliding)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto base =
                        (grain * channels[spreadChannel][i] * inverseGrains + channels[positionChannel][i]) *
                            channels[widthChannel][i] +
                        channels[lowerChannel][i];
                    read[i] = length * base + channels[speedChannel][i] * read[i];
                }
            }
            else
            {
                for (int i = 0; i < n; ++i)
                    read[i] = start + speedNow * read[i];
            }
            if (positionMoves)
            {
                const auto newFrom = oldWaveform ? restartAt : 0;
                for (int i = 0; i < newFrom; ++i)
                    read[i] += oldExcursion[i];
                for (int i = newFrom; i < n; ++i)
                    read[i] += excursion[i];
            }
        }

        // The window, with the velocity, times the grain's level.
        if (fading)
            for (int i = 0; i < n; ++i)
                levels[i] *= grainLevel[i];
        else
            for (int i = 0; i < n; ++i)
                levels[i] *= steadyLevel;

        double x = 0.0;

        if (withinReach)
        {
            // Wrapped into the cut region: nearly every read already lies in it; when
            // some do not, every read is wrapped one by one.
            const auto last = (int) lengthInt;
            GrainKernels::Reach reach;
            if (kernels.reach != nullptr)
            {
                reach = kernels.reach (read, n);
            }
            else
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (read, n);
                reach = { range.getStart(), range.getEnd() };
            }
            const auto inside = frozen || (reach.lowest - lowerCut >= 0.0 && reach.highest - lowerCut < widthCut);
            if (! inside)
                for (int i = 0; i < n; ++i)
                    read[i] = lowerCut + wrap (read[i] - lowerCut, widthCut);

            // The sample indices, the one after, and the weight of the one after: a
            // straight line between the two, which holds no state, so a jump of the
            // read (every grain's restart) starts nothing ringing and a read can never
            // go past the samples it lies between.
            const auto interpolate = [&] (auto positionOf)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto at = positionOf (i);
                    const auto whole = (int) at;
                    const auto fraction = (float) (at - (double) whole);
                    const auto index = whole == last ? 0 : whole;
                    indices[i] = index;
                    nextIndices[i] = index + 1 == last ? 0 : index + 1;
                    weights[i] = fraction;
                }
            };
            if (frozen)
                interpolate ([&] (int) { return lowerCut; });
            else if (inside)
                interpolate ([&] (int i) { return lowerCut + (read[i] - lowerCut); });
            else
                interpolate ([&] (int i) { return read[i]; });

            for (int i = 0; i < n; ++i)
            {
                const auto index = indices[i];
                const auto next = nextIndices[i];
                const auto weight = weights[i];
                const auto y0 = source[0][index] + weight * (source[0][next] - source[0][index]);
                const auto y1 = source[1][index] + weight * (source[1][next] - source[1][index]);
                out0[i] += y0 * levels[i];
                out1[i] += y1 * levels[i];
            }
            if (n > 0)
                x = frozen ? lowerCut : (inside ? lowerCut + (read[n - 1] - lowerCut) : read[n - 1]);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                x = frozen ? lowerCut : lowerCut + wrap (read[i] - lowerCut, widthCut);
                const auto whole = std::trunc (x);
                const auto index = wrapIndex ((juce::int64) whole, lengthInt);
                const auto next = index + 1 < lengthInt ? index + 1 : 0;
                const auto weight = (float) (x - whole);

                const auto y0 = source[0][index] + weight * (source[0][next] - source[0][index]);
                const auto y1 = source[1][index] + weight * (source[1][next] - source[1][index]);
                out0[i] += y0 * levels[i];
                out1[i] += y1 * levels[i];
            }
        }

        if (n > 0)
        {
            const auto whole = std::trunc (x);
            grainReadPositions[g] =
                (float) (((double) wrapIndex ((juce::int64) whole, lengthInt) + (x - whole)) / length);
        }
    }

    // Once every sounding grain has restarted, the old waveform is done with.
    if (waveformChanges)
    {
        auto stillOld = false;
        for (int g = 0; g < renderedGrains; ++g)
            stillOld = stillOld || onOldPositionWaveform[g];
        if (! stillOld)
            endPositionWaveformChange();
    }
}
