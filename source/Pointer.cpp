// The knob's pointer: two pre-rotated frames of the artwork, crossfaded and turned by the angle
// that remains, rendered once per value into a small picture and blitted on every paint.
#include "KronvaldLookAndFeel.h"
#include "PixelCopy.h"

#include "PointerFrames.h"

#include <cmath>

namespace kronvald
{
namespace
{
constexpr float degreesToRadians = 0.017453292f;


// Where a frame's bar sits relative to the knob's centre. The frame's stored offset keeps its
// direction and is stretched or shrunk to length barRadius. An offset shorter than 0.001 is
// returned as it is, so nothing is divided by a near-zero length.
juce::Point<float> barDirection (int frame)
{
    float ox = frames::kOffset[(size_t) frame][0], oy = frames::kOffset[(size_t) frame][1];
    const float len = std::sqrt (ox * ox + oy * oy);
    if (len >= 0.001f)
    {
        ox = ox * frames::barRadius / len;
        oy = oy * frames::barRadius / len;
    }
    return { ox, oy };
}
} // namespace

// The slider's 0..1 maps linearly onto -130..130 degrees, and frame k is pre-rotated to k * 10 -
// 130. For 0.52 the angle is 5.2 and f is 13.52, so frame 13 is turned on by 5.2 degrees at full
// opacity and frame 14 by -4.8 degrees at opacity 0.52. At 1.0 both indices are 26 and the second
// gets opacity 0. Below 0 the index is held at frame 0.
KronvaldLookAndFeel::PointerPlan KronvaldLookAndFeel::planPointer (float sliderPos)
{
    PointerPlan plan;
    plan.angle = sliderPos * 26.0f * 10.0f - 130.0f;
    const float f = (130.0f + plan.angle) / 10.0f;
    const int k = std::max (0, static_cast<int> (std::floor (f)));
    const int first = std::min (k, 26), second = std::min (k, 25) + 1;
    plan.frames[0] = { first, plan.angle - static_cast<float> (first * 10 - 130), 1.0f };
    plan.frames[1] = { second, plan.angle - static_cast<float> (second * 10 - 130),
                       second == first ? 0.0f : juce::jlimit (0.0f, 1.0f, f - static_cast<float> (first)) };
    return plan;
}

// Nothing is drawn until frames are loaded. Each frame picture holds physical pixels, so it is
// shrunk by 1 / pixelScale and centred on centre plus barDirection times scale. It is then turned
// by its residual about the knob's centre.
void KronvaldLookAndFeel::drawIndex (juce::Graphics& g, juce::Point<float> centre, float scale, float sliderPos, float pixelScale)
{
    if (pointerFrames.isEmpty())
        return;

    const auto plan = planPointer (sliderPos);
    auto drawFrame = [&] (const PointerPlan::Frame& planned)
    {
        const auto& frame = pointerFrames.getReference (planned.index);
        const auto o = barDirection (planned.index);
        const float w = static_cast<float> (frame.getWidth()), h = static_cast<float> (frame.getHeight());
        const float x0 = o.x * scale + centre.x - (w / pixelScale) * 0.5f;
        const float y0 = o.y * scale + centre.y - (h / pixelScale) * 0.5f;
        // The translation is in logical units, so it must follow the shrink. The rotation about
        // the centre comes last so the bar swings around the knob, not around its own corner.
        const auto transform = juce::AffineTransform::scale (1.0f / pixelScale)
                                   .translated (x0, y0)
                                   .rotated (planned.residual * degreesToRadians, centre.x, centre.y);
        if (frame.isValid())
            g.drawImageTransformed (frame, transform, false);
    };

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    drawFrame (plan.frames[0]);
    // The next frame fades in over the lower one; a barely visible one is not worth a draw.
    if (plan.frames[1].index != plan.frames[0].index && plan.frames[1].opacity > 0.002f)
    {
        g.setOpacity (plan.frames[1].opacity);
        drawFrame (plan.frames[1]);
    }
    g.setOpacity (1.0f);
}

// Draws the pointer through a cached N by N picture when both frames' rotated boxes fit inside a
// square centred on them. Otherwise, or with no frames, it draws with drawIndex straight onto g.
// The picture is re-rendered only when its key changes.
void KronvaldLookAndFeel::drawPointerLayer (juce::Graphics& g, juce::Point<float> C, float s, float sliderPos, float p)
{
    // Where can the two frames land? Each frame's box, turned by its residual about the centre.
    juce::Rectangle<float> area;
    if (! pointerFrames.isEmpty())
    {
        for (const auto& planned : planPointer (sliderPos).frames)
        {
            const int i = planned.index;
            const float residual = planned.residual;
            const auto& frame = pointerFrames.getReference (i);
            const float w = frame.isValid() ? static_cast<float> (frame.getWidth()) / p : 0.0f;
            const float h = frame.isValid() ? static_cast<float> (frame.getHeight()) / p : 0.0f;
            const auto o = barDirection (i);
            const auto rect = juce::Rectangle<float> (w, h).withCentre ({ C.x + o.x * s, C.y + o.y * s });
            // transformedBy gives the axis-aligned bounds of the turned rectangle, so the union
            // covers every pixel either frame can reach.
            const auto box = rect.transformedBy (juce::AffineTransform::rotation (residual * degreesToRadians, C.x, C.y));
            if (box.getWidth() > 0.0f && box.getHeight() > 0.0f)
                area = area.isEmpty() ? box : area.getUnion (box);
        }
    }

    const int N = indexScratchSize;
    bool cached = ! area.isEmpty() && N > 0;
    int ox = 0, oy = 0;
    if (cached)
    {
        // This is the square's origin in physical pixels, centred on the area. With the area
        // centred at (100, 100), p = 2 and N = 128, ox = 200 - 64 = 136.
        ox = juce::roundToInt (area.getCentreX() * p) - N / 2;
        oy = juce::roundToInt (area.getCentreY() * p) - N / 2;
        // Caching is given up if any edge of the area, in physical pixels, lies outside the square
        // from (ox, oy) to (ox + N, oy + N).
        cached = ! (static_cast<float> (ox) > area.getX() * p || static_cast<float> (oy) > area.getY() * p
                    || area.getRight() * p > static_cast<float> (ox + N) || area.getBottom() * p > static_cast<float> (oy + N));
    }
    if (! cached)
    {
        drawIndex (g, C, s, sliderPos, p);
        return;
    }

    const auto key = juce::String (sliderPos, 5) + "|" + juce::String (N) + "|" + juce::String (ox) + "," + juce::String (oy);
    if (key != indexKey || indexImage.isNull())
    {
        if (indexScratch.isValid() && indexScratch.getWidth() == N && indexScratch.getHeight() == N)
            indexScratch.clear (indexScratch.getBounds());
        else
            indexScratch = juce::Image (juce::Image::ARGB, N, N, true, juce::SoftwareImageType());
        {
            juce::Graphics sg (indexScratch);
            sg.addTransform (juce::AffineTransform::scale (p).translated (static_cast<float> (-ox), static_cast<float> (-oy)));
            drawIndex (sg, C, s, sliderPos, p);
        }
        if (indexImage.isNull() || indexImage.getWidth() != N || indexImage.getHeight() != N)
            indexImage = juce::Image (juce::Image::ARGB, N, N, true, juce::NativeImageType());
        copyPixels (indexScratch, indexImage);
        indexKey = key;
    }
    // This inverts the render transform: the picture's pixel (0, 0) lands at logical (ox / p, oy /
    // p), where the square was taken from.
    g.drawImageTransformed (indexImage, juce::AffineTransform::scale (1.0f / p)
                                            .translated (static_cast<float> (ox) / p, static_cast<float> (oy) / p));
}
} // namespace kronvald
