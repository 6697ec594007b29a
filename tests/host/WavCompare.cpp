// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-wav-compare ACTUAL.wav EXPECTED.wav [--tolerance T]
// Exits 0 when the two files have the same rate, channels and length and no sample differs by more
// than T (default 1e-6); otherwise prints where they part and exits 1.
#include "Wav.h"
#include "support/SampleCompare.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main (int argc, char* argv[])
{
    double tolerance = 1.0e-6;
    if (argc == 5 && std::string (argv[3]) == "--tolerance")
        tolerance = std::strtod (argv[4], nullptr);
    else if (argc != 3)
    {
        std::cerr << "usage: kronvald-wav-compare ACTUAL.wav EXPECTED.wav [--tolerance T]\n";
        return 2;
    }

    kronvald::wav::Audio actual, expected;
    for (const auto& [path, audio] : { std::pair { argv[1], &actual }, std::pair { argv[2], &expected } })
        if (const auto error = kronvald::wav::read (path, *audio); ! error.empty())
        {
            std::cerr << error << "\n";
            return 1;
        }

    // A WAV file's rate is a whole number.
    if (std::lround (actual.sampleRate) != std::lround (expected.sampleRate) || actual.channels.size() != expected.channels.size()
        || actual.frames() != expected.frames() || actual.frames() == 0)
    {
        std::cout << "shapes differ: " << actual.channels.size() << " ch x " << actual.frames() << " at " << actual.sampleRate
                  << " Hz, expected " << expected.channels.size() << " ch x " << expected.frames() << " at "
                  << expected.sampleRate << " Hz\n";
        return 1;
    }

    const auto channels = [] (const kronvald::wav::Audio& audio) {
        std::vector<const float*> pointers;
        for (const auto& channel : audio.channels)
            pointers.push_back (channel.data());
        return pointers;
    };
    const auto d = kronvald::testing::compareSamples (channels (actual), channels (expected), actual.frames(), tolerance);
    std::cout << actual.channels.size() << " ch x " << actual.frames() << " frames: max difference " << d.largest
              << " (channel " << d.channel << ", frame " << d.frame << "), " << d.over << " samples over " << tolerance << "\n";
    return d.over == 0 ? 0 : 1;
}
