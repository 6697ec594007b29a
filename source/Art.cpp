/*
 * Decodes each picture and the font bundled into the binary once, on the first call to its
 * function, and keeps it in a function-local static for the rest of the process. Every later call
 * returns that same object, and C++ makes the first initialisation safe even when two threads call
 * at once.
 */
#include "Art.h"

#include "BinaryData.h"
#include "PngReader.h"


namespace kronvald::Art
{
namespace
{
// Without the framework's image cache: our pictures are kept for the process anyway, and the
// decoder, unlike the cache, may run on any thread.
juce::Image decode (const void* data, int size)
{
    return readPng (data, static_cast<size_t> (size));
}
} // namespace

const juce::Image& background()
{
    static const juce::Image image = decode (BinaryData::background_png, BinaryData::background_pngSize);
    return image;
}

const juce::Image& ringBg()
{
    static const juce::Image image = decode (BinaryData::ring_bg_png, BinaryData::ring_bg_pngSize);
    return image;
}

const juce::Image& ringActive()
{
    static const juce::Image image = decode (BinaryData::ring_active_png, BinaryData::ring_active_pngSize);
    return image;
}

const juce::Image& lens()
{
    static const juce::Image image = decode (BinaryData::lens_png, BinaryData::lens_pngSize);
    return image;
}

const juce::Image& ringPtr()
{
    static const juce::Image image = decode (BinaryData::ring_ptr_png, BinaryData::ring_ptr_pngSize);
    return image;
}

const juce::Image& drop()
{
    static const juce::Image image = decode (BinaryData::drop_png, BinaryData::drop_pngSize);
    return image;
}

// The face is returned by value as a reference-counted pointer, so every caller shares the one
// face created here.
juce::Typeface::Ptr typeface()
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::BlackOpsOneRegular_ttf, (size_t) BinaryData::BlackOpsOneRegular_ttfSize);
    return face;
}
} // namespace kronvald::Art
