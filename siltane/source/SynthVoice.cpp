#include "SynthVoice.h"

#include <algorithm>
#include <cmath>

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
    blockSize = juce::jmax (1, blockSize);

    voiceBuffer.setSize (2, blockSize);
    sampleRate = newSampleRate;
    gainSmoother.reset (newSampleRate, smoothingSeconds);
    positionDepthSmoother.reset (newSampleRate, smoothingSeconds);

    positionLfo.prepare (newSampleRate);
    dispersionLfo.prepare (newSampleRate);
    positionLfoBuffer.setSize (1, blockSize);
    // Only the first channel carries the LFO; every grain follows it.
    dispersionLfoBuffer.setSize (1, blockSize);
    positionLfo.setWaveform (positionLfoWaveform);
    dispersionLfo.setWaveform (dispersionLfoWaveform);
    positionLfo.setFrequency (positionLfoFrequency);
    dispersionLfo.setFrequency (dispersionLfoFrequency);

    positions.setSize (maxGrains, blockSize);
    windows.setSize (maxGrains, blockSize);
    rampBank.prepare (newSampleRate);
    windowBank.prepare (newSampleRate);
    rampBank.setWaveform (2);
    windowBank.setWaveform (6);

    for (auto* smoother : { &speedSmoother, &positionSmoother, &spreadSmoother, &startCutSmoother, &endCutSmoother })
        smoother->reset (newSampleRate, smoothingSeconds);

    envelope.setSampleRate (newSampleRate);
    period = newSampleRate / noteFrequency;
}

void SynthVoice::release()
{
    for (auto* buffer : { &positions, &windows, &positionLfoBuffer, &dispersionLfoBuffer })
        buffer->setSize (0, 0);
    voiceBuffer.setSize (0, 0);
}

//==============================================================================
void SynthVoice::setPosition (double position) noexcept
{
    positionSmoother.setTargetValue (position);
}

void SynthVoice::setSpeed (double newSpeed) noexcept
{
    speed = newSpeed;
    // With the cuts swapped the region plays backwards.
    speedSmoother.setTargetValue ((double) (float) (endCut > startCut ? newSpeed : -newSpeed));
}

void SynthVoice::setAttack (float seconds) noexcept
{
    envelopeParameters.attack = seconds;
    envelope.setParameters (envelopeParameters);
}

void SynthVoice::setDecay (float seconds) noexcept
{
    envelopeParameters.decay = seconds;
    envelope.setParameters (envelopeParameters);
}

void SynthVoice::setSustain (float level) noexcept
{
    envelopeParameters.sustain = level;
    envelope.setParameters (envelopeParameters);
}

void SynthVoice::setRelease (float seconds) noexcept
{
    envelopeParameters.release = seconds;
    envelope.setParameters (envelopeParameters);
}

void SynthVoice::setGainDecibels (float decibels) noexcept
{
    gainSmoother.setTargetValue (decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f);
}

void SynthVoice::setGrainNumber (int number) noexcept
{
    grainNumber = juce::jlimit (1, maxGrains, number);
    for (auto* bank : { &rampBank, &windowBank })
    {
        bank->setOffsets (grainNumber, dispersion);
        bank->setDepths (dispersionModAmount, grainNumber);
    }
    spreadSmoother.setTargetValue (spread);
}

void SynthVoice::setDispersion (float newDispersion) noexcept
{
    dispersion = newDispersion;
    rampBank.setOffsets (grainNumber, newDispersion);
    windowBank.setOffsets (grainNumber, newDispersion);
}

void SynthVoice::setDispersionModAmount (float amount) noexcept
{
    dispersionModAmount = amount;
    if (dispersionLfo.getFrequency() != 0.0)
    {
        rampBank.setDepths (amount, grainNumber);
        windowBank.setDepths (amount, grainNumber);
    }
}

void SynthVoice::setDispersionModFrequency (float hertz)
{
    dispersionLfoFrequency = hertz;
    dispersionLfo.setFrequency (hertz);
}

void SynthVoice::setDispersionModWaveform (int waveform) noexcept
{
    dispersionLfoWaveform = waveform;
    dispersionLfo.setWaveform (waveform);
}

void SynthVoice::setPositionModAmount (double amount) noexcept
{
    if (positionLfo.getFrequency() != 0.0)
    {
        positionModAmount = amount;
        updatePositionDepth();
    }
}

void SynthVoice::setPositionModFrequency (float hertz)
{
    positionLfoFrequency = hertz;
    positionLfo.setFrequency (hertz);
}

void SynthVoice::setPositionModWaveform (int waveform) noexcept
{
    positionLfoWaveform = waveform;
    positionLfo.setWaveform (waveform);
}

void SynthVoice::setSpread (double newSpread) noexcept
{
    spread = newSpread;
    spreadSmoother.setTargetValue (newSpread);
}

void SynthVoice::setStartCut (double cut) noexcept
{
    startCut = cut;
    startCutSmoother.setTargetValue (cut);
    updatePositionDepth();
    setSpeed (speed);
}

void SynthVoice::setEndCut (double cut) noexcept
{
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
    positionLfo.setRandomSeed (seed);
    dispersionLfo.setRandomSeed (seed + 1);
}

void SynthVoice::resetPhases() noexcept
{
    rampBank.resetPhases();
    windowBank.resetPhases();
    positionLfo.resetPhase();
    dispersionLfo.resetPhase();
}

//==============================================================================
void SynthVoice::startNote (int midiNoteNumber, float noteVelocity, juce::SynthesiserSound*, int)
{
    envelope.noteOn();

    velocity = noteVelocity;
    note = midiNoteNumber;
    updateNoteFrequency();

    // Every note starts its grains at the top of their ramps.
    rampBank.resetPhases();
    windowBank.resetPhases();

    if (keySync)
    {
        positionLfo.resetPhase();
        dispersionLfo.resetPhase();
    }

    rampBank.setFrequency (noteFrequency);
    windowBank.setFrequency (noteFrequency);
}

void SynthVoice::updateNoteFrequency()
{
    noteFrequency = (float) (440.0 * std::pow (2.0, (note + transpose - 69) / 12.0));
    period = sampleRate / noteFrequency;
}

void SynthVoice::stopNote (float, bool allowTailOff)
{
    envelope.noteOff();

    if (! allowTailOff || ! envelope.isActive())
        clearCurrentNote();
}

//==============================================================================
void SynthVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    // The work buffers hold one prepared block; a longer call runs in slices of it.
    const auto sliceLength = voiceBuffer.getNumSamples();
    if (sliceLength == 0)
        return;

    for (int done = 0; done < numSamples; done += sliceLength)
        renderSlice (outputBuffer, startSample + done, juce::jmin (sliceLength, numSamples - done));
}

void SynthVoice::renderSlice (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    const auto sampleLength = sample != nullptr && sample->getNumChannels() > 0 ? sample->getNumSamples() : 0;

    // An idle voice runs on as if it played, since its LFOs, glides, envelope and
    // interpolators carry into its next note, but leaves out what only its sound
    // needs: the windows and the mix into its buffer.
    const auto active = isVoiceActive();

    positionLfo.process (positionLfoBuffer, numSamples, nullptr);
    dispersionLfo.process (dispersionLfoBuffer, numSamples, nullptr);
    if (dispersionLfoWaveform > 1)
        dispersionLfo.smooth (dispersionLfoBuffer, numSamples);

    // Grains beyond the grain number are not heard; their oscillators only move on.
    const auto* dispersionMovement = dispersionLfoBuffer.getReadPointer (0);
    rampBank.process (positions, numSamples, dispersionMovement, grainNumber);
    windowBank.process (windows, numSamples, dispersionMovement, active ? grainNumber : 0);

    computeReadPositions (sampleLength, numSamples);

    grainGain = grainNumber >= 2 ? std::sqrt (2.0f / (float) grainNumber) : 1.0f;
    if (active)
        voiceBuffer.clear (0, numSamples);
    if (sampleLength > 0)
    {
        if (active)
            renderGrains<true> (sampleLength, numSamples);
        else
            renderGrains<false> (sampleLength, numSamples);
    }

    // A new transposition retunes the grains from the next block on, without
    // restarting them.
    if (transpose != appliedTranspose)
    {
        updateNoteFrequency();
        rampBank.setFrequency (noteFrequency);
        windowBank.setFrequency (noteFrequency);
        appliedTranspose = transpose;
    }

    if (! active)
    {
        // A note cut short without its tail leaves its envelope releasing.
        if (envelope.isActive())
            for (int i = 0; i < numSamples; ++i)
                envelope.getNextSample();
        if (gainSmoother.isSmoothing())
            for (int i = 0; i < numSamples; ++i)
                gainSmoother.getNextValue();
        return;
    }

    envelope.applyEnvelopeToBuffer (voiceBuffer, 0, numSamples);
    gainSmoother.applyGain (voiceBuffer, numSamples);

    for (int ch = 0; ch < juce::jmin (outputBuffer.getNumChannels(), voiceBuffer.getNumChannels()); ++ch)
        outputBuffer.addFrom (ch, startSample, voiceBuffer, ch, 0, numSamples);

    if (! envelope.isActive())
        clearCurrentNote();
}

// Turns each grain's ramp (−1 to 1 over one period) into a read position in samples:
// the grain's base point in the cut region plus the ramp, scaled by the speed, plus
// the position LFO's excursion.
void SynthVoice::computeReadPositions (int sampleLength, int numSamples) noexcept
{
    const auto length = (double) sampleLength;
    const auto halfPeriod = period * 0.5;
    const auto inverseGrains = 1.0 / grainNumber;
    auto* const* ramps = positions.getArrayOfWritePointers();

    const auto* movement = positionLfoBuffer.getReadPointer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = speedSmoother.getNextValue();
        const auto p = positionSmoother.getNextValue();
        const auto s = spreadSmoother.getNextValue();
        const auto start = startCutSmoother.getNextValue();
        const auto end = endCutSmoother.getNextValue();

        const auto width = std::abs (start - end);
        const auto lower = std::min (start, end);

        // The LFO's excursion: 0 to the depth, in samples.
        const auto excursion = length * ((movement[i] + 1.0) * 0.5 * positionDepthSmoother.getNextValue());

        for (int k = 0; k < grainNumber; ++k)
        {
            const auto base = ((double) k * s * inverseGrains + p) * width + lower;
            const auto ramp = (ramps[k][i] + 1.0) * halfPeriod;
            ramps[k][i] = length * base + v * ramp + excursion;
        }
    }
}

template <bool intoBuffer> void SynthVoice::renderGrains (int sampleLength, int numSamples) noexcept
{
    const auto length = (juce::int64) sampleLength;
    const auto a = (juce::int64) std::trunc ((double) sampleLength * startCut);
    const auto b = (juce::int64) std::trunc ((double) sampleLength * endCut);
    const auto lower = (double) std::min (a, b);
    const auto width = (double) std::abs (b - a);

    const auto lastSampleChannel = sample->getNumChannels() - 1;
    const float* source[2] = { sample->getReadPointer (0), sample->getReadPointer (juce::jmin (1, lastSampleChannel)) };
    auto* const* out = voiceBuffer.getArrayOfWritePointers();

    for (int g = 0; g < grainNumber; ++g)
    {
        const auto* readPositions = positions.getReadPointer (g);
        const auto* window = windows.getReadPointer (g);
        auto& state = interpolatorStates[g];
        double x = 0.0;

        for (int j = 0; j < numSamples; ++j)
        {
            x = a == b ? (double) a : lower + wrap (readPositions[j] - lower, width);
            const auto whole = std::trunc (x);
            const auto index = wrapIndex ((juce::int64) whole, length);
            const auto next = index + 1 < length ? index + 1 : 0;
            const auto fraction = (float) (x - whole);
            const auto weight = fraction / (2.0f - fraction);

            for (int c = 0; c < 2; ++c)
            {
                const auto y = source[c][index] + weight * (source[c][next] - state[c]);
                state[c] = y;
                if constexpr (intoBuffer)
                    out[c][j] += y * (velocity * (float) window[j] * grainGain);
            }
        }

        if (numSamples > 0)
        {
            const auto whole = std::trunc (x);
            grainReadPositions[g] =
                (float) (((double) wrapIndex ((juce::int64) whole, length) + (x - whole)) / (double) length);
        }
    }
}
