#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kronvald
{
/** One line of glowing text, rendered once at the display's physical pixel density. The caller
    draws `image` at (box left + x, box top + y), scaled by 1 / pixelScale. */
struct TextLine
{
    juce::Image image;  // premultiplied ARGB, native; null for empty text
    float x = 0.0f;     // left edge relative to the line box, logical pixels
    float y = 0.0f;     // top edge relative to the line box, logical pixels
    juce::String key;   // the caller's cache key
};

// The steps of rendering a line, exposed so each can be checked on its own.
namespace textline
{
/** Widths of the three box passes that approximate a Gaussian blur of @p sigma (1 = skipped). */
std::array<int, 3> blurBoxWidths (float sigma);

/** The glow's mask value from the wide and tight blurred masks (0..255) and the glow strength. */
juce::uint8 glowMaskValue (juce::uint8 wide, juce::uint8 tight, float glow);

/** Averages factor x factor blocks of premultiplied components (truncating), for supersampling. */
juce::Image downsampleBlocks (const juce::Image& source, int factor);
} // namespace textline
} // namespace kronvald
