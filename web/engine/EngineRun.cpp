// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-engine-run RATE CHANNELS BLOCK IN.f32 OUT.f32 MIX [FRAME:MIX...]
// Plays planar 32-bit float samples (channel after channel) through the web build's C interface
// natively, BLOCK frames at a time: the engine starts at MIX, and from each FRAME (a multiple of
// BLOCK) on, the blocks carry the new mix target, as a page's knob hands one to each block.
#include "EngineApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>


int main (int argc, char* argv[])
{
    if (argc < 7)
    {
        std::fprintf (stderr, "usage: kronvald-engine-run RATE CHANNELS BLOCK IN.f32 OUT.f32 MIX [FRAME:MIX...]\n");
        return 2;
    }
    const double rate = std::atof (argv[1]);
    const int channels = std::atoi (argv[2]);
    const int block = std::atoi (argv[3]);
    if (channels < 1 || channels > kronvald_web_max_channels || block < 1 || block > kronvald_web_block_capacity())
    {
        std::fprintf (stderr, "kronvald-engine-run: 1 or 2 channels, blocks of 1 to %d frames\n", kronvald_web_block_capacity());
        return 2;
    }
    std::vector<std::pair<long, float>> schedule;
    for (int i = 7; i < argc; ++i)
    {
        const char* colon = std::strchr (argv[i], ':');
        if (colon == nullptr)
            return 2;
        schedule.emplace_back (std::atol (argv[i]), static_cast<float> (std::atof (colon + 1)));
    }

    std::FILE* in = std::fopen (argv[4], "rb");
    if (in == nullptr)
        return 1;
    std::vector<float> samples;
    float buffer[1024];
    for (size_t n; (n = std::fread (buffer, sizeof (float), 1024, in)) > 0;)
        samples.insert (samples.end(), buffer, buffer + n);
    std::fclose (in);
    const long frames = static_cast<long> (samples.size()) / channels;

    // The page has no flush-to-zero; neither does this run, so subnormals take the same path.
    float mix = static_cast<float> (std::atof (argv[6]));
    kronvald_web_prepare (rate, mix);
    size_t next = 0;
    for (long start = 0; start < frames; start += block)
    {
        while (next < schedule.size() && schedule[next].first <= start)
            mix = schedule[next++].second;
        const int n = static_cast<int> (frames - start < block ? frames - start : block);
        for (int c = 0; c < channels; ++c)
            std::memcpy (kronvald_web_channel (c), &samples[static_cast<size_t> (c * frames + start)], sizeof (float) * static_cast<size_t> (n));
        kronvald_web_process (channels, n, mix);
        for (int c = 0; c < channels; ++c)
            std::memcpy (&samples[static_cast<size_t> (c * frames + start)], kronvald_web_channel (c), sizeof (float) * static_cast<size_t> (n));
    }

    std::FILE* out = std::fopen (argv[5], "wb");
    if (out == nullptr || std::fwrite (samples.data(), sizeof (float), samples.size(), out) != samples.size())
        return 1;
    return std::fclose (out) == 0 ? 0 : 1;
}
