// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Snapshot.h"
#include "plugin/ParameterIds.h"

#include "OfflineRender.h"
#include "OutputFile.h"
#include "plugin/PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kronvald::render
{
// Reads the arguments as option/value pairs and stops at the first problem. The output path is
// kept as text, so it need not be a number; every other value must parse as a number before its
// option is looked up. An unknown option is therefore reported only once its value parses. An
// option given twice keeps its last value.
juce::String parseSnapshotArguments (const juce::StringArray& args, SnapshotOptions& options)
{
    juce::String output;
    struct Ranged
    {
        const char* name;
        double low, high;
        std::function<void (double)> set;
    };
    // The bounds are inclusive: --scale 0.5 and --scale 4 pass, and --scale 0.49 is refused with
    // the range in the message.
    const Ranged ranged[] = {
        { "--mix", 0.0, 100.0, [&] (double v) { options.mix = (float) v; } },
        { "--scale", 0.5, 4.0, [&] (double v) { options.scale = (float) v; } },
        { "--level", 0.0, 10.0, [&] (double v) { options.level = (float) v; } },
        { "--seconds", 0.0, 600.0, [&] (double v) { options.seconds = v; } },
    };
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Every option takes a value, so a lone last argument fails here rather than being read
        // past the end.
        if (i + 1 >= args.size())
            return arg + " needs a value";
        const auto text = args[++i];
        double v = 0.0;
        const auto* option = std::find_if (std::begin (ranged), std::end (ranged), [&] (const Ranged& r) { return arg == r.name; });
        if (arg == "--snapshot")
            output = text;
        else if (! parseNumber (text, v))
            return arg + " must be a number, not '" + text + "'";
        else if (option != std::end (ranged))
        {
            if (v < option->low || v > option->high)
                return arg + " must be from " + juce::String (option->low) + " to " + juce::String (option->high) + ", not " + text;
            option->set (v);
        }
        else if (arg == "--seed")
            options.seed = (juce::int64) v;
        else
            return "unknown option " + arg;
    }
    if (output.isEmpty())
        return "--snapshot needs an output path";
    // A relative path is taken from the working directory. An absolute one stays as given.
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (output);
    return {};
}

// The output is opened before anything is built, so a refused path costs no rendering. The PNG
// goes through the OutputFile stream, and commit alone puts it in place.
juce::String renderSnapshot (const SnapshotOptions& options)
{
    OutputFile output;
    if (const auto why = output.open (options.output, "png"); why.isNotEmpty())
        return why;

    KronvaldAudioProcessor processor;
    auto* mix = processor.getValueTreeState().getParameter (kronvald::ids::drywet);
    // The option is in the parameter's own units (0 to 100), so it is converted to the host's
    // 0-to-1 range first.
    mix->setValueNotifyingHost (mix->convertTo0to1 (options.mix));

    juce::Image picture;
    {
        // The editor lives only in this block, so it is destroyed before the picture is encoded.
        KronvaldAudioProcessorEditor editor (processor);
        // One simulated clock, in milliseconds, feeds both the look-and-feel and the editor.
        // Together with the fixed spark seed, this makes every run with the same options paint the
        // same pixels.
        double now = 1000.0;
        auto clock = [&now] { return now; };
        auto& laf = editor.getKnobLookAndFeel();
        laf.setClock (clock);
        laf.getSparks().setSeed (options.seed);
        editor.setClock (clock);

        // The image has the physical size: a 400 by 300 editor at scale 1.5 gives 600 by 450.
        const int w = juce::roundToInt ((float) editor.getWidth() * options.scale);
        const int h = juce::roundToInt ((float) editor.getHeight() * options.scale);
        picture = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        auto frame = [&] {
            editor.tick();
            juce::Graphics g (picture);
            // The editor paints in its own coordinates, and the transform stretches that onto the
            // larger image.
            g.addTransform (juce::AffineTransform::scale (options.scale));
            editor.paintEntireComponent (g, true);
        };

        // One timer tick and one paint every 50 ms, from the opening to one tick past T.
        frame();
        // The tick count is seconds times 20, rounded: 2.5 s gives 50 ticks, so 52 frames are
        // painted in all, counting the first and the extra last one.
        const int ticks = (int) std::floor (options.seconds * 20.0 + 0.5);
        for (int tick = 0; tick < ticks; ++tick)
        {
            now += 50.0;
            // A live meter never stands still; a frozen one would make the editor let the level fall.
            // It stops at full scale, where the output going further over is counted instead.
            processor.showOutput (std::min (options.level, 1.0f) * (tick % 2 == 0 ? 1.0f : 0.999f), options.level > 1.0f);
            frame();
        }
        now += 50.0;
        frame();
    }

    // If encoding fails, the error is returned without commit, and the uncommitted file is
    // discarded when output goes out of scope.
    if (! juce::PNGImageFormat().writeImageToStream (picture, output.stream()))
        return "writing failed: " + options.output.getFullPathName();
    return output.commit();
}
} // namespace kronvald::render
