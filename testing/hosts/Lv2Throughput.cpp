// Runs an LV2 plug-in through the suite's lilv host for a number of blocks, to be
// measured from outside (scripts/bench.sh --lv2 counts its instructions): what a
// host pays for the plug-in, its wrapper included.
//
//   SuiteLv2Throughput <lv2 path> <plug-in URI> <blocks> [<parameter id>=<value>...]
//
// 48 kHz, blocks of noise on every audio input, 256 frames long unless
// SUITE_LV2_BLOCK gives another length (the host promises that length, too).
// Works for any plug-in the host can load, the suite's or another's. With
// SUITE_LV2_TIME set, it also prints the wall-clock nanoseconds per frame of the
// run calls (the fastest of ten rounds of the blocks given, after one round to warm up).
//
// Before the first block, the plug-in can be given a state, so it runs as it would
// with a sound loaded or a preset chosen (what the host then sets on the command line
// comes after it):
//   SUITE_LV2_PRESET=<preset URI>   one of the plug-in's presets, as a host loads it
//   SUITE_LV2_STATE=<file>          properties restored through its state interface,
//                                   one a line: <key URI> <atom type URI> <value>;
//                                   a String or Path takes the rest of the line, an
//                                   Int, Long, Float, Double or Bool a number
//   SUITE_LV2_JUCE_STATE=<file>     a suite plug-in's own state, what it saves (a
//                                   Siltane preset file is one), restored as the
//                                   suite's LV2 client keeps it
// and SUITE_LV2_PRINT_STATE set prints, on the error stream, what the plug-in then
// saves (the keys a state file can give it, among them).

#include "Lv2TestHost.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using State = suite::hosts::Lv2TestHost::State;

// Flags every property read here carries: plain data, valid on any machine.
constexpr std::uint32_t podAndPortable = 1 | 2;

template <typename Value> std::vector<char> bytesOf (Value value)
{
    std::vector<char> bytes (sizeof value);
    std::memcpy (bytes.data(), &value, sizeof value);
    return bytes;
}

State readStateFile (const std::string& path)
{
    std::ifstream file (path);
    if (! file)
        throw std::runtime_error ("cannot read the state file " + path);

    const std::string atom = "http://lv2plug.in/ns/ext/atom#";
    State state;
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string key, type;
        fields >> key >> type;
        std::string value;
        std::getline (fields >> std::ws, value);
        if (key.empty() || type.empty())
            throw std::runtime_error ("not <key URI> <atom type URI> <value>: " + line);

        suite::hosts::Lv2TestHost::StateValue property;
        property.type = type;
        property.flags = podAndPortable;
        if (type == atom + "String" || type == atom + "Path" || type == atom + "URI")
            property.data.assign (value.c_str(), value.c_str() + value.size() + 1);
        else if (type == atom + "Int" || type == atom + "Bool")
            property.data = bytesOf ((std::int32_t) std::stol (value));
        else if (type == atom + "Long")
            property.data = bytesOf ((std::int64_t) std::stoll (value));
        else if (type == atom + "Float")
            property.data = bytesOf (std::stof (value));
        else if (type == atom + "Double")
            property.data = bytesOf (std::stod (value));
        else
            throw std::runtime_error ("a type this host cannot write: " + type);
        state[key] = property;
    }
    return state;
}

// The suite's LV2 client keeps the plug-in's state as the framework's base-64 text of
// it, under <plug-in URI>:StateString.
State juceStateFrom (const std::string& path, const std::string& pluginUri)
{
    juce::MemoryBlock blob;
    if (! juce::File (juce::String (path)).loadFileAsData (blob))
        throw std::runtime_error ("cannot read the state file " + path);

    const auto text = blob.toBase64Encoding();
    suite::hosts::Lv2TestHost::StateValue property;
    property.type = "http://lv2plug.in/ns/ext/atom#String";
    property.data.assign (text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() + 1);
    property.flags = podAndPortable;
    return { { pluginUri + ":StateString", property } };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: " << argv[0] << " <lv2 path> <plug-in URI> <blocks> [<parameter id>=<value>...]\n";
        return 2;
    }

    try
    {
        int blockSize = 256;
        if (const auto* given = std::getenv ("SUITE_LV2_BLOCK"))
            blockSize = std::max (1, std::atoi (given));
        suite::hosts::Lv2TestHost::Options options;
        options.lv2Path = argv[1];
        options.pluginUri = argv[2];
        options.sampleRate = 48000.0;
        options.maxBlockSize = blockSize;
        options.countCalls = false;
        suite::hosts::Lv2TestHost host (options);

        if (const auto* preset = std::getenv ("SUITE_LV2_PRESET"))
            host.loadPreset (preset);
        if (const auto* file = std::getenv ("SUITE_LV2_STATE"))
            host.restoreState (readStateFile (file));
        if (const auto* file = std::getenv ("SUITE_LV2_JUCE_STATE"))
            host.restoreState (juceStateFrom (file, options.pluginUri));
        if (std::getenv ("SUITE_LV2_PRINT_STATE") != nullptr)
            for (const auto& [key, value] : host.saveState())
                std::cerr << key << " " << value.type << " " << value.data.size() << " bytes\n";

        const auto blocks = std::atoi (argv[3]);
        for (int a = 4; a < argc; ++a)
        {
            const std::string setting (argv[a]);
            const auto equals = setting.find ('=');
            if (equals == std::string::npos)
            {
                std::cerr << "not <parameter id>=<value>: " << setting << "\n";
                return 2;
            }
            host.setParameter (setting.substr (0, equals), std::stof (setting.substr (equals + 1)));
        }

        std::minstd_rand random (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        std::vector<std::vector<float>> inputs ((size_t) host.getNumAudioInputs(), std::vector<float> (blockSize));
        std::vector<std::vector<float>> outputs ((size_t) host.getNumAudioOutputs(), std::vector<float> (blockSize));
        std::vector<const float*> in;
        std::vector<float*> out;
        for (auto& channel : inputs)
        {
            for (auto& sample : channel)
                sample = noise (random);
            in.push_back (channel.data());
        }
        for (auto& channel : outputs)
            out.push_back (channel.data());

        if (std::getenv ("SUITE_LV2_TIME") == nullptr)
        {
            for (int b = 0; b < blocks; ++b)
                host.run (in.data(), out.data(), blockSize);
            return 0;
        }

        double fastest = 0.0;
        for (int round = 0; round <= 10; ++round)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; b < blocks; ++b)
                host.run (in.data(), out.data(), blockSize);
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            const auto perFrame = took.count() / ((double) blocks * blockSize);
            if (round == 1 || (round > 1 && perFrame < fastest))
                fastest = perFrame;
        }
        std::cout << fastest << "\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
