#pragma once

// Force-included into the framework's audio-device code (cmake/SuiteJuce.cmake), where
// its JACK device names its client with JUCE_JACK_CLIENT_NAME.
//
// The JUCE modules are compiled once for every application, so the client cannot be
// named from JucePlugin_Name at compile time: it is named after the running
// application instead, which for a standalone plug-in is the product name.
//
// The macro is evaluated inside the device's constructor, the one place where the
// device's `client` member can be reached, and the framework offers no other way to
// it. There the device also leaves where it keeps its client, so a standalone
// application can add its MIDI input port to that same client (JackMidiInput.h).

#include <jack/types.h>
#include <type_traits>

namespace juce
{
class AudioIODevice;
}

namespace suite::jack_device
{
void rememberClient (const juce::AudioIODevice* device, jack_client_t* const* client);

// The JACK client of a framework JACK device made in this process, or nullptr: for a
// device of another type, or once the server has shut the client down. Message thread.
jack_client_t* clientOf (const juce::AudioIODevice& device);

// Called with the object naming a client: a device, or the device type looking for
// other clients' ports with a temporary client of its own, which is not remembered.
template <typename Owner> void remember (Owner* owner, jack_client_t* const* client)
{
    if constexpr (std::is_base_of_v<juce::AudioIODevice, Owner>)
        rememberClient (owner, client);
}
} // namespace suite::jack_device

#define JUCE_JACK_CLIENT_NAME                                                                                          \
    (::suite::jack_device::remember (this, &client),                                                                   \
     ::juce::JUCEApplicationBase::getInstance() != nullptr                                                             \
         ? ::juce::JUCEApplicationBase::getInstance()->getApplicationName().toRawUTF8()                                \
         : "JUCEJack")
