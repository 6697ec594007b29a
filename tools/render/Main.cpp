// kronvald-render INPUT.wav OUTPUT.wav [--mix 0..100] [--block N]
#include "OfflineRender.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << "usage: kronvald-render INPUT.wav OUTPUT.wav [--mix 0..100] [--block N]\n";
        return args.isEmpty() ? 2 : 0;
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
    std::cout << options.output.getFileName() << ": mix " << options.mix << " | "
              << kronvald::render::describe (summary) << "\n";
    return 0;
}
