#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// One message manager for the whole run, so editors can be created and
// attachments can deliver their asynchronous updates.
int main (int argc, char** argv)
{
    // Editors render off-screen and need no display. With DISPLAY unset the
    // framework would try ":0", which may be some other process's short-lived server;
    // name one that cannot exist, so every run is headless alike.
    ::setenv ("DISPLAY", ":no-display", 0);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceGui;
    return RUN_ALL_TESTS();
}
