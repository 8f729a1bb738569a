#include "JackDeviceClient.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <mutex>
#include <utility>
#include <vector>

namespace suite::jack_device
{
namespace
{
// Where each device constructed so far keeps its client. An entry outlives its device;
// a later device at the same address replaces it in its own constructor, so an entry
// is only read for a live JACK device.
std::mutex lock;
std::vector<std::pair<const juce::AudioIODevice*, jack_client_t* const*>> clients;
} // namespace

void rememberClient (const juce::AudioIODevice* device, jack_client_t* const* client)
{
    const std::lock_guard<std::mutex> guard (lock);
    for (auto& entry : clients)
    {
        if (entry.first == device)
        {
            entry.second = client;
            return;
        }
    }
    clients.emplace_back (device, client);
}

jack_client_t* clientOf (const juce::AudioIODevice& device)
{
    if (device.getTypeName() != "JACK")
        return nullptr;

    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& entry : clients)
        if (entry.first == &device)
            return *entry.second;
    return nullptr;
}
} // namespace suite::jack_device
