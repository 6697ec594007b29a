// SPDX-License-Identifier: AGPL-3.0-or-later
// The glowing text lines of the knob: letters over a two-layer amber halo, rendered at physical
// resolution and, where the display is coarse, supersampled.
#include "ui/GlowText.h"

#include "gfx/Art.h"

#include <array>
#include <cmath>
#include <vector>

namespace kronvald
{
namespace
{
// The line's picture: 92 % of the design's text width, 1.45 font heights tall, with room for the
// glow on every side.
constexpr float textWidth = 194.061f, widthShare = 0.92f, heightPerFont = 1.45f, glowPad = 10.0f;
// The two halos' blur radii, relative to the font height, and their strengths in the screen blend.
constexpr float tightHaloPerFont = 0.058f, wideHaloPerFont = 0.188f;
// Both are multiplied by the style's glow, so a glow of 0 leaves no halo.
constexpr float wideStrength = 0.42f, tightStrength = 0.7f;
constexpr float oneOver255 = 0.003921569f;
// Narrower blurs than this change nothing visible.
constexpr float smallestSigma = 0.3f;

// One box-filter pass along rows (horizontal) or columns, with integer running sums. Pixels
// outside the image count as 0 while the divisor stays w, so shapes fade out at the borders.
void boxPass (const juce::uint8* src, int srcStep, int srcLineStride,
              juce::uint8* dst, int dstStep, int dstLineStride,
              int length, int lines, int w)
{
    const int r = (w - 1) / 2;
    // q is 1/w in 16.16 fixed point, and the shift rounds sum/w: for w = 3, q = 21845 and three
    // 255s give (765 * 21845 + 32768) >> 16 = 255.
    const int q = 65536 / w;
    for (int line = 0; line < lines; ++line)
    {
        const auto* in = src + line * srcLineStride;
        auto* out = dst + line * dstLineStride;
        int sum = 0;
        // The window for x = 0 is pixels 0..r, those left of the line counting as 0.
        for (int i = 0; i <= std::min (r, length - 1); ++i)
            sum += in[i * srcStep];
        for (int x = 0; x < length; ++x)
        {
            out[x * dstStep] = static_cast<juce::uint8> ((sum * q + 32768) >> 16);
            // The window slides: add the pixel entering on the right and drop the one leaving on
            // the left, each only if it lies inside the line.
            if (x + r + 1 < length)
                sum += in[(x + r + 1) * srcStep];
            if (x - r >= 0)
                sum -= in[(x - r) * srcStep];
        }
    }
}

} // namespace

juce::Image GlowText::downsampleBlocks (const juce::Image& source, int factor)
{
    // Sizes truncate: a 100-pixel-wide source at factor 3 gives 33, the last column unused.
    const int w = std::max (1, source.getWidth() / factor);
    const int h = std::max (1, source.getHeight() / factor);
    juce::Image small (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (small, juce::Image::BitmapData::writeOnly);
    const int area = factor * factor;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int a = 0, r = 0, g = 0, b = 0;
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                {
                    const int sx = x * factor + dx, sy = y * factor + dy;
                    // Only for a source smaller than a block; the missing pixels count as 0
                    // against the full area.
                    if (sx >= in.width || sy >= in.height)
                        continue;
                    const auto* p = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (sx, sy));
                    a += p->getAlpha();
                    r += p->getRed();
                    g += p->getGreen();
                    b += p->getBlue();
                }
            auto* d = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            d->setARGB (static_cast<juce::uint8> (a / area), static_cast<juce::uint8> (r / area),
                        static_cast<juce::uint8> (g / area), static_cast<juce::uint8> (b / area));
        }
    return small;
}

std::array<int, 3> GlowText::blurBoxWidths (float sigma)
{
    // wl is the largest odd width at or below the ideal equal-box width, and wu the next odd one.
    const float ideal = std::sqrt (12.0f * sigma * sigma / 3.0f + 1.0f);
    const int c = static_cast<int> (std::floor (ideal));
    int wl = (c % 2 == 1) ? c : c - 1;
    if (wl < 2)
        wl = 1;
    const int wu = wl + 2;
    // The first m passes take wl and the rest wu. For sigma 1.2: ideal 2.6, wl = 1, wu = 3, m =
    // round(-6.72 / -8) = 1, giving {1, 3, 3}; sigma 2.5 gives {5, 5, 5}.
    const int m = juce::roundToInt ((12.0f * sigma * sigma - 3.0f * (float) (wl * wl) - 12.0f * (float) wl - 9.0f)
                                    / (-4.0f * (float) (wl + 1)));
    return { 0 < m ? wl : wu, 1 < m ? wl : wu, 2 < m ? wl : wu };
}

juce::uint8 GlowText::glowMaskValue (juce::uint8 wide, juce::uint8 tight, float glow)
{
    // Screen blend: the wide halo twice, the tight one once.
    const float oneMinusA = 1.0f - static_cast<float> (wide) * (wideStrength * glow) * oneOver255;
    const float oneMinusT = 1.0f - static_cast<float> (tight) * (tightStrength * glow) * oneOver255;
    // Full wide and tight coverage at glow 1 gives 1 - 0.58 * 0.58 * 0.3 = 0.899, stored as 229.
    const float value = 1.0f - oneMinusA * oneMinusA * oneMinusT;
    return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (255.0f * value)));
}
const TextLine& GlowText::get (const juce::String& text, float scale, int boxSize, int oversample, float pixelScale)
{
    const Inputs inputs { text, scale, pixelScale, boxSize, oversample };
    // renders == 0 forces the first build even when the inputs match the defaults; later calls
    // with other inputs overwrite the line the returned reference points to.
    if (inputs != rendered || renders == 0)
    {
        shown = buildLine (text, style, scale, boxSize, oversample, pixelScale);
        rendered = inputs;
        ++renders;
    }
    return shown;
}

juce::Font GlowText::brandFont (float height)
{
    return juce::Font (juce::FontOptions (Art::typeface()).withHeight (height));
}

void GlowText::softenAlpha (juce::Image& image, float sigma)
{
    if (image.isNull() || sigma <= smallestSigma)
        return;
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int width = data.width, height = data.height;
    if (width < 3 || height < 3)
        return;

    // Three box passes approximate a Gaussian of the given sigma.
    const auto widths = blurBoxWidths (sigma);

    // One byte per pixel, packed at width per row, between the two halves of each pass.
    std::vector<juce::uint8> scratch (static_cast<size_t> (width) * static_cast<size_t> (height));
    auto* pixels = data.getLinePointer (0);
    const int stride = data.lineStride, step = data.pixelStride;
    for (const int w : widths)
    {
        // A width-1 box changes nothing: r = 0 and q = 65536 return every pixel as it was.
        if (w < 3)
            continue;
        boxPass (pixels, step, stride, scratch.data(), 1, width, width, height, w);
        // Columns of scratch go back into the image, so each width blurs both ways in place.
        boxPass (scratch.data(), width, 1, pixels, stride, step, height, width, w);
    }
}

TextLine GlowText::buildLine (const juce::String& text, const Style& lineStyle, float scale, int boxSize, int oversample,
                              float pixelScale)
{
    const float fontHeight = lineStyle.fontHeight, offsetY = lineStyle.offsetY, glow = lineStyle.glow;
    TextLine line;
    if (text.isEmpty())
        return line;

    const float P = pixelScale * static_cast<float> (oversample);
    // S is render pixels per design unit: pixelScale 2, oversample 1 and scale 1 give S = 2, Wf =
    // 357.07, W0 = 357, pad = 20, and a picture 397 pixels wide.
    const float S = scale * P;
    const float Wf = widthShare * (textWidth * S);
    const float Hf = heightPerFont * (fontHeight * S);
    const int W0 = juce::roundToInt (Wf), H0 = juce::roundToInt (Hf);
    const int pad = juce::roundToInt (glowPad * S);
    const int width = std::max (0, W0 + 2 * pad), height = std::max (0, H0 + 2 * pad);

    juce::Image picture;
    if (width > 0 && height > 0)
    {
        picture = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (picture);
        const auto font = brandFont (fontHeight * S);

        // Below one pixel of text area the picture stays a transparent pad.
        if (W0 >= 1 && H0 >= 1)
        {
            juce::Image mask (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            {
                juce::Graphics mg (mask);
                mg.setColour (juce::Colours::white);
                mg.setFont (font);
                // The letters drawn later use the same call and box, so they land on this mask.
                mg.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1, 0.0f);
            }

            const float Y = fontHeight * S;
            // At a font height of 40 render pixels, tight = 2 and wide = 8, blurred at sigma
            // sqrt(4r/3), about 1.63 and 3.27.
            const int tight = std::max (1, juce::roundToInt (tightHaloPerFont * Y));
            const int wide = std::max (1, juce::roundToInt (wideHaloPerFont * Y));
            auto wideHalo = mask.convertedToFormat (juce::Image::SingleChannel);
            auto tightHalo = wideHalo.createCopy();
            softenAlpha (wideHalo, std::sqrt (static_cast<float> (wide) * 4.0f / 3.0f));
            softenAlpha (tightHalo, std::sqrt (static_cast<float> (tight) * 4.0f / 3.0f));

            {
                juce::Image::BitmapData wd (wideHalo, juce::Image::BitmapData::readWrite);
                const juce::Image::BitmapData td (tightHalo, juce::Image::BitmapData::readOnly);
                for (int y = 0; y < wd.height; ++y)
                    for (int x = 0; x < wd.width; ++x)
                    {
                        // The blend goes back into wideHalo in place; tightHalo is only read.
                        auto* a = wd.getPixelPointer (x, y);
                        *a = glowMaskValue (*a, *td.getPixelPointer (x, y), glow);
                    }
            }

            {
                juce::Graphics::ScopedSaveState state (g);
                g.setColour (lineStyle.halo);
                // true draws the single-channel image as the current colour at its alpha.
                g.drawImageTransformed (wideHalo, {}, true);
            }
            g.setColour (lineStyle.letters);
            g.setFont (font);
            g.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1, 0.0f);
        }
    }

    // Blocks of oversample x oversample average back to physical pixels.
    if (picture.isValid() && oversample > 1)
        picture = downsampleBlocks (picture, oversample);
    if (picture.isValid())
        line.image = juce::NativeImageType().convert (picture);

    const float cx = static_cast<float> (boxSize) * P * 0.5f;
    const float cy = offsetY * S + static_cast<float> (boxSize) * P * 0.5f;
    // The corner is rounded in render pixels before pad is taken off, then divided by P into
    // points: boxSize 100, P = 2 and Wf = 357.07 give left = -79 - 20 = -99 and x = -49.5.
    const int left = juce::roundToInt (cx - 0.5f * Wf) - pad;
    const int top = juce::roundToInt (cy - 0.5f * Hf) - pad;
    line.x = static_cast<float> (left) / P;
    line.y = static_cast<float> (top) / P;
    return line;
}
} // namespace kronvald
