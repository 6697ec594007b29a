// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ui/DotScale.h"

#include "gfx/Art.h"
#include "gfx/PixelCopy.h"
#include "ui/Palette.h"

#include <cmath>

namespace kronvald
{
namespace
{
using layout::dots::boxHalf;
using layout::dots::pictureHalf;
using layout::dots::ringRadius;
// dotCentre divides by this, so the layout needs at least two dots.
constexpr int lastDot = layout::dots::count - 1;

// The last lit dot; the small bias keeps a position exactly on a dot from falling short of it.
int litUpTo (float proportion)
{
    // If lastDot were 40, a proportion of 0.5 gives floor(20.0001) = 20 and 0 gives 0, so dot 0 is
    // lit at the start of the travel; anything below 0 gives -1 or less.
    return static_cast<int> (std::floor (static_cast<float> (lastDot) * proportion + 0.0001f));
}

int litDotsFor (float proportion)
{
    const auto n = litUpTo (proportion);
    // -1 or less gives 0 lit and anything past the end gives every dot; it never returns -1, so
    // the first setProportion always repaints, litCount starting at -1.
    return n < -1 ? 0 : std::min (n, lastDot) + 1;
}
} // namespace

DotScale::DotScale()
{
    // Clicks pass through to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

juce::Point<float> DotScale::dotCentre (juce::Point<float> centre, float unit, int index)
{
    // Evenly along the knob's travel, in the ring's angle (counter-clockwise from 3 o'clock).
    const float degrees = static_cast<float> (index) / static_cast<float> (lastDot) * -layout::travel::spanDegrees
        + (90.0f - layout::travel::startDegrees);
    const float radians = juce::degreesToRadians (degrees);
    // y is subtracted because screen y grows downward.
    return { centre.x + ringRadius * unit * std::cos (radians), centre.y - ringRadius * unit * std::sin (radians) };
}

void DotScale::setProportion (float p)
{
    const int lit = litDotsFor (p);
    proportion = p;
    // proportion is kept on every call for later full redraws; only a change in lit count asks for
    // a repaint.
    if (lit == litCount)
        return;
    litCount = lit;
    repaint();
}

bool DotScale::isSettleDue (double nowMs) const
{
    return settleAtMs > 0.0 && nowMs >= settleAtMs;
}

void DotScale::drawAllDots (float scale, float unit, juce::Point<float> centre)
{
    // Draws without clearing, so callers hand it a new or cleared layer; dot i is lit when i <=
    // litUpTo, the same dots as i < litCount.
    juce::Graphics g (layer);
    g.addTransform (juce::AffineTransform::scale (scale));
    const auto n = litUpTo (proportion);
    for (int i = 0; i < dotCount; ++i)
        drawOneDot (g, centre, unit, i, i <= n);
}

void DotScale::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    if (width <= 0 || height <= 0)
        return;

    const juce::Point<float> centre (static_cast<float> (width) * 0.5f, static_cast<float> (height) * 0.5f);
    const float unit = static_cast<float> (width) / designWidth;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Layer in physical pixels, at least 1 each way: a 200-point-wide component at scale 2 gets
    // 400.
    const int pw = std::max (1, juce::roundToInt (static_cast<float> (width) * scale));
    const int ph = std::max (1, juce::roundToInt (static_cast<float> (height) * scale));

    if (layer.isNull() || layer.getWidth() != pw || layer.getHeight() != ph)
    {
        layer = juce::Image (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
        layerLitCount = -2;
        drawAllDots (scale, unit, centre);
        layerLitCount = litCount;
        layerChanged = true;
    }
    else if (litCount != layerLitCount)
    {
        // Only the dots whose state changed, each in its own cleared box.
        const int first = std::max (0, std::min (litCount, layerLitCount));
        const int last = std::min (dotCount - 1, std::max (litCount, layerLitCount) - 1);
        for (int i = first; i <= last; ++i)
        {
            const auto p = dotCentre (centre, unit, i);
            const float left = (p.x - boxHalf * unit) * scale, top = (p.y - boxHalf * unit) * scale;
            const float side = 2.0f * boxHalf * unit * scale;
            // Floor and ceil take in every partly covered pixel; whatever of a neighbour reaches
            // into the box is cleared too, until the settle redraw draws the whole layer again.
            const int x0 = static_cast<int> (std::floor (left)), y0 = static_cast<int> (std::floor (top));
            const int x1 = static_cast<int> (std::ceil (left + side)), y1 = static_cast<int> (std::ceil (top + side));
            layer.clear ({ x0, y0, x1 - x0, y1 - y0 });

            juce::Graphics lg (layer);
            lg.addTransform (juce::AffineTransform::scale (scale));
            drawOneDot (lg, centre, unit, i, i < litCount);
        }
        layerLitCount = litCount;
        layerChanged = true;
        // Each partial update pushes the settle time out, so the full redraw waits until changes
        // stop.
        settleAtMs = clock() + layout::dots::settleDelayMs;
    }
    else if (settleAtMs > 0.0 && clock() >= settleAtMs)
    {
        // Zeroed first so the full redraw runs once per settle.
        settleAtMs = 0.0;
        layer.clear (layer.getBounds());
        drawAllDots (scale, unit, centre);
        layerChanged = true;
    }

    if (layerChanged)
    {
        // The native image is refreshed from the software layer only when the layer changed.
        if (nativeLayer.isNull() || nativeLayer.getWidth() != pw || nativeLayer.getHeight() != ph)
            nativeLayer = juce::Image (juce::Image::ARGB, pw, ph, true, juce::NativeImageType());
        copyPixels (layer, nativeLayer);
        layerChanged = false;
    }

    // Scaling by 1/scale puts each layer pixel on one physical pixel.
    if (nativeLayer.isValid())
        g.drawImageTransformed (nativeLayer, juce::AffineTransform::scale (1.0f / scale));
}

void DotScale::drawOneDot (juce::Graphics& g, juce::Point<float> centre, float unit, int index, bool lit)
{
    const auto p = dotCentre (centre, unit, index);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const float r = pictureHalf * unit;

    if (lit)
    {
        // The halo's radius is boxHalf, so it fills the box that paint clears for a partial
        // update.
        const float halo = boxHalf * unit;
        juce::ColourGradient gradient (colours::glow.withAlpha ((juce::uint8) 115), p,
                                       colours::glow.withAlpha ((juce::uint8) 0), { p.x + halo, p.y }, true);
        gradient.addColour (0.38, colours::glow.withAlpha ((juce::uint8) 51));
        g.setGradientFill (gradient);
        g.fillEllipse (p.x - halo, p.y - halo, 2.0f * halo, 2.0f * halo);
    }

    if (const auto& picture = Art::drop(); picture.isValid())
        g.drawImage (picture, { p.x - r, p.y - r, 2.0f * r, 2.0f * r });

    if (lit)
    {
        const float c = 0.5588f * r;
        juce::ColourGradient gradient (colours::litText, p, colours::glow.withAlpha ((juce::uint8) 89), { p.x + c, p.y }, true);
        gradient.addColour (0.55, colours::glow.withAlpha ((juce::uint8) 242));
        g.setGradientFill (gradient);
        g.fillEllipse (p.x - c, p.y - c, 2.0f * c, 2.0f * c);
    }
}
} // namespace kronvald
