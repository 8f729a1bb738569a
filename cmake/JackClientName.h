#pragma once

// The JUCE modules are compiled once for every application, so the JACK client
// cannot be named from JucePlugin_Name at compile time. Name it after the running
// application instead, which for a standalone plug-in is the product name.
#define JUCE_JACK_CLIENT_NAME                                                                                          \
    (::juce::JUCEApplicationBase::getInstance() != nullptr                                                             \
         ? ::juce::JUCEApplicationBase::getInstance()->getApplicationName().toRawUTF8()                                \
         : "JUCEJack")
