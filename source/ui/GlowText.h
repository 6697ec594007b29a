// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ui/Palette.h"
#include "ui/TextLine.h"

#include <algorithm>
#include <array>

namespace kronvald
{
namespace testing
{
struct Probe;
}

/** A line of glowing text on the knob: letters over a two-layer amber halo, in a fixed style,
    rendered again only when its text or the display changes. */
class GlowText
{
public:
    struct Style
    {
        float fontHeight; // design units
        float offsetY;    // of the line's centre below the box's centre, design units
        float glow;       // halo strength, 0 to 1
        juce::Colour letters = colours::litText;
        juce::Colour halo = colours::glow;
    };

    explicit GlowText (Style lineStyle) :
        style (lineStyle)
    {
    }

    /** The line for @p text in a box of @p boxSize points at @p scale design units per point. */
    const TextLine& get (const juce::String& text, float scale, int boxSize, int oversample, float pixelScale);

    //==============================================================================
    /** Renders one line in @p lineStyle, with the arguments of get(): the picture is supersampled
        @p oversample times and then averaged down. */
    static TextLine buildLine (const juce::String& text, const Style& lineStyle, float scale, int boxSize, int oversample,
                               float pixelScale);

    /** Blurs a single-channel image in place with three box passes (a near-Gaussian of @p sigma). */
    static void softenAlpha (juce::Image& singleChannelImage, float sigma);

    /** The embedded display face at @p height. Message thread only: the framework's font list is
        not made for several threads. */
    static juce::Font brandFont (float height);

    /** Widths of the three box passes that approximate a Gaussian blur of @p sigma (1 = skipped). */
    static std::array<int, 3> blurBoxWidths (float sigma);

    /** The glow's mask value from the wide and tight blurred masks (0..255) and the glow strength. */
    static juce::uint8 glowMaskValue (juce::uint8 wide, juce::uint8 tight, float glow);

    /** Averages factor x factor blocks of premultiplied components (truncating), for supersampling. */
    static juce::Image downsampleBlocks (const juce::Image& source, int factor);

    /** How many times a small line (a caption, a sign) is drawn larger and averaged down at
        physical pixel scale @p pixelScale: where the display is coarse its letters need it. */
    static int smallTextOversample (float pixelScale) noexcept
    {
        return juce::jlimit (1, 3, juce::roundToInt (3.0f / std::max (pixelScale, 1.0f)));
    }

private:
    friend struct testing::Probe;

    struct Inputs
    {
        juce::String text;
        float scale = 0.0f, pixelScale = 0.0f;
        int boxSize = 0, oversample = 0;
        // Exact on purpose: any change of input renders the line again.
        bool operator== (const Inputs& other) const
        {
            return text == other.text && juce::exactlyEqual (scale, other.scale)
                && juce::exactlyEqual (pixelScale, other.pixelScale) && boxSize == other.boxSize
                && oversample == other.oversample;
        }
    };

    Style style;
    Inputs rendered;
    TextLine shown;
    int renders = 0;
};
} // namespace kronvald
