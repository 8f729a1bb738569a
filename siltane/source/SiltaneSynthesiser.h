#pragma once

#include "SynthVoice.h"

#include <array>
#include <juce_audio_basics/juce_audio_basics.h>

// The framework's synthesiser with a voice-stealing choice that allocates nothing:
// the framework's own frees and regrows a list of candidates every time a note
// needs a voice that is busy, which would allocate on the audio thread whenever more
// than ten notes sound.
//
// The choice is the usual one: the oldest voice already playing the new note;
// otherwise the oldest released voice; otherwise the oldest one no key holds;
// otherwise the oldest one; sparing, while others remain, the lowest and the highest
// notes still held.
class SiltaneSynthesiser : public juce::Synthesiser
{
public:
    static constexpr int maxVoices = 16;

    ~SiltaneSynthesiser() override;

    // Held while it renders a block and while notes come and go.
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    // Whether every voice rested at the end of the last render.
    bool didEveryVoiceRest() const noexcept { return everyVoiceRested; }

    // Where every voice rests and no note comes, a block only moves their clock on,
    // as rendering it would: true when it did.
    bool restThrough (int numSamples) noexcept;

protected:
    // Unheard voices whose smoothed dispersion movement stands exactly where an
    // earlier unheard voice's does (they all do, until key sync restarts some) follow
    // that voice's instead of filtering the same values again.
    void renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

private:
    // The voices that are ours, found once for the voices in place: a cast per voice
    // and block costs more than an idle voice's own work.
    std::array<SynthVoice*, maxVoices> ownVoices {};
    int numOwnVoices = 0;
    int voicesSeen = -1;
    const juce::SynthesiserVoice* firstVoiceSeen = nullptr;
    bool everyVoiceRested = false;
    // While every voice rests, a render only moves this clock on.
    SynthVoice::RestClock restClock;
    juce::int64 restedSinceCatchUp = 0;
    void moveRestClockOn (int numSamples) noexcept;
};
