// The entry point of every application's LV2 build, around the framework's own.
//
// The description marks side-chain ports lv2:connectionOptional
// (cmake/Lv2SideChainPorts.cmake), so a host may connect nothing to them; the
// framework's wrapper copies every audio input into its buffer without looking and
// would read from a null pointer. Here an audio input connected to nothing reads
// silence: a buffer of zeros at least as long as the longest block any instance was
// promised. Everything else goes to the framework's descriptor unchanged, and the
// instance handle stays the framework's (its editor reaches the instance through it).

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// The framework's entry point: its wrapper is compiled with lv2_descriptor renamed.
extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
const LV2_Descriptor* framework = nullptr;

// The wrapper numbers its ports audio inputs first, then audio outputs, then the
// rest; the number of audio inputs is the processor's input channel count as the
// wrapper lays it out (every bus on).
std::atomic<uint32_t> audioInputs { 0 };

uint32_t countAudioInputs()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->enableAllBuses();
    return (uint32_t) processor->getTotalNumInputChannels();
}

// Zeros for unconnected inputs. It only grows; a longer one replaces it for later
// connections while instances connected earlier keep reading the one they were
// given, which stays alive with the library.
std::mutex silenceLock;
std::vector<std::unique_ptr<float[]>> silenceBuffers;
std::atomic<const float*> silence { nullptr };
std::size_t silenceLength = 0;

void provideSilence (std::size_t length)
{
    const std::lock_guard<std::mutex> lock (silenceLock);
    if (length <= silenceLength)
        return;

    silenceBuffers.emplace_back (new float[length]());
    silence.store (silenceBuffers.back().get());
    silenceLength = length;
}

// The longest block the host promises, from the options feature (the wrapper
// refuses to run without it).
std::size_t maxBlockLength (const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> ((*f)->data);
        else if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*> ((*f)->data);
    }
    if (map == nullptr || options == nullptr)
        return 0;

    const auto key = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->key == key && o->type == intType && o->size == sizeof (int32_t) && o->value != nullptr)
            return (std::size_t) std::max (0, *static_cast<const int32_t*> (o->value));
    return 0;
}

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                        const LV2_Feature* const* features)
{
    auto* handle = framework->instantiate (descriptor, sampleRate, bundlePath, features);
    if (handle == nullptr)
        return nullptr;

    // After the framework's instantiation, so the framework is set up for a processor.
    static const auto inputs = countAudioInputs();
    audioInputs.store (inputs);
    provideSilence (maxBlockLength (features));
    return handle;
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    if (data == nullptr && port < audioInputs.load())
        data = const_cast<float*> (silence.load());
    framework->connect_port (instance, port, data);
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor* const wrapped = []() -> const LV2_Descriptor*
    {
        framework = juce_lv2_descriptor (0);
        if (framework == nullptr)
            return nullptr;
        static LV2_Descriptor descriptor = *framework;
        descriptor.instantiate = instantiate;
        descriptor.connect_port = connectPort;
        return &descriptor;
    }();

    return index == 0 ? wrapped : nullptr;
}
