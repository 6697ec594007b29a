// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-demo-loop OUT.wav [--seconds S] [--rate HZ]: writes the built-in drum-and-bass loop.
#include "DemoLoop.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::String out;
    // Four bars at 174 BPM last about 5.517 s.
    double seconds = 60.0 / 174.0 * 16.0; // four bars
    double rate = 48000.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // A flag with no value after it falls through to the usage error, because it starts with
        // "--".
        if ((arg == "--seconds" || arg == "--rate") && i + 1 < argc)
        {
            // Text that does not parse gives 0, which the range check below rejects.
            const double v = juce::String (argv[++i]).getDoubleValue();
            (arg == "--seconds" ? seconds : rate) = v;
        }
        else if (out.isEmpty() && ! arg.startsWith ("--"))
            out = arg;
        else
        {
            std::cerr << "usage: kronvald-demo-loop OUT.wav [--seconds S] [--rate HZ]\n";
            return 2;
        }
    }
    // The negated range tests also reject NaN values.
    if (out.isEmpty() || ! (seconds > 0.0 && seconds <= 3600.0) || ! (rate >= 8000.0 && rate <= 384000.0))
    {
        std::cerr << "usage: kronvald-demo-loop OUT.wav [--seconds S (0..3600]] [--rate HZ (8000..384000)]\n";
        return 2;
    }
    // A relative path is resolved against the working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    const auto loop = kronvald::demo::makeLoop (rate, seconds);
    if (const auto error = kronvald::demo::writeWav (file, loop, rate); error.isNotEmpty())
    {
        std::cerr << "kronvald-demo-loop: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << file.getFullPathName() << " (" << seconds << " s, " << rate << " Hz, stereo)\n";
    return 0;
}
