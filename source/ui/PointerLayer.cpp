// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ui/PointerLayer.h"

#include "gfx/PixelCopy.h"
#include "ui/Layout.h"
#include "ui/PointerFrames.h"

#include <cmath>

namespace kronvald
{
namespace
{
constexpr int lastFrame = layout::knob::pointerFrames - 1;
// Frame 0 points 130 degrees left of the top, so each frame's angle is counted on from there.
constexpr float firstFrameDegrees = -layout::travel::startDegrees;
constexpr float frameStep = layout::knob::pointerFrameStepDegrees;
constexpr float invisible = 0.002f;

// Works in whole degrees, so frame 0 sits at -130, frame 13 at 0 and frame 26 at 130 with no float
// error.
float frameAngle (int index)
{
    return static_cast<float> (index * static_cast<int> (frameStep) - static_cast<int> (firstFrameDegrees));
}

// The measured bar centre of a frame, pushed out to barRadius knob units along its own direction;
// an offset shorter than 0.001 is kept as it is rather than divided by almost zero.
juce::Point<float> barDirection (int frame)
{
    float ox = frames::kOffset[static_cast<size_t> (frame)][0], oy = frames::kOffset[static_cast<size_t> (frame)][1];
    const float length = std::sqrt (ox * ox + oy * oy);
    if (length >= 0.001f)
    {
        ox = ox * frames::barRadius / length;
        oy = oy * frames::barRadius / length;
    }
    return { ox, oy };
}
} // namespace

// Picks the two frames around the angle. Each gets the residual turn that carries it to the exact
// angle and the opacity it is drawn at.
PointerLayer::Plan PointerLayer::plan (float angleDegrees)
{
    Plan plan;
    plan.angle = angleDegrees;
    // Example: -125 degrees gives f = 0.5, so frame 0 is turned by +5 at full opacity and frame 1
    // by -5 at opacity 0.5.
    const float f = (firstFrameDegrees + plan.angle) / frameStep;
    const int k = std::max (0, static_cast<int> (std::floor (f)));
    // At or past the last frame both indices are 26 and the second gets opacity 0. Below the
    // start, frames 0 and 1 are used, frame 0 turned back and the second at opacity 0.
    const int first = std::min (k, lastFrame), second = std::min (k, lastFrame - 1) + 1;
    plan.frames[0] = { first, plan.angle - frameAngle (first), 1.0f };
    plan.frames[1] = { second, plan.angle - frameAngle (second),
                       second == first ? 0.0f : juce::jlimit (0.0f, 1.0f, f - static_cast<float> (first)) };
    return plan;
}

// Any cached picture was made from the old frames, so it is dropped and the next draw renders
// again.
void PointerLayer::setFrames (juce::Array<juce::Image> scaledFrames, int scratchSide)
{
    frames = std::move (scaledFrames);
    scratchSize = scratchSide;
    cache = {};
}

void PointerLayer::drawDirect (juce::Graphics& g, juce::Point<float> centre, float scale, float angleDegrees, float pixelScale) const
{
    if (frames.isEmpty())
        return;

    const auto planned = plan (angleDegrees);
    auto drawFrame = [&] (const Plan::Frame& shown) {
        const auto& frame = frames.getReference (shown.index);
        const auto offset = barDirection (shown.index);
        const float w = static_cast<float> (frame.getWidth()), h = static_cast<float> (frame.getHeight());
        // Frames are in physical pixels, so w over pixelScale is their side in points; each is
        // centred on its bar position before the turn.
        const float left = offset.x * scale + centre.x - (w / pixelScale) * 0.5f;
        const float top = offset.y * scale + centre.y - (h / pixelScale) * 0.5f;
        // Scaled to points, placed, then turned by the residual about the knob centre, so the bar
        // stays on its circle.
        const auto transform = juce::AffineTransform::scale (1.0f / pixelScale)
                                   .translated (left, top)
                                   .rotated (juce::degreesToRadians (shown.residual), centre.x, centre.y);
        if (frame.isValid())
            g.drawImageTransformed (frame, transform, false);
    };

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    drawFrame (planned.frames[0]);
    // The next frame fades in over the lower one; a barely visible one is not worth a draw.
    if (planned.frames[1].index != planned.frames[0].index && planned.frames[1].opacity > invisible)
    {
        g.setOpacity (planned.frames[1].opacity);
        drawFrame (planned.frames[1]);
    }
    g.setOpacity (1.0f);
}

// The rectangle in points that the planned frames cover, so draw can tell whether they fit the
// scratch square; invalid frames add nothing to it.
juce::Rectangle<float> PointerLayer::reach (juce::Point<float> centre, float scale, const Plan& planned, float pixelScale) const
{
    // Each frame's box, turned by its residual about the centre.
    juce::Rectangle<float> area;
    for (const auto& shown : planned.frames)
    {
        const auto& frame = frames.getReference (shown.index);
        const float w = frame.isValid() ? static_cast<float> (frame.getWidth()) / pixelScale : 0.0f;
        const float h = frame.isValid() ? static_cast<float> (frame.getHeight()) / pixelScale : 0.0f;
        const auto offset = barDirection (shown.index);
        const auto rect = juce::Rectangle<float> (w, h).withCentre ({ centre.x + offset.x * scale, centre.y + offset.y * scale });
        const auto box = rect.transformedBy (juce::AffineTransform::rotation (juce::degreesToRadians (shown.residual), centre.x, centre.y));
        if (box.getWidth() > 0.0f && box.getHeight() > 0.0f)
            area = area.isEmpty() ? box : area.getUnion (box);
    }
    return area;
}

// Draws through a cached square of scratchSize physical pixels that is rendered again only when
// the placement changes. When the frames reach outside that square, it draws them directly
// instead.
void PointerLayer::draw (juce::Graphics& g, juce::Point<float> centre, float scale, float angleDegrees, float pixelScale)
{
    if (frames.isEmpty())
        return;

    const auto area = reach (centre, scale, plan (angleDegrees), pixelScale);
    const int side = scratchSize;
    bool fits = ! area.isEmpty() && side > 0;
    int left = 0, top = 0;
    if (fits)
    {
        // The square is centred on the reach in whole physical pixels, so the cache can be drawn
        // back one to one.
        left = juce::roundToInt (area.getCentreX() * pixelScale) - side / 2;
        top = juce::roundToInt (area.getCentreY() * pixelScale) - side / 2;
        // An edge of the reach past the square would be clipped, so that case draws directly.
        fits = ! (static_cast<float> (left) > area.getX() * pixelScale || static_cast<float> (top) > area.getY() * pixelScale
                  || area.getRight() * pixelScale > static_cast<float> (left + side)
                  || area.getBottom() * pixelScale > static_cast<float> (top + side));
    }
    if (! fits)
    {
        drawDirect (g, centre, scale, angleDegrees, pixelScale);
        return;
    }

    const Placement placement { angleDegrees, side, left, top };
    if (placement != cached || cache.isNull())
    {
        // The scratch is reused only at the same size, and it is cleared first so old pixels never
        // linger under the new frames.
        if (scratch.isValid() && scratch.getWidth() == side && scratch.getHeight() == side)
            scratch.clear (scratch.getBounds());
        else
            scratch = juce::Image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
        {
            juce::Graphics sg (scratch);
            // Points map to physical pixels counted from the square's top-left corner, matching
            // the transform the cache is drawn back with.
            sg.addTransform (juce::AffineTransform::scale (pixelScale).translated (static_cast<float> (-left), static_cast<float> (-top)));
            drawDirect (sg, centre, scale, angleDegrees, pixelScale);
        }
        if (cache.isNull() || cache.getWidth() != side || cache.getHeight() != side)
            cache = juce::Image (juce::Image::ARGB, side, side, true, juce::NativeImageType());
        copyPixels (scratch, cache);
        cached = placement;
        ++renders;
    }
    // The square's corner lands exactly at left and top physical pixels, so each cached pixel
    // falls on one screen pixel.
    g.drawImageTransformed (cache, juce::AffineTransform::scale (1.0f / pixelScale).translated (static_cast<float> (left) / pixelScale, static_cast<float> (top) / pixelScale));
}
} // namespace kronvald
