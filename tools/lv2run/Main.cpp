// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-lv2run IN.wav OUT.wav URI [--set NAME=VALUE]... [--block N] [--preroll N]
// kronvald-lv2run --list URI
//
// Runs a WAV file through an LV2 plug-in found on LV2_PATH and writes what comes out as 32-bit
// float WAV. Debian's lv2apply cannot do this for a JUCE-built plug-in: it refuses atom ports,
// and the plug-in's parameters are patch properties, not control ports.
#include "Lv2Host.h"
#include "Wav.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{
// Lines printed for --help and for a wrong number of paths.
constexpr const char* usage = "usage: kronvald-lv2run IN.wav OUT.wav URI [--set NAME=VALUE]... [--block N] [--preroll N]\n"
                              "       kronvald-lv2run --list URI\n"
                              "  --set NAME=VALUE  send a patch:Set of the parameter with the first block\n"
                              "  --block N         frames per run call, 1 to 65536 (default 512)\n"
                              "  --preroll N       frames of silence to run first and discard (default 0)\n"
                              "  --list            print the plug-in's writable parameters\n";

// Prints the message with the program's prefix and returns the exit code: 1 by default for runtime
// failures, 2 for usage errors.
int fail (const std::string& message, int code = 1)
{
    std::cerr << "kronvald-lv2run: " << message << "\n";
    return code;
}

// Accepts only text that strtod consumes in full and that gives a finite value without a range
// error: "1.5" passes; "", "1.5x", "inf" and "1e999" fail.
bool parseNumber (const std::string& text, double& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite (value);
}

// Whole numbers within bounds only; since parsing goes through strtod, "1e3" counts as 1000, while
// "512.5" is refused.
bool parseCount (const std::string& text, long minimum, long maximum, long& value)
{
    double v = 0.0;
    if (! parseNumber (text, v) || std::floor (v) < v || v < static_cast<double> (minimum) || v > static_cast<double> (maximum))
        return false;
    value = static_cast<long> (v);
    return true;
}

// Creates the plug-in at a fixed 48000 Hz and 512-frame bound only to read its ports and
// parameters; no audio is run.
int list (const std::string& uri)
{
    const kronvald::lv2::World world;
    std::string error;
    const auto plugin = kronvald::lv2::Plugin::create (world, uri, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);
    std::cout << uri << ": " << plugin->numAudioInputs() << " audio in, " << plugin->numAudioOutputs() << " audio out\n";
    for (const auto& p : plugin->parameters())
        std::cout << p.uri << " \"" << p.label << "\" " << p.type << " min " << p.minimum << " max " << p.maximum
                  << " default " << p.defaultValue << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, double>> sets;
    long block = 512, preroll = 0;
    bool listOnly = false;

    // Options may come anywhere among the paths; a value option takes the next argument whatever
    // it looks like.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        if (arg == "--list")
        {
            listOnly = true;
            continue;
        }
        if (arg == "--set" || arg == "--block" || arg == "--preroll")
        {
            if (i + 1 >= argc)
                return fail (arg + " needs a value", 2);
            const std::string value = argv[++i];
            if (arg == "--set")
            {
                const auto eq = value.find ('=');
                double number = 0.0;
                if (eq == std::string::npos || eq == 0 || ! parseNumber (value.substr (eq + 1), number))
                    return fail ("--set takes NAME=NUMBER, not '" + value + "'", 2);
                sets.emplace_back (value.substr (0, eq), number);
            }
            else if (arg == "--block" && ! parseCount (value, 1, 65536, block))
                return fail ("--block must be a whole number from 1 to 65536, not '" + value + "'", 2);
            else if (arg == "--preroll" && ! parseCount (value, 0, 1L << 30, preroll))
                return fail ("--preroll must be a whole number from 0 to 2^30, not '" + value + "'", 2);
            continue;
        }
        // Any other argument starting with "--" is an error; everything else, "-" included, counts
        // as a path.
        if (arg.rfind ("--", 0) == 0)
            return fail ("unknown option " + arg, 2);
        paths.push_back (arg);
    }

    if (listOnly)
        return paths.size() == 1 ? list (paths[0]) : fail ("--list takes one plug-in URI", 2);
    if (paths.size() != 3)
    {
        std::cerr << usage;
        return 2;
    }
    const auto& inPath = paths[0];
    const auto& outPath = paths[1];
    const auto& uri = paths[2];

    kronvald::wav::Audio in;
    if (const auto error = kronvald::wav::read (inPath, in); ! error.empty())
        return fail (error);

    const kronvald::lv2::World world;
    std::string error;
    // The WAV sample rate goes to the plug-in unrounded, and block is the largest frame count
    // run() is given.
    const auto plugin = kronvald::lv2::Plugin::create (world, uri, in.sampleRate, static_cast<std::uint32_t> (block), error);
    if (plugin == nullptr)
        return fail (error);
    if (plugin->numAudioInputs() != in.channels.size())
        return fail ("the plug-in has " + std::to_string (plugin->numAudioInputs()) + " audio inputs, " + inPath + " has "
                     + std::to_string (in.channels.size()) + " channels");
    if (plugin->numAudioOutputs() == 0)
        return fail ("the plug-in has no audio output");
    // Queued before any run, so every set goes out with the first block, the pre-roll's if there
    // is one.
    for (const auto& [name, value] : sets)
        if (const auto e = plugin->setParameter (name, value); ! e.empty())
            return fail (e, 2);

    const auto frames = in.frames();
    kronvald::wav::Audio out;
    out.sampleRate = in.sampleRate;
    out.channels.assign (plugin->numAudioOutputs(), std::vector<float> (frames));

    // Zero-filled and never written, so the pre-roll feeds silence; scratchOut takes output that
    // is thrown away.
    std::vector<std::vector<float>> scratchIn (in.channels.size(), std::vector<float> (static_cast<std::size_t> (block)));
    std::vector<std::vector<float>> scratchOut (out.channels.size(), std::vector<float> (static_cast<std::size_t> (block)));
    std::vector<const float*> inputs (scratchIn.size());
    std::vector<float*> outputs (scratchOut.size());

    // The pre-roll plays silence and throws its output away; the parameters go with its first block.
    for (long done = 0; done < preroll; done += block)
    {
        // The last pre-roll block is shorter: 1000 frames at 512 per block run as 512, then 488.
        const auto n = static_cast<std::uint32_t> (std::min (block, preroll - done));
        for (std::size_t c = 0; c < scratchIn.size(); ++c)
            inputs[c] = scratchIn[c].data();
        for (std::size_t c = 0; c < scratchOut.size(); ++c)
            outputs[c] = scratchOut[c].data();
        plugin->run (inputs.data(), outputs.data(), n);
    }

    // The plug-in reads and writes straight from and to the files' channels.
    for (std::size_t pos = 0; pos < frames; pos += static_cast<std::size_t> (block))
    {
        // The tail block takes what remains: 1300 frames at 512 run as 512, 512, then 276.
        const auto n = static_cast<std::uint32_t> (std::min (frames - pos, static_cast<std::size_t> (block)));
        for (std::size_t c = 0; c < in.channels.size(); ++c)
            inputs[c] = in.channels[c].data() + pos;
        for (std::size_t c = 0; c < out.channels.size(); ++c)
            outputs[c] = out.channels[c].data() + pos;
        plugin->run (inputs.data(), outputs.data(), n);
    }

    // Output channels have the input's frame count, so write() sees channels of equal length.
    if (const auto e = kronvald::wav::write (outPath, out); ! e.empty())
        return fail (e);
    std::cout << outPath << ": " << frames << " frames, " << out.channels.size() << " ch, " << in.sampleRate << " Hz through <"
              << uri << ">\n";
    return 0;
}
