// SPDX-License-Identifier: AGPL-3.0-or-later
// KRONVALD against peer compressors, all as LV2 plug-ins loaded through lilv and fed the same
// 60 s of the demo loop (48 kHz stereo, blocks of 512 unless told). Runs are interleaved so that a
// noisy machine slows every plug-in alike; each figure is the best of the repetitions, the run
// the rest of the machine disturbed least.
//
// kronvald-peerbench [--repetitions N] [--seconds S] [--block N]   (LV2_PATH must reach every plug-in)
#include "DemoLoop.h"
#include "plugin/ParameterIds.h"
#include "dsp/Dynamics.h"
#include "Lv2Host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
std::uint32_t blockSize = 512;

struct Contender
{
    std::string name, uri;
    double mix = -1.0; // < 0: the plug-in's own defaults
    std::vector<double> nsPerFrame;
};

double best (const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element (v.begin(), v.end());
}

double runOnce (const kronvald::lv2::World& world, Contender& c, const juce::AudioBuffer<float>& loop, std::string& error)
{
    auto plugin = kronvald::lv2::Plugin::create (world, c.uri, rate, blockSize, error);
    if (plugin == nullptr)
        return -1.0;
    if (c.mix >= 0.0)
        if (error = plugin->setParameter (kronvald::ids::drywet, c.mix); ! error.empty())
            return -1.0;

    const int frames = loop.getNumSamples() - loop.getNumSamples() % (int) blockSize;
    std::vector<float> outL (blockSize), outR (blockSize);
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos < frames; pos += (int) blockSize)
    {
        const float* inputs[] = { loop.getReadPointer (0, pos), loop.getReadPointer (1, pos) };
        float* outputs[] = { outL.data(), outR.data() };
        plugin->run (inputs, outputs, blockSize);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano> (end - start).count() / frames;
}

double floorOnce (const juce::AudioBuffer<float>& loop)
{
    const float* left = loop.getReadPointer (0);
    const int frames = loop.getNumSamples();
    volatile float sink = 0.0f;
    float acc = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        acc += kronvald::dynamics::exp10 (::log10f (std::abs (left[i]) + 1e-9f) * -kronvald::dynamics::decadesPerDecibel);
    const auto end = std::chrono::steady_clock::now();
    sink = acc;
    (void) sink;
    return std::chrono::duration<double, std::nano> (end - start).count() / frames;
}
} // namespace

int main (int argc, char* argv[])
{
    int repetitions = 7;
    double seconds = 60.0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string arg = argv[i];
        if (arg == "--repetitions")
            repetitions = std::max (1, std::atoi (argv[i + 1]));
        else if (arg == "--seconds")
            seconds = std::max (1.0, std::atof (argv[i + 1]));
        else if (arg == "--block")
            blockSize = (std::uint32_t) std::clamp (std::atoi (argv[i + 1]), 1, 8192);
    }

    const auto loop = kronvald::demo::makeLoop (rate, seconds);
    const kronvald::lv2::World world;
    std::vector<Contender> contenders {
        { "KRONVALD mix 0", "https://kronvald.audio/plugins/kronvald", 0.0, {} },
        { "KRONVALD mix 50", "https://kronvald.audio/plugins/kronvald", 50.0, {} },
        { "KRONVALD mix 100", "https://kronvald.audio/plugins/kronvald", 100.0, {} },
        { "Ardour a-comp (stereo)", "urn:ardour:a-comp#stereo", -1.0, {} },
        { "x42 dynamic range compressor (darc)", "http://gareus.org/oss/lv2/darc#stereo", -1.0, {} },
        { "LSP compressor stereo", "http://lsp-plug.in/plugins/lv2/compressor_stereo", -1.0, {} },
        { "Calf compressor", "http://calf.sourceforge.net/plugins/Compressor", -1.0, {} },
    };
    std::vector<double> floors;

    for (int r = 0; r < repetitions; ++r)
    {
        floors.push_back (floorOnce (loop));
        for (auto& c : contenders)
        {
            std::string error;
            const double ns = runOnce (world, c, loop, error);
            if (ns < 0.0)
            {
                std::fprintf (stderr, "%s: %s\n", c.name.c_str(), error.c_str());
                return 1;
            }
            c.nsPerFrame.push_back (ns);
        }
    }

    const double ours[] = { best (contenders[0].nsPerFrame), best (contenders[1].nsPerFrame), best (contenders[2].nsPerFrame) };
    const double floorNs = best (floors);
    std::printf ("%.0f s of the demo loop, 48 kHz stereo, block %u, best of %d interleaved runs\n\n", seconds, blockSize, repetitions);
    std::printf ("| plug-in | ns per stereo frame | real-time factor | / ours at mix 0 | / ours at mix 50 | / ours at mix 100 |\n");
    std::printf ("|---|---:|---:|---:|---:|---:|\n");
    for (const auto& c : contenders)
    {
        const double ns = best (c.nsPerFrame);
        std::printf ("| %s | %.2f | %.0fx | %.2f | %.2f | %.2f |\n", c.name.c_str(), ns, 1e9 / rate / ns, ns / ours[0], ns / ours[1], ns / ours[2]);
    }
    std::printf ("| floor: one log10f + one exp10f per frame | %.2f | %.0fx | | %.2f | |\n", floorNs, 1e9 / rate / floorNs, floorNs / ours[1]);
    std::printf ("\nKRONVALD at mix 50 costs %.2f times the floor.\n", ours[1] / floorNs);
    return 0;
}
