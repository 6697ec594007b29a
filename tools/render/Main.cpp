// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-render INPUT.wav OUTPUT.wav [--mix 0..100] [--block N]
// kronvald-render --snapshot OUT.png [--mix V] [--scale S] [--level L --seconds T]
// kronvald-render --version
#include "OfflineRender.h"
#include "Snapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--version"))
    {
        std::cout << "kronvald-render " << JucePlugin_VersionString << "\n";
        return 0;
    }
    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        const kronvald::render::Options defaults;
        (args.isEmpty() ? std::cerr : std::cout)
            << "usage: kronvald-render INPUT.wav OUTPUT.wav [--mix 0..100] [--block N]\n"
               "       kronvald-render --snapshot OUT.png [--mix 0..100] [--scale S] [--level 0..1 --seconds T]\n"
               "       kronvald-render --version\n"
               "Renders a mono or stereo WAV through KRONVALD into a 32-bit float WAV at the same rate.\n"
               "  --mix V    the Dry/Wet knob, 0 to 100 (default "
            << defaults.mix << ": the output holds the input's samples unchanged)\n"
               "  --block N  samples per processing block, 1 to "
            << defaults.maxBlockSize << " (default " << defaults.blockSize << ")\n";
        return args.isEmpty() ? 2 : 0;
    }

    if (args.contains ("--snapshot"))
    {
        kronvald::render::SnapshotOptions snapshot;
        if (const auto error = kronvald::render::parseSnapshotArguments (args, snapshot); error.isNotEmpty())
        {
            std::cerr << "kronvald-render: " << error << "\n";
            return 2;
        }
        if (const auto error = kronvald::render::renderSnapshot (snapshot); error.isNotEmpty())
        {
            std::cerr << "kronvald-render: " << error << "\n";
            return 1;
        }
        std::cout << "wrote " << snapshot.output.getFullPathName() << "\n";
        return 0;
    }

    kronvald::render::Options options;
    if (const auto error = kronvald::render::parseArguments (args, options); error.isNotEmpty())
    {
        std::cerr << "kronvald-render: " << error << "\n";
        return 2;
    }
    kronvald::render::Summary summary;
    if (const auto error = kronvald::render::renderFile (options, summary); error.isNotEmpty())
    {
        std::cerr << "kronvald-render: " << error << "\n";
        return 1;
    }
    if (summary.warning.isNotEmpty())
        std::cerr << "kronvald-render: warning: " << summary.warning << "\n";
    // Output sent to standard output must not get the summary mixed into it.
    (kronvald::render::isStandardOutput (options.output) ? std::cerr : std::cout)
        << options.output.getFileName() << ": mix " << options.mix << " | "
        << kronvald::render::describe (summary) << "\n";
    return 0;
}
