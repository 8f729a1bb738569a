#pragma once

#include <SingleProgramProcessor.h>

namespace suite::testing
{
// A processor that makes no sound and keeps no state: what a test of the editors'
// shared handling gives the framework's editor classes to belong to.
class SilentProcessor : public suite::SingleProgramProcessor
{
public:
    const juce::String getName() const override { return "Silent"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace suite::testing
