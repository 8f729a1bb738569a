#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shades a part of the waveform that lies outside the cut region. The editor moves
// and sizes the two bars whenever a cut changes; they take no mouse input, so the
// cut sliders above them and the display below stay reachable.
class CutBar : public juce::Component
{
public:
    CutBar();

    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 shade = 0x5f000000;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CutBar)
};
