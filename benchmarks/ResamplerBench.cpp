// SPDX-License-Identifier: AGPL-3.0-or-later
// Times Resampler::resample on the editor's largest pictures at the sizes the editor asks
// for, next to Pillow's Lanczos resize of the same PNG in the same run, and reports the most memory
// the resampler holds at once beyond its result.
//
//   kronvald-resamplerbench [runs]
//
// Pillow is run through KRONVALD_PYTHON if set, else /usr/bin/python3 (Debian's python3-pil), else
// python3 from PATH; without Pillow its columns read "n/a".

#include "gfx/Resampler.h"

#include "gfx/Art.h"
#include "support/Process.h"
#include "support/RealtimeWatch.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
//==============================================================================
juce::Image writeAndReload (const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream appends to a file that already exists, so the old PNG is deleted
    // first; otherwise a second run would write its image after the first one.
    file.deleteFile();

    {
        // The stream lives in its own block so it is destroyed, which flushes and closes the file,
        // before loadFrom reads it back.
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        // A failed open or encode ends the whole program with status 1, since every timing that
        // follows reads this file.
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            std::exit (1);
        }
    }

    // Both filters then read the very same decoded pixels.
    return juce::ImageFileFormat::loadFrom (file);
}

// KRONVALD_PYTHON wins as given, without any check that it exists; the bare name is the last
// resort.
juce::String findPython()
{
    if (auto* chosen = std::getenv ("KRONVALD_PYTHON"))
        return chosen;

    if (juce::File ("/usr/bin/python3").existsAsFile())
        return "/usr/bin/python3";

    return "python3";
}

// Takes path, runs, width and height from argv in the order timePillow passes them. It does one
// untimed resize as a warm-up, then prints the image mode and the median of the timed resizes in
// milliseconds, such as "RGBA 12.5". The getattr finds LANCZOS whether Pillow keeps it under
// Image.Resampling or directly on Image.
const char* const pillowScript = R"(
import statistics, sys, time
from PIL import Image
lanczos = getattr(Image, "Resampling", Image).LANCZOS
path, runs, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
image = Image.open(path)
image.load()
image.resize((width, height), lanczos)
times = []
for _ in range(runs):
    start = time.perf_counter()
    image.resize((width, height), lanczos)
    times.append((time.perf_counter() - start) * 1000.0)
print(image.mode, statistics.median(times))
)";

/** Median milliseconds of Pillow's resize, or a negative number when Pillow cannot be run. */
double timePillow (const juce::String& python, const juce::File& script, const juce::File& png,
                   int width, int height, int runs)
{
    kronvald::testing::Launch launch;
    launch.args = { python.toStdString(), script.getFullPathName().toStdString(), png.getFullPathName().toStdString(),
                    std::to_string (runs), std::to_string (width), std::to_string (height) };
    // A run still going after ten minutes is stopped by the limit, so one hung interpreter cannot
    // stall the whole table.
    const auto exit = kronvald::testing::run (launch, std::chrono::minutes (10));
    // A negative result makes main print "n/a" in both Pillow columns.
    if (! exit.started)
        return -1.0;

    const auto output = juce::String (exit.output).trim();

    // Only output that begins with the mode RGBA counts, so a picture that Pillow opens in any
    // other mode is reported here and shown as n/a rather than compared.
    if (exit.code != 0 || ! output.startsWith ("RGBA "))
    {
        std::fprintf (stderr, "Pillow failed: %s\n", output.toRawUTF8());
        return -1.0;
    }

    // Takes the text after the first space: "RGBA 12.34" gives 12.34.
    return output.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

struct OurFigures
{
    double medianMs = 0.0;
    std::size_t peakExtraBytes = 0;
};

// Run -1 is a warm-up. It is size-checked and counts toward the memory peak, but its time is
// dropped, so exactly `runs` timings remain.
OurFigures timeOurs (const juce::Image& source, int width, int height, int runs)
{
    OurFigures figures;
    std::vector<double> times;

    for (int run = -1; run < runs; ++run)
    {
        const kronvald::rt::Watch watch;
        const auto start = std::chrono::steady_clock::now();
        auto result = kronvald::Resampler::resample (source, width, height);
        const auto stop = std::chrono::steady_clock::now();

        // What the call still holds once it returns is its result: the output, not overhead.
        const auto peak = watch.peakBytes();
        // heldBytes is signed; a negative reading is clamped to zero before it is compared with
        // the peak.
        const auto kept = static_cast<std::size_t> (std::max (0LL, watch.heldBytes()));
        // The min keeps the unsigned subtraction from wrapping. For example, a 5 MB peak with 3 MB
        // still held leaves 2 MB of scratch, and the largest such figure over all runs is kept.
        figures.peakExtraBytes = std::max (figures.peakExtraBytes, peak - std::min (peak, kept));

        if (result.getWidth() != width || result.getHeight() != height)
        {
            std::fprintf (stderr, "resample returned the wrong size\n");
            std::exit (1);
        }

        if (run >= 0)
            times.push_back (std::chrono::duration<double, std::milli> (stop - start).count());
    }

    std::sort (times.begin(), times.end());
    // main guarantees at least one run, so the vector is never empty. With an even count this
    // takes the upper middle value: 4 runs give index 2, and 15 give index 7.
    figures.medianMs = times[times.size() / 2];
    return figures;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    // atoi yields 0 for text that is not a number, and max lifts that, or any negative count, to
    // 1.
    const auto runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 15;

    // The folder is reused and its files are overwritten on every run.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kronvald-resampler-bench");
    folder.createDirectory();
    const auto script = folder.getChildFile ("pillow_resize.py");
    script.replaceWithText (pillowScript);
    const auto python = findPython();

    // All three pictures are checked before anything is written, so a failed decode stops the
    // program with status 1.
    if (! kronvald::Art::background().isValid() || ! kronvald::Art::ringBg().isValid() || ! kronvald::Art::ringActive().isValid())
    {
        std::fprintf (stderr, "the built-in pictures did not decode\n");
        return 1;
    }

    // The fixed ring is opaque brass; the turning ring is partly transparent all over, which takes
    // the slower unpremultiplying path for every pixel it covers.
    const auto backgroundPng = folder.getChildFile ("background.png");
    const auto ringPng = folder.getChildFile ("ring.png");
    const auto turningRingPng = folder.getChildFile ("turning-ring.png");
    const auto backgroundPixels = writeAndReload (kronvald::Art::background(), backgroundPng);
    const auto ringPixels = writeAndReload (kronvald::Art::ringBg(), ringPng);
    const auto turningRingPixels = writeAndReload (kronvald::Art::ringActive(), turningRingPng);

    // source points at the reloaded images above, which outlive the loop, so no copy is made per
    // case.
    struct Case
    {
        const char* picture;
        const juce::Image* source;
        juce::File png;
        int width, height;
    };

    const Case cases[] = {
        { "background", &backgroundPixels, backgroundPng, 405, 490 },
        { "background", &backgroundPixels, backgroundPng, 608, 735 },
        { "background", &backgroundPixels, backgroundPng, 810, 980 },
        { "fixed ring", &ringPixels, ringPng, 228, 228 },
        { "fixed ring", &ringPixels, ringPng, 456, 456 },
        { "turning ring", &turningRingPixels, turningRingPng, 228, 228 },
        { "turning ring", &turningRingPixels, turningRingPng, 456, 456 },
    };

    std::printf ("pictures: the built-in artwork, written to and read back from PNGs in %s\n", folder.getFullPathName().toRawUTF8());
    std::printf ("median of %d runs each; Pillow: %s Image.resize(LANCZOS) on the same PNG\n\n", runs, python.toRawUTF8());
    std::printf ("%-13s %-10s %-9s %9s %10s %12s %12s\n", "picture", "source", "target", "ours ms", "Pillow ms",
                 "ours/Pillow", "peak extra");

    // Worst scratch figure over all cases, for the summary line.
    std::size_t worstExtra = 0;

    for (const auto& c : cases)
    {
        const auto ours = timeOurs (*c.source, c.width, c.height, runs);
        const auto pillow = timePillow (python, script, c.png, c.width, c.height, runs);
        worstExtra = std::max (worstExtra, ours.peakExtraBytes);

        const auto sourceSize = juce::String (c.source->getWidth()) + "x" + juce::String (c.source->getHeight());
        const auto targetSize = juce::String (c.width) + "x" + juce::String (c.height);
        // Rounded to whole KiB for the table; worstExtra keeps the exact byte count.
        const auto extra = juce::String (juce::roundToInt ((double) ours.peakExtraBytes / 1024.0)) + " KiB";

        // Only a positive Pillow time gets a ratio, so a failed run never leads to a division by
        // zero or a negative figure.
        if (pillow > 0.0)
            std::printf ("%-13s %-10s %-9s %9.2f %10.2f %12.2f %12s\n", c.picture, sourceSize.toRawUTF8(),
                         targetSize.toRawUTF8(), ours.medianMs, pillow, ours.medianMs / pillow, extra.toRawUTF8());
        else
            std::printf ("%-13s %-10s %-9s %9.2f %10s %12s %12s\n", c.picture, sourceSize.toRawUTF8(),
                         targetSize.toRawUTF8(), ours.medianMs, "n/a", "n/a", extra.toRawUTF8());
    }

    // 16 bytes per pixel is four channels of 4-byte floats; a 1000x1000 picture would give 16 MB,
    // and the peak is shown as a share of that.
    const auto fullCopy = (double) backgroundPixels.getWidth() * backgroundPixels.getHeight() * 16.0;
    std::printf ("\npeak extra memory: %.0f KiB, %.1f %% of one float copy of the background (%.1f MB)\n",
                 (double) worstExtra / 1024.0, 100.0 * (double) worstExtra / fullCopy, fullCopy / 1.0e6);
    return 0;
}
