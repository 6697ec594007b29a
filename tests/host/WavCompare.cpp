// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-wav-compare ACTUAL.wav EXPECTED.wav [--tolerance T]
// Exits 0 when the two files have the same rate, channels and length and no sample differs by more
// than T (default 1e-6); otherwise prints where they part and exits 1.
#include "Wav.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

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

    double worst = 0.0;
    std::size_t worstChannel = 0, worstFrame = 0, over = 0;
    for (std::size_t c = 0; c < actual.channels.size(); ++c)
        for (std::size_t i = 0; i < actual.frames(); ++i)
        {
            const double d = std::abs (static_cast<double> (actual.channels[c][i]) - expected.channels[c][i]);
            if (! (d <= tolerance)) // NaN counts as a difference
                ++over;
            if (! (d <= worst))
            {
                worst = std::isnan (d) ? INFINITY : d;
                worstChannel = c;
                worstFrame = i;
            }
        }

    std::cout << actual.channels.size() << " ch x " << actual.frames() << " frames: max difference " << worst
              << " (channel " << worstChannel << ", frame " << worstFrame << "), " << over << " samples over "
              << tolerance << "\n";
    return over == 0 ? 0 : 1;
}
