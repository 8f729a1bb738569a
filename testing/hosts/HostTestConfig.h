#pragma once

#include "BuiltProducts.h"
#include "HostScenario.h"
#include "StandaloneSession.h"

#include "Vst3TestHost.h"
#include <functional>
#include <vector>

// What suite_add_host_tests() tells an application's host tests about its build.
#if ! defined(SUITE_HOST_PRODUCT)
#error "Build host tests with suite_add_host_tests()"
#endif

namespace suite::hosts
{
// The built LV2 bundle, found on an LV2 path holding only the build's LV2 folder.
inline Lv2Plugin builtLv2Plugin()
{
    const std::string bundle = built::lv2Bundle;
    return { bundle.substr (0, bundle.find_last_of ('/')), JucePlugin_LV2URI };
}

// The built .vst3 bundle loaded in the framework's VST3 hosting.
inline std::unique_ptr<juce::AudioPluginInstance> builtVst3 (double sampleRate, int blockSize)
{
    return loadVst3 (built::vst3Bundle, sampleRate, blockSize);
}

// A standalone session for the built application with no state of its own, as on
// its first start in a new home folder.
inline StandaloneOptions builtStandalone()
{
    StandaloneOptions options;
    options.executable = built::standalone;
    options.product = SUITE_HOST_PRODUCT;
    return options;
}

// A standalone session for the built application with the given state.
inline StandaloneOptions builtStandalone (const juce::MemoryBlock& state)
{
    auto options = builtStandalone();
    options.state = state;
    return options;
}

// States the VST3 cases also play, besides the defaults and random parameters: an
// application whose sound needs more than its parameters (a sample file named in
// its state) registers one from its host tests with a static
//     const suite::hosts::Vst3State withSample { "with its sample", [] { return ...; } };
// The state is made when the cases run.
struct Vst3State
{
    Vst3State (const char* name, std::function<juce::MemoryBlock()> make)
    {
        all().push_back ({ name, std::move (make) });
    }

    struct Entry
    {
        const char* name;
        std::function<juce::MemoryBlock()> make;
    };

    static std::vector<Entry>& all()
    {
        static std::vector<Entry> entries;
        return entries;
    }
};
} // namespace suite::hosts
