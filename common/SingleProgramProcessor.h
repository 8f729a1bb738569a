#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace suite
{
// What every processor of the suite is to a host beside its sound: one program, the
// factory presets being the hosts' own lists of states, and an editor.
class SingleProgramProcessor : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::AudioProcessor;

    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
};
} // namespace suite
