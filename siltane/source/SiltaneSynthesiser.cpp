#include "SiltaneSynthesiser.h"

#include "SynthVoice.h"

#include <algorithm>

juce::SynthesiserVoice* SiltaneSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int,
                                                              int midiNoteNumber) const
{
    std::array<juce::SynthesiserVoice*, maxVoices> candidates {};
    size_t count = 0;
    juce::SynthesiserVoice* lowest = nullptr;
    juce::SynthesiserVoice* highest = nullptr;

    for (auto* voice : voices)
    {
        if (count == candidates.size() || ! voice->canPlaySound (soundToPlay))
            continue;

        candidates[count++] = voice;

        // Released notes are fair game; held ones at either end of the chord are kept.
        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();
            if (lowest == nullptr || note < lowest->getCurrentlyPlayingNote())
                lowest = voice;
            if (highest == nullptr || note > highest->getCurrentlyPlayingNote())
                highest = voice;
        }
    }

    if (count == 0)
        return nullptr;

    std::sort (candidates.begin(), candidates.begin() + (std::ptrdiff_t) count,
               [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b)
               { return a->wasStartedBefore (*b); });

    // A single held note is the lowest; it is not protected twice.
    if (highest == lowest)
        highest = nullptr;

    const auto unprotected = [&] (const juce::SynthesiserVoice* voice) { return voice != lowest && voice != highest; };
    const auto first = [&] (auto&& accept) -> juce::SynthesiserVoice*
    {
        for (size_t i = 0; i < count; ++i)
            if (accept (candidates[i]))
                return candidates[i];
        return nullptr;
    };

    if (auto* voice = first ([&] (auto* v) { return v->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return voice;
    if (auto* voice = first ([&] (auto* v) { return unprotected (v) && v->isPlayingButReleased(); }))
        return voice;
    if (auto* voice = first ([&] (auto* v) { return unprotected (v) && ! v->isKeyDown(); }))
        return voice;
    if (auto* voice = first (unprotected))
        return voice;

    // Only the two protected notes are left: the bass note is kept.
    return highest != nullptr ? highest : lowest;
}

SiltaneSynthesiser::~SiltaneSynthesiser()
{
    // The voices go after this class's members, the clock among them.
    for (auto* each : voices)
        if (auto* voice = dynamic_cast<SynthVoice*> (each))
            voice->restOn (nullptr);
}

bool SiltaneSynthesiser::restThrough (int numSamples) noexcept
{
    if (numOwnVoices == 0 || numOwnVoices != voices.size() || voicesSeen != voices.size() ||
        firstVoiceSeen != voices.getFirst() || restClock.resting != numOwnVoices)
        return false;

    moveRestClockOn (numSamples);
    return true;
}

void SiltaneSynthesiser::moveRestClockOn (int numSamples) noexcept
{
    restClock.now += numSamples;
    restedSinceCatchUp += numSamples;
    if (restedSinceCatchUp >= SynthVoice::longestRest)
    {
        for (int v = 0; v < numOwnVoices; ++v)
            ownVoices[(size_t) v]->catchUp();
        restedSinceCatchUp = 0;
    }
    everyVoiceRested = true;
}

void SiltaneSynthesiser::renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples)
{
    // Filled as far as counted; clearing them costs more than a resting voice.
    std::array<const SynthVoice*, maxVoices> leaders;
    size_t numLeaders = 0;
    std::array<PhaseOscillator*, maxVoices> held;
    size_t numHeld = 0;
    std::array<const SynthVoice*, maxVoices> heardLeaders;
    size_t numHeardLeaders = 0;

    // Voices are added before playing starts; should the list change, it is read again.
    if (voicesSeen != voices.size() || firstVoiceSeen != voices.getFirst())
    {
        numOwnVoices = 0;
        for (auto* each : voices)
            if (auto* voice = dynamic_cast<SynthVoice*> (each); voice != nullptr && numOwnVoices < maxVoices)
                ownVoices[(size_t) numOwnVoices++] = voice;
        voicesSeen = voices.size();
        firstVoiceSeen = voices.getFirst();
        for (int v = 0; v < numOwnVoices; ++v)
            ownVoices[(size_t) v]->restOn (&restClock);
    }

    const auto allOurs = numOwnVoices == voices.size();
    if (allOurs && restClock.resting == numOwnVoices)
    {
        moveRestClockOn (numSamples);
        return;
    }

    // With every voice ours, a resting one's render, which only counts the samples,
    // comes first; the others render after, in the framework's order.
    std::array<SynthVoice*, maxVoices> awake;
    size_t numAwake = 0;

    for (int v = 0; v < numOwnVoices; ++v)
    {
        auto* voice = ownVoices[(size_t) v];

        // A resting voice's movements are neither smoothed nor led nor shared.
        if (voice->isResting())
        {
            if (allOurs)
                voice->render (outputAudio, startSample, numSamples);
            continue;
        }
        awake[numAwake++] = voice;
        voice->followDispersionMovementOf (nullptr);
        voice->shareMovementsOf (nullptr);
        if (voice->isVoiceActive())
        {
            // Heard voices whose movements run in step (free-running ones, or notes
            // that started together) work them out once, in the first of them; a
            // render in slices keeps only its last one's.
            if (numSamples > voice->getPreparedBlockSize())
                continue;
            const SynthVoice* leader = nullptr;
            for (size_t i = 0; i < numHeardLeaders && leader == nullptr; ++i)
                if (voice->sharesMovementsWith (*heardLeaders[i]))
                    leader = heardLeaders[i];
            if (leader != nullptr)
                voice->shareMovementsOf (leader);
            else
                heardLeaders[numHeardLeaders++] = voice;
            continue;
        }
        // Of the unheard voices' movements, only a smoothed one is led, followed or
        // handed over.
        if (! voice->smoothsDispersionMovement())
            continue;

        const SynthVoice* leader = nullptr;
        for (size_t i = 0; i < numLeaders && leader == nullptr; ++i)
            if (voice->dispersionMovesInStepWith (*leaders[i]))
                leader = leaders[i];

        if (leader != nullptr)
            voice->followDispersionMovementOf (leader);
        else if (numLeaders < leaders.size())
            leaders[numLeaders++] = voice;

        if (leader == nullptr && numHeld < held.size())
            if (auto* movement = voice->handOverHeldDispersionMovement())
                held[numHeld++] = movement;
    }

    // Sample and hold draws from each voice's own generator, so no two share a
    // movement; their smoothing filters run side by side instead.
    if (numHeld > 0)
        PhaseOscillator::advanceHeldTogether (held.data(), (int) numHeld, numSamples);

    if (! allOurs)
    {
        everyVoiceRested = false;
        juce::Synthesiser::renderVoices (outputAudio, startSample, numSamples);
        return;
    }
    auto resting = true;
    for (size_t v = 0; v < numAwake; ++v)
    {
        awake[v]->render (outputAudio, startSample, numSamples);
        resting = resting && awake[v]->isResting();
    }
    everyVoiceRested = resting;
}
