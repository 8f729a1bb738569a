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

#include "Lv2TestHost.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <random>
#include <string>
#include <vector>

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
            host.setParameter (setting.substr (0, equals),
                               std::stof (setting.substr (equals + 1)));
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
