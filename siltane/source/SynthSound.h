#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The instrument's one sound: every note on every channel plays the loaded sample.
class SynthSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};
