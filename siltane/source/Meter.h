#pragma once

#include <atomic>
#include <juce_gui_basics/juce_gui_basics.h>

// The grain markers over the waveform: one thin line for every grain of every
// playing voice, at the grain's read position across the width. The table points
// at the processor's grain positions, which the audio thread rewrites every block;
// the meter repaints every 40 ms and so shows them at most one block late. A
// position of -1 (no grain) lands left of the component and draws nothing.
class Meter : public juce::Component, private juce::Timer
{
public:
    static constexpr int numVoices = 10;
    static constexpr int numGrains = 7;
    static constexpr int refreshMilliseconds = 40;
    static constexpr juce::uint32 markerColour = 0xff493e24;

    Meter();
    ~Meter() override;

    void setPosition (int voice, int grain, const std::atomic<float>* position) noexcept;
    void paint (juce::Graphics& g) override;

    bool isRefreshing() const noexcept { return isTimerRunning() && getTimerInterval() == refreshMilliseconds; }

private:
    void timerCallback() override { repaint(); }

    const std::atomic<float>* positions[numVoices][numGrains] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
};
