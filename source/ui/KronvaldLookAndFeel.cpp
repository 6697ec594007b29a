// SPDX-License-Identifier: AGPL-3.0-or-later
// The knob: a face layer (lens and halos) and a top layer (value, caption and rings), each
// rendered at physical resolution when what it shows changes and drawn back one to one; between
// them the live sparks, and over everything the pointer.
#include "ui/KronvaldLookAndFeel.h"

#include "gfx/Art.h"
#include "ui/Layout.h"
#include "ui/Palette.h"

#include <cmath>

namespace kronvald
{
namespace
{
namespace knob = layout::knob;

const juce::String caption ("MIX");
const GlowText::Style valueStyle { 76.7359f, -12.1162f, 1.0f };
const GlowText::Style captionStyle { 20.1937f, 42.4067f, 0.45f };
constexpr float unlit = 0.002f; // at or below this position no halo glows

juce::AffineTransform toPhysical (float p, float x, float y)
{
    return juce::AffineTransform::scale (1.0f / p).translated (x, y);
}

juce::Image newLayer (int width, int height, float p)
{
    return juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt (static_cast<float> (width) * p)),
                        std::max (1, juce::roundToInt (static_cast<float> (height) * p)), true, juce::NativeImageType());
}

// A layer at the display's density, drawn in points with its centre given to @p draw.
template <typename Draw>
juce::Image renderLayer (int width, int height, float p, Draw&& draw)
{
    auto layer = newLayer (width, height, p);
    juce::Graphics g (layer);
    g.addTransform (juce::AffineTransform::scale (p));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    draw (g, juce::Point<float> (static_cast<float> (width) * 0.5f, static_cast<float> (height) * 0.5f));
    return layer;
}

int litHalos (float sliderPos)
{
    return sliderPos <= unlit ? 0 : std::max (2, juce::roundToInt (static_cast<float> (knob::haloCount) * sliderPos));
}

// The halos and the turning ring go to radians times pi and then over 180. juce::degreesToRadians
// (times pi over 180) rounds some of their angles the other way, and that moves their pixels.
float knobRadians (float degrees)
{
    return degrees * juce::MathConstants<float>::pi / 180.0f;
}

// The dragged value's bubble: warm white on the well's black, edged in the glow.
void colourTheBubble (juce::LookAndFeel& laf)
{
    laf.setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xf0100c08));
    laf.setColour (juce::BubbleComponent::outlineColourId, colours::glow.withAlpha (0.7f));
    laf.setColour (juce::TooltipWindow::textColourId, colours::litText);
}

float unitScale (int width)
{
    return static_cast<float> (width) / knob::areaWidth;
}
} // namespace

KronvaldLookAndFeel::KronvaldLookAndFeel() :
    valueText (valueStyle),
    captionText (captionStyle)
{
    colourTheBubble (*this);
}

KronvaldLookAndFeel::KronvaldLookAndFeel (int ringSizeAhead) :
    pictures (ringSizeAhead),
    valueText (valueStyle),
    captionText (captionStyle)
{
    colourTheBubble (*this);
}

juce::String KronvaldLookAndFeel::lensText (float sliderPos)
{
    // Through the tenths the host shows: the lens is the host's text rounded half up, whatever
    // float error the proportion carries.
    const int tenths = juce::roundToInt (1000.0f * juce::jlimit (0.0f, 1.0f, sliderPos));
    return juce::String ((tenths + 5) / 10);
}

juce::Font KronvaldLookAndFeel::getSliderPopupFont (juce::Slider&) { return GlowText::brandFont (20.0f); }

int KronvaldLookAndFeel::getSliderPopupPlacement (juce::Slider&) { return juce::BubbleComponent::above; }

KronvaldLookAndFeel::~KronvaldLookAndFeel() = default;

KronvaldLookAndFeel::Travel KronvaldLookAndFeel::travelFrom (float rotaryStartAngle, float rotaryEndAngle)
{
    // The slider hands its angles over in radians; snapped back to thousandths of a degree, a
    // travel of whole degrees puts the pointer exactly on its frames.
    const auto degrees = [] (float radians) { return std::round (juce::radiansToDegrees (radians) * 1000.0f) / 1000.0f; };
    const float start = degrees (rotaryStartAngle);
    return { start > 180.0f ? start - 360.0f : start, degrees (rotaryEndAngle) - start };
}

float KronvaldLookAndFeel::Travel::angleAt (float sliderPos) const noexcept
{
    const float frameSteps = spanDegrees / knob::pointerFrameStepDegrees;
    return sliderPos * frameSteps * knob::pointerFrameStepDegrees + startDegrees;
}

void KronvaldLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    if (width <= 0 || height <= 0)
        return;

    const float s = unitScale (width);
    const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Point<float> centre (static_cast<float> (x) + static_cast<float> (width) * 0.5f,
                                     static_cast<float> (y) + static_cast<float> (height) * 0.5f);
    const auto travelled = travelFrom (rotaryStartAngle, rotaryEndAngle);

    if (pictures.update (ringSizeFor (width, p)))
        pointer.setFrames (pictures.get().pointerFrames, pictures.get().pointerScratchSize);
    updateLayers (width, height, sliderPos, travelled, s, p);

    const auto placed = toPhysical (p, static_cast<float> (x), static_cast<float> (y));
    if (faceLayer.isValid())
        g.drawImageTransformed (faceLayer, placed);
    sparks.draw (g, centre, s);
    if (topLayer.isValid())
        g.drawImageTransformed (topLayer, placed);
    pointer.draw (g, centre, s, travelled.angleAt (sliderPos), p);
}

void KronvaldLookAndFeel::prepareFor (juce::Slider& knobToPaint, float pixelScale)
{
    const auto bounds = getSliderLayout (knobToPaint).sliderBounds;
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    const auto rotary = knobToPaint.getRotaryParameters();
    if (pictures.update (ringSizeFor (bounds.getWidth(), pixelScale)))
        pointer.setFrames (pictures.get().pointerFrames, pictures.get().pointerScratchSize);
    updateLayers (bounds.getWidth(), bounds.getHeight(), static_cast<float> (knobToPaint.valueToProportionOfLength (knobToPaint.getValue())),
                  travelFrom (rotary.startAngleRadians, rotary.endAngleRadians), unitScale (bounds.getWidth()), pixelScale);
}

int KronvaldLookAndFeel::ringSizeFor (int knobWidth, float pixelScale)
{
    return juce::roundToInt (knob::ringDiameter * unitScale (knobWidth) * pixelScale);
}

void KronvaldLookAndFeel::updateLayers (int width, int height, float sliderPos, Travel travelled, float s, float p)
{
    const int ringSize = pictures.get().ringSize;
    const LayerInputs face { width, height, ringSize, p, litHalos (sliderPos), 0.0f };
    const LayerInputs top { width, height, ringSize, p, -1, sliderPos };

    const double now = clock();
    if (face == faceInputs && top == topInputs && topLayer.isValid())
    {
        renderPending = false;
        return;
    }
    // While the value moves fast, render at most once per max(16 ms, twice the recent cost).
    if (now - lastRenderEndMs < std::max (2.0 * renderCostMs, knob::minRenderIntervalMs) && topLayer.isValid())
    {
        renderPending = true;
        return;
    }

    if (face != faceInputs || faceLayer.isNull())
    {
        faceLayer = renderLayer (width, height, p, [&] (juce::Graphics& g, juce::Point<float> c) { drawFace (g, c, sliderPos, travelled, s, p); });
        faceInputs = face;
        ++faceRenders;
    }
    topLayer = renderLayer (width, height, p, [&] (juce::Graphics& g, juce::Point<float> c) { drawTop (g, c, sliderPos, travelled, s, p); });
    topInputs = top;
    ++topRenders;

    const double end = clock();
    renderCostMs = std::max (0.95 * renderCostMs, end - now);
    lastRenderEndMs = end;
    renderPending = false;
}

void KronvaldLookAndFeel::drawFace (juce::Graphics& g, juce::Point<float> c, float sliderPos, Travel travelled, float s, float p) const
{
    const float e = 0.5f * knob::lensDiameter * s;
    if (const auto& lens = pictures.get().lens; lens.isValid())
    {
        // The lens lands on a whole physical pixel, so its one-to-one copy stays sharp.
        const float left = static_cast<float> (juce::roundToInt ((c.x - e) * p)) / p;
        const float top = static_cast<float> (juce::roundToInt ((c.y - e) * p)) / p;
        g.drawImageTransformed (lens, toPhysical (p, left, top));
    }
    else if (const auto& unscaled = Art::lens(); unscaled.isValid())
    {
        g.drawImage (unscaled, { c.x - e, c.y - e, 2.0f * e, 2.0f * e });
    }

    const int n = litHalos (sliderPos);
    if (n == 0)
        return;
    // Halos sit at even steps along the travel, in the ring's angle (counter-clockwise from 3 o'clock).
    const float firstHalo = 90.0f - travelled.startDegrees;
    const float R = knob::haloRingRadius * s, r = knob::haloRadius * s;
    for (int i = 0; i < n; ++i)
    {
        const float theta = knobRadians (firstHalo - travelled.spanDegrees * static_cast<float> (i) / static_cast<float> (knob::haloCount - 1));
        const juce::Point<float> h (c.x + R * std::cos (theta), c.y - R * std::sin (theta));
        const float t = static_cast<float> (i) / static_cast<float> (n - 1);
        const float a = 0.045f + 0.075f * t * t;
        g.setGradientFill (juce::ColourGradient (colours::glow.withAlpha (a), h, colours::glow.withAlpha (0.0f), { h.x + r, h.y }, true));
        g.fillEllipse (h.x - r, h.y - r, 2.0f * r, 2.0f * r);
    }
}

void KronvaldLookAndFeel::drawTop (juce::Graphics& g, juce::Point<float> c, float sliderPos, Travel travelled, float s, float p)
{
    const int box = std::max (4, juce::roundToInt (knob::textBox * s));
    const int captionOversample = GlowText::smallTextOversample (p);
    const auto& value = valueText.get (lensText (sliderPos), s, box, 1, p);
    const auto& captionLine = captionText.get (caption, s, box, captionOversample, p);

    const juce::Point<float> boxOrigin (c.x - static_cast<float> (box) * 0.5f, c.y - static_cast<float> (box) * 0.5f);
    for (const auto* line : { &value, &captionLine })
        if (line->image.isValid())
            g.drawImageTransformed (line->image, toPhysical (p, boxOrigin.x + line->x, boxOrigin.y + line->y));

    const float half = 0.5f * knob::ringDiameter * s;
    const auto ringPlace = toPhysical (p, c.x - half, c.y - half);
    const auto& scaled = pictures.get();
    if (scaled.ringBg.isValid())
        g.drawImageTransformed (scaled.ringBg, ringPlace);
    if (scaled.ringActive.isValid())
    {
        // The turning ring is drawn as it stands at the middle of the travel.
        const float phi = knobRadians ((sliderPos - 0.5f) * travelled.spanDegrees);
        g.drawImageTransformed (scaled.ringActive, ringPlace.rotated (phi, c.x, c.y));
    }
}
} // namespace kronvald
