// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-render INPUT OUTPUT.wav|.flac [--mix 0..100] [--gain DB] [--block N] [--bits 16|24|32] [--format wav|flac]
// kronvald-render --snapshot OUT.png [--mix V] [--scale S] [--level L --seconds T]
// kronvald-render --version
#include "OfflineRender.h"
#include "Snapshot.h"
#include "state/XmlPrecheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

namespace
{
/** The bytes of a command-line argument, those that are not printable ASCII written as \xNN. */
std::string escaped (const char* text)
{
    std::string out;
    for (const auto* c = reinterpret_cast<const unsigned char*> (text); *c != 0; ++c)
    {
        if (*c >= 0x20 && *c < 0x7f && *c != '\\')
            out += static_cast<char> (*c);
        else
        {
            constexpr char hex[] = "0123456789abcdef";
            out += { '\\', 'x', hex[*c >> 4], hex[*c & 15] };
        }
    }
    return out;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        // Paths travel as UTF-8 text from here on: a name in another encoding would reach the disk
        // as some other name, or be judged by a garbled extension.
        if (! kronvald::state::XmlPrecheck::isStrictUtf8 (reinterpret_cast<const unsigned char*> (argv[i]), static_cast<int> (std::strlen (argv[i]))))
        {
            std::cerr << "kronvald-render: '" << escaped (argv[i])
                      << "' is not valid UTF-8: file names and options must be UTF-8 text\n";
            return 2;
        }
        // GNU style: an option's value may follow it after '=' (--mix=50).
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (arg.startsWith ("--") && arg.containsChar ('='))
            args.addArray ({ arg.upToFirstOccurrenceOf ("=", false, false), arg.fromFirstOccurrenceOf ("=", false, false) });
        else
            args.add (arg);
    }

    if (args.contains ("--version"))
    {
        std::cout << "kronvald-render " << JucePlugin_VersionString << "\n";
        return 0;
    }
    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        const kronvald::render::Options defaults;
        (args.isEmpty() ? std::cerr : std::cout)
            << "usage: kronvald-render INPUT OUTPUT.wav|OUTPUT.flac [--mix 0..100] [--gain DB] [--block N] [--bits 16|24|32]\n"
               "       kronvald-render INPUT... FOLDER [--format wav|flac] [options as above]\n"
               "       kronvald-render --snapshot OUT.png [--mix 0..100] [--scale S] [--level 0..10 --seconds T]\n"
               "       kronvald-render --version\n"
               "Renders a mono or stereo sound file through KRONVALD into a WAV or FLAC file at the same rate.\n"
               "  --mix V       the Dry/Wet knob, 0 to 100 (default "
            << defaults.mix << ": the output holds the input's samples unchanged)\n"
               "  --gain DB     the input's level, changed before the plug-in, "
            << defaults.minGainDb << " to +" << defaults.maxGainDb << " dB (default 0)\n"
               "  --block N     samples per processing block, 1 to "
            << defaults.maxBlockSize << " (default " << defaults.blockSize << ")\n"
               "  --bits B      the output's samples: 16 or 24 for whole numbers with TPDF dither, or 32 for\n"
               "                float (WAV only); default 32 for WAV, 24 for FLAC\n"
               "  --format F    wav or flac; default: by the output's name (.wav is WAV, .flac is FLAC; any\n"
               "                other name is refused), and WAV into a FOLDER\n"
               "Into a FOLDER, each input is written under its own name, made .wav (or .flac with --format flac).\n"
               "An option's value may also follow it after '=' (--mix=50).\n"
               "Formats: reads WAV (RIFF or RF64) of 8, 16, 24 or 32-bit PCM or 32-bit float"
            << (KRONVALD_SNDFILE ? ";\n  FLAC; AIFF and AIFF-C; Ogg Vorbis (through libsndfile). Each input is known by\n"
                                   "  its content, not its name.\n"
                                 : "\n  (this build has no libsndfile: it reads and writes WAV only)\n")
            << "Writes WAV (extensible header) of 16 or 24-bit PCM or 32-bit float"
            << (KRONVALD_SNDFILE ? "; FLAC of 16 or 24 bits.\n" : ".\n")
            << "Snapshots are PNG.\n"
               "Exit status: 0 done (warnings included), 1 failed (nothing written, an old output\n"
               "kept), 2 bad arguments.\n";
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
    // Said once, with the first render that succeeds: a refusal stays the one line it is.
    auto note = kronvald::render::describeDryDefault (options);
    // Each input on its own: one that fails is reported and the rest still rendered.
    int status = 0;
    for (const auto& render : kronvald::render::eachRender (options))
    {
        kronvald::render::Summary summary;
        if (const auto error = kronvald::render::renderFile (render, summary); error.isNotEmpty())
        {
            std::cerr << "kronvald-render: " << error << "\n";
            status = 1;
            continue;
        }
        // Output sent to standard output must not get the summary mixed into it. The summary first,
        // then what went wrong with that file: in a batch, a warning printed before its summary
        // reads as the previous file's.
        (kronvald::render::isStandardOutput (render.output) ? std::cerr : std::cout)
            << render.output.getFileName() << ": mix " << render.mix << " | "
            << kronvald::render::describe (summary) << std::endl;
        for (const auto& warning : kronvald::render::warningsOf (render, summary))
            std::cerr << "kronvald-render: warning: " << warning << "\n";
        if (note.isNotEmpty())
            std::cerr << "kronvald-render: " << std::exchange (note, {}) << "\n";
    }
    return status;
}
