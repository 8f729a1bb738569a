/*
 * Tints its whole bounds with translucent black; clicks pass straight through.
 */
#include "CutBar.h"

CutBar::CutBar()
{
    setInterceptsMouseClicks (false, false);
}

void CutBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (shade));
}
