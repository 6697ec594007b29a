// SPDX-License-Identifier: AGPL-3.0-or-later
#include "gfx/Art.h"

#include "BinaryData.h"
#include "gfx/PixelPack.h"
#include "gfx/PngReader.h"
#include "gfx/Resampler.h"

namespace kronvald::Art
{
namespace
{
// Decoded on first use, by whichever thread comes first, without the framework's image cache: our
// pictures are kept for the process anyway, and the decoder, unlike the cache, may run on any
// thread.
template <const char* const& data, int size>
const juce::Image& picture()
{
    static const juce::Image image = readPng (data, static_cast<size_t> (size));
    return image;
}
} // namespace

const juce::Image& background() { return picture<BinaryData::background_png, BinaryData::background_pngSize>(); }
const juce::Image& ringBg() { return picture<BinaryData::ring_bg_png, BinaryData::ring_bg_pngSize>(); }
const juce::Image& ringActive() { return picture<BinaryData::ring_active_png, BinaryData::ring_active_pngSize>(); }
const juce::Image& lens() { return picture<BinaryData::lens_png, BinaryData::lens_pngSize>(); }
const juce::Image& ringPtr() { return picture<BinaryData::ring_ptr_png, BinaryData::ring_ptr_pngSize>(); }
const juce::Image& drop() { return picture<BinaryData::drop_png, BinaryData::drop_pngSize>(); }

juce::Image scaledAhead (const char* name, int width, int height)
{
    // Embedded as assets/prescaled/NAME_WxH.kvp, which the resource compiler names NAME_WxH_kvp.
    const auto resource = juce::String (name) + "_" + juce::String (width) + "x" + juce::String (height) + "_kvp";
    int size = 0;
    const char* data = BinaryData::getNamedResource (resource.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};
    auto picture = PixelPack::unpack (data, static_cast<size_t> (size));
    return picture.getWidth() == width && picture.getHeight() == height ? picture : juce::Image();
}

juce::Image scaled (const char* name, const juce::Image& (*full)(), int width, int height, bool takeAhead)
{
    if (takeAhead)
        if (auto ready = scaledAhead (name, width, height); ready.isValid())
            return juce::NativeImageType().convert (ready);
    if (const auto& picture = full(); picture.isValid())
        return juce::NativeImageType().convert (Resampler::resample (picture, width, height));
    return {};
}

juce::Typeface::Ptr typeface()
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::BlackOpsOneRegular_ttf, (size_t) BinaryData::BlackOpsOneRegular_ttfSize);
    return face;
}
} // namespace kronvald::Art
