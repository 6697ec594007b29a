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

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

//==============================================================================
// Every operator new in the program goes through here, so the bytes the resampler holds during a
// call (its working rows, tap tables and look-up table) show up as the peak above the level before
// the call. The result's pixels come from the framework's own malloc and are not counted: they are
// the output, not overhead.
namespace
{
std::atomic<std::size_t> bytesHeld { 0 }, peakBytesHeld { 0 };
constexpr std::size_t headerSize = 16;

void* countedAllocate (std::size_t size)
{
    auto* block = static_cast<unsigned char*> (std::malloc (size + headerSize));

    if (block == nullptr)
        throw std::bad_alloc();

    *reinterpret_cast<std::size_t*> (block) = size;
    const auto held = bytesHeld.fetch_add (size) + size;
    auto peak = peakBytesHeld.load();

    while (held > peak && ! peakBytesHeld.compare_exchange_weak (peak, held))
    {
    }

    return block + headerSize;
}

void countedFree (void* pointer) noexcept
{
    if (pointer == nullptr)
        return;

    auto* block = static_cast<unsigned char*> (pointer) - headerSize;
    bytesHeld.fetch_sub (*reinterpret_cast<std::size_t*> (block));
    std::free (block);
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    // The header sits just below the returned address; the block's start is kept beside it.
    const auto align = std::max ((std::size_t) alignment, headerSize);
    auto* raw = static_cast<unsigned char*> (countedAllocate (size + align + sizeof (void*)));
    auto address = reinterpret_cast<std::uintptr_t> (raw + sizeof (void*));
    address = (address + align - 1) / align * align;
    reinterpret_cast<void**> (address)[-1] = raw;
    return reinterpret_cast<void*> (address);
}

void countedFreeAligned (void* pointer) noexcept
{
    if (pointer != nullptr)
        countedFree (static_cast<void**> (pointer)[-1]);
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAllocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAllocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return countedAllocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return countedAllocateAligned (size, alignment); }
void operator delete (void* pointer) noexcept { countedFree (pointer); }
void operator delete[] (void* pointer) noexcept { countedFree (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { countedFree (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { countedFree (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { countedFree (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { countedFree (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { countedFreeAligned (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { countedFreeAligned (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { countedFreeAligned (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { countedFreeAligned (pointer); }

namespace
{
//==============================================================================
juce::Image writeAndReload (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();

    {
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            std::exit (1);
        }
    }

    // Both filters then read the very same decoded pixels.
    return juce::ImageFileFormat::loadFrom (file);
}

juce::String findPython()
{
    if (auto* chosen = std::getenv ("KRONVALD_PYTHON"))
        return chosen;

    if (juce::File ("/usr/bin/python3").existsAsFile())
        return "/usr/bin/python3";

    return "python3";
}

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
    juce::ChildProcess process;
    juce::StringArray command { python, script.getFullPathName(), png.getFullPathName(),
                                juce::String (runs), juce::String (width), juce::String (height) };

    if (! process.start (command))
        return -1.0;

    const auto output = process.readAllProcessOutput().trim();

    if (process.getExitCode() != 0 || ! output.startsWith ("RGBA "))
    {
        std::fprintf (stderr, "Pillow failed: %s\n", output.toRawUTF8());
        return -1.0;
    }

    return output.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

struct OurFigures
{
    double medianMs = 0.0;
    std::size_t peakExtraBytes = 0;
};

OurFigures timeOurs (const juce::Image& source, int width, int height, int runs)
{
    OurFigures figures;
    std::vector<double> times;

    for (int run = -1; run < runs; ++run)
    {
        const auto before = bytesHeld.load();
        peakBytesHeld.store (before);

        const auto start = std::chrono::steady_clock::now();
        auto result = kronvald::Resampler::resample (source, width, height);
        const auto stop = std::chrono::steady_clock::now();

        figures.peakExtraBytes = std::max (figures.peakExtraBytes, peakBytesHeld.load() - before);

        if (result.getWidth() != width || result.getHeight() != height)
        {
            std::fprintf (stderr, "resample returned the wrong size\n");
            std::exit (1);
        }

        if (run >= 0)
            times.push_back (std::chrono::duration<double, std::milli> (stop - start).count());
    }

    std::sort (times.begin(), times.end());
    figures.medianMs = times[times.size() / 2];
    return figures;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    const auto runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 15;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kronvald-resampler-bench");
    folder.createDirectory();
    const auto script = folder.getChildFile ("pillow_resize.py");
    script.replaceWithText (pillowScript);
    const auto python = findPython();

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

    std::size_t worstExtra = 0;

    for (const auto& c : cases)
    {
        const auto ours = timeOurs (*c.source, c.width, c.height, runs);
        const auto pillow = timePillow (python, script, c.png, c.width, c.height, runs);
        worstExtra = std::max (worstExtra, ours.peakExtraBytes);

        const auto sourceSize = juce::String (c.source->getWidth()) + "x" + juce::String (c.source->getHeight());
        const auto targetSize = juce::String (c.width) + "x" + juce::String (c.height);
        const auto extra = juce::String (juce::roundToInt ((double) ours.peakExtraBytes / 1024.0)) + " KiB";

        if (pillow > 0.0)
            std::printf ("%-13s %-10s %-9s %9.2f %10.2f %12.2f %12s\n", c.picture, sourceSize.toRawUTF8(),
                         targetSize.toRawUTF8(), ours.medianMs, pillow, ours.medianMs / pillow, extra.toRawUTF8());
        else
            std::printf ("%-13s %-10s %-9s %9.2f %10s %12s %12s\n", c.picture, sourceSize.toRawUTF8(),
                         targetSize.toRawUTF8(), ours.medianMs, "n/a", "n/a", extra.toRawUTF8());
    }

    const auto fullCopy = (double) backgroundPixels.getWidth() * backgroundPixels.getHeight() * 16.0;
    std::printf ("\npeak extra memory: %.0f KiB, %.1f %% of one float copy of the background (%.1f MB)\n",
                 (double) worstExtra / 1024.0, 100.0 * (double) worstExtra / fullCopy, fullCopy / 1.0e6);
    return 0;
}
