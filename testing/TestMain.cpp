#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// One message manager for the whole run, so editors can be created and
// attachments can deliver their asynchronous updates.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceGui;
    return RUN_ALL_TESTS();
}
